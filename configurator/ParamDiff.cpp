#include "configurator/ParamDiff.h"

#include "Shared/Units/SysUtils.h"
#include "configurator/EditorValues.h"
#include "configurator/ParamFiles.h"
#include "configurator/SchemeModes.h"

#include <exception>
#include <map>
#include <utility>

namespace {

const char* const Absent = "<нет>";

// The nodes from the root of the node's tree down to the node.
std::vector<const TDataNode*> PathNodes(const TDataNode& node) {
    std::vector<const TDataNode*> nodes;
    for (const TDataNode* n = &node; n; n = n->Parent)
        nodes.insert(nodes.begin(), n);
    return nodes;
}

// The element of the Array or List node that is captioned with the given number, if any.
const TDataNode* NumberedElement(const TDataNode& parent, int number) {
    const int index = number - (parent.Scheme ? parent.Scheme->Offs : 0);
    if (!parent.Children || index < 0 || static_cast<size_t>(index) >= parent.Children->size())
        return nullptr;
    const TDataNode* element = (*parent.Children)[index].get();
    return element->IsElement ? element : nullptr;
}

// The active nodes under `parents` captioned as `like` is.
std::vector<const TDataNode*> ActiveNamesakes(const std::vector<const TDataNode*>& parents,
                                              const TDataNode& like) {
    // The common case: a name of its own under its own parent.
    if (parents.size() == 1 && parents.front() == like.Parent && !like.IsElement &&
        !like.Scheme->SharesName)
        return {&like};
    std::vector<const TDataNode*> found;
    for (const TDataNode* parent : parents) {
        if (like.IsElement) {
            // Elements are numbered by position, so one element at most shares the caption.
            if (const TDataNode* element = NumberedElement(*parent, ElementNumber(like)))
                found.push_back(element);
            continue;
        }
        ForEachActiveChild(*parent, [&](const TDataNode& child) {
            if (!child.IsElement && child.Scheme->Name == like.Scheme->Name)
                found.push_back(&child);
        });
    }
    return found;
}

// Whether another active field of the tree has the field's path: the search follows the
// namesakes of the field's ancestors only.
bool PathRepeats(const TDataNode& field) {
    const std::vector<const TDataNode*> path = PathNodes(field);
    std::vector<const TDataNode*> namesakes{path.front()};
    for (size_t level = 1; level < path.size() && !namesakes.empty(); ++level)
        namesakes = ActiveNamesakes(namesakes, *path[level]);
    for (const TDataNode* namesake : namesakes)
        if (namesake != &field && namesake->IsLeaf())
            return true;
    return false;
}

// What --dump looks an enumeration value up by; nothing for a value that is no number.
std::optional<int> EnumLookupPosition(const TSchemeNode& scheme, const Variant& value) {
    if (!value.IsNumeric() && !value.IsString())
        return std::nullopt;
    try {
        return EnumPosition(scheme, value);
    } catch (const EConvertError&) {
        return std::nullopt;
    }
}

} // namespace

std::string FieldValueText(const TDataNode& field) {
    const TSchemeNode& scheme = *field.Scheme;
    if (!scheme.Enum.empty()) {
        const std::optional<int> position = EnumLookupPosition(scheme, field.Value);
        if (position && *position >= 0)
            return *EnumName(scheme.Enum, *position);
    }
    try {
        return EditText(scheme, field.Value);
    } catch (const EConvertError&) {
        return field.Value.AsString();
    }
}

std::string FieldKey(const TDataNode& field) {
    const std::string path = NodePath(field);
    return PathRepeats(field) ? path + Format(" @%04X", static_cast<unsigned>(field.Addr)) : path;
}

std::vector<TFieldEntry> ActiveFieldList(const TDataNode& root) {
    std::vector<TFieldEntry> fields;
    ForEachActiveField(root, [&fields](const TDataNode& field) {
        fields.push_back({FieldKey(field), FieldValueText(field)});
    });
    return fields;
}

std::vector<TFieldDifference> CompareDataTrees(const TDataNode& a, const TDataNode& b) {
    const std::vector<TFieldEntry> fieldsA = ActiveFieldList(a);
    const std::vector<TFieldEntry> fieldsB = ActiveFieldList(b);
    std::map<std::string, const TFieldEntry*> byKeyB;
    for (const TFieldEntry& field : fieldsB)
        byKeyB.emplace(field.Key, &field);
    std::vector<TFieldDifference> differences;
    std::map<std::string, bool> inA;
    for (const TFieldEntry& field : fieldsA) {
        inA[field.Key] = true;
        auto found = byKeyB.find(field.Key);
        const std::string valueB = found == byKeyB.end() ? Absent : found->second->Value;
        if (valueB != field.Value)
            differences.push_back({field.Key, field.Value, valueB});
    }
    for (const TFieldEntry& field : fieldsB)
        if (!inA.count(field.Key))
            differences.push_back({field.Key, Absent, field.Value});
    return differences;
}

void TComparedFile::Load(const std::string& file, const std::string& schemeFile) {
    TParamDocument other;
    other.Scheme.LoadLibraries = false;
    other.OpenParamFile(file, schemeFile);
    std::map<std::string, std::string> values;
    for (TFieldEntry& field : ActiveFieldList(*other.DataRoot))
        values.emplace(std::move(field.Key), std::move(field.Value));
    FValues = std::move(values);
    FFile = file;
}

void TComparedFile::Clear() {
    FFile.clear();
    FValues.clear();
}

std::optional<std::string> TComparedFile::OtherValue(const TDataNode& field) const {
    auto found = FValues.find(FieldKey(field));
    if (found == FValues.end())
        return std::nullopt;
    return found->second;
}

bool TComparedFile::Differs(const TDataNode& field) const {
    if (!Loaded())
        return false;
    const std::optional<std::string> other = OtherValue(field);
    return !other || *other != FieldValueText(field);
}

int TComparedFile::DifferingFields(const TDataNode& node) const {
    int count = 0;
    if (Loaded())
        ForEachActiveField(node, [&](const TDataNode& field) { count += Differs(field) ? 1 : 0; });
    return count;
}

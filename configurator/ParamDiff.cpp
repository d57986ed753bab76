#include "configurator/ParamDiff.h"

#include "Shared/Units/SysUtils.h"
#include "configurator/EditorValues.h"
#include "configurator/ParamFiles.h"
#include "configurator/SchemeModes.h"

#include <exception>
#include <map>
#include <unordered_map>
#include <utility>

namespace {

const char* const Absent = "<нет>";

// Whether a node from the field up to the root shares its name with a sibling in the scheme:
// then the path alone may name several fields (unnamed fields side by side, two bits of one
// unit), and the key adds the address and bit. A scheme rule, not the active fields', so that
// the key of one field never needs a look at the others.
bool PathMayRepeat(const TDataNode& field) {
    for (const TDataNode* node = &field; node; node = node->Parent)
        if (node->Scheme && node->Scheme->SharesName)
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
    std::string key = NodePath(field);
    if (!PathMayRepeat(field))
        return key;
    key += Format(" @%04X", static_cast<unsigned>(field.Addr));
    if (field.Scheme->Field != -1)
        key += Format(":%d", field.Scheme->Bit);
    return key;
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
    // Fields with one key (overlaid at one address and bit) pair in order: the n-th of A with
    // the n-th of B.
    std::unordered_map<std::string, std::vector<size_t>> byKeyB;
    byKeyB.reserve(fieldsB.size());
    for (size_t i = 0; i < fieldsB.size(); ++i)
        byKeyB[fieldsB[i].Key].push_back(i);
    std::unordered_map<std::string, size_t> pairedB;
    std::vector<bool> matchedB(fieldsB.size(), false);
    std::vector<TFieldDifference> differences;
    for (const TFieldEntry& field : fieldsA) {
        std::string valueB = Absent;
        auto found = byKeyB.find(field.Key);
        if (found != byKeyB.end()) {
            size_t& next = pairedB[field.Key];
            if (next < found->second.size()) {
                const size_t i = found->second[next++];
                matchedB[i] = true;
                valueB = fieldsB[i].Value;
            }
        }
        if (valueB != field.Value)
            differences.push_back({field.Key, field.Value, valueB});
    }
    for (size_t i = 0; i < fieldsB.size(); ++i)
        if (!matchedB[i])
            differences.push_back({fieldsB[i].Key, Absent, fieldsB[i].Value});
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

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

struct TFieldEntry {
    std::string Path;
    std::string Value;
};

// The active fields in order. Unnamed fields beside each other share a path, so every path that
// occurs more than once gets its field's address.
std::vector<TFieldEntry> ActiveFields(const TDataNode& root) {
    std::vector<TFieldEntry> fields;
    std::vector<int32_t> addresses;
    std::map<std::string, int> seen;
    ForEachActiveField(root, [&](const TDataNode& field) {
        fields.push_back({NodePath(field), FieldValueText(field)});
        addresses.push_back(field.Addr);
        ++seen[fields.back().Path];
    });
    for (size_t i = 0; i < fields.size(); ++i)
        if (seen[fields[i].Path] > 1)
            fields[i].Path += Format(" @%04X", static_cast<unsigned>(addresses[i]));
    return fields;
}

} // namespace

std::string FieldValueText(const TDataNode& field) {
    const TSchemeNode& scheme = *field.Scheme;
    if (!scheme.Enum.empty()) {
        const int position = EnumPosition(scheme, field.Value);
        if (position >= 0)
            return *EnumName(scheme.Enum, position);
    }
    try {
        return EditText(scheme, field.Value);
    } catch (const std::exception&) {
        return field.Value.AsString();
    }
}

std::vector<TFieldDifference> CompareDataTrees(const TDataNode& a, const TDataNode& b) {
    const std::vector<TFieldEntry> fieldsA = ActiveFields(a);
    const std::vector<TFieldEntry> fieldsB = ActiveFields(b);
    std::map<std::string, const TFieldEntry*> byPathB;
    for (const TFieldEntry& field : fieldsB)
        byPathB.emplace(field.Path, &field);
    std::vector<TFieldDifference> differences;
    std::map<std::string, bool> inA;
    for (const TFieldEntry& field : fieldsA) {
        inA[field.Path] = true;
        auto found = byPathB.find(field.Path);
        const std::string valueB = found == byPathB.end() ? Absent : found->second->Value;
        if (valueB != field.Value)
            differences.push_back({field.Path, field.Value, valueB});
    }
    for (const TFieldEntry& field : fieldsB)
        if (!inA.count(field.Path))
            differences.push_back({field.Path, Absent, field.Value});
    return differences;
}

std::string FieldKey(const TDataNode& field) {
    return NodePath(field) + Format("@%04X", static_cast<unsigned>(field.Addr));
}

void TComparedFile::Load(const std::string& file, const std::string& schemeFile) {
    TParamDocument other;
    other.Scheme.LoadLibraries = false;
    other.OpenParamFile(file, schemeFile);
    std::map<std::string, std::string> values;
    ForEachActiveField(*other.DataRoot, [&values](const TDataNode& field) {
        values[FieldKey(field)] = FieldValueText(field);
    });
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

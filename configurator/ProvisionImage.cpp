/*
 * Builds the parameter block for each device of a series from one data tree by changing field
 * values for a time. AddSet resolves a path and converts its value without touching the tree;
 * BlockFor writes all the sets into the tree and images it; the destructor puts the former values
 * back. The sets keep pointers to the nodes, so the tree must outlive the object and keep its
 * nodes.
 */
#include "configurator/ProvisionImage.h"

#include "Shared/Units/Memory.h"
#include "Shared/Units/SysUtils.h"
#include "configurator/EditorValues.h"
#include "configurator/SchemeModel.h"

const char DeviceAddressPlaceholder[] = "{address}";

namespace {

// The highest Modbus address a device of a line may have.
constexpr int MaxModbusAddress = 247;

Variant SetValueOf(const TDataNode& field, const std::string& path, const std::string& text) {
    const TSchemeNode& scheme = *field.Scheme;
    // An enumeration entry is matched by its exact name first; text that matches none is still
    // tried as an ordinary value.
    if (!scheme.Enum.empty()) {
        const std::vector<TEnumEntry> entries = ParseEnum(scheme.Enum);
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].Name == text)
                return EnumPositionValue(scheme, static_cast<int>(i));
    }
    try {
        return EditValue(scheme, text);
    } catch (const std::exception& e) {
        throw Exception(
            Format("Неверное значение поля %s: %s. %s", path.c_str(), text.c_str(), e.what()));
    }
}

// Relies on the whole number types standing together in the enumeration, from ntUInt8 to ntInt32.
bool IsWholeNumber(int type) {
    return type >= ntUInt8 && type <= ntInt32;
}

} // namespace

TProvisionImage::TProvisionImage(TDataNode& root) : FRoot(root) {}

TProvisionImage::~TProvisionImage() {
    // Undone from the last set: if a field of 5 was set to 7, written by BlockFor and then set
    // again, the second set remembers 7, and only the reverse order ends with 5.
    for (auto it = FSets.rbegin(); it != FSets.rend(); ++it)
        it->Field->Value = it->Before;
}

void TProvisionImage::AddSet(const std::string& path, const std::string& value) {
    std::vector<TDataNode*> fields;
    ForEachActiveField(FRoot, [&](const TDataNode& field) {
        if (NodePath(field) == path)
            fields.push_back(const_cast<TDataNode*>(&field));
    });
    if (fields.empty())
        throw Exception(Format("Поле %s не найдено в схеме", path.c_str()));
    // A path must name exactly one active field, or the value could land in the wrong one.
    if (fields.size() > 1)
        throw Exception(Format("Путь %s называет несколько полей", path.c_str()));
    TSet set;
    set.Field = fields.front();
    set.Before = set.Field->Value;
    set.DeviceAddress = value == DeviceAddressPlaceholder;
    if (!set.DeviceAddress)
        set.Value = SetValueOf(*set.Field, path, value);
    FSets.push_back(set);
}

TProvisionBlock TProvisionImage::BlockFor(int address) {
    // Every call writes all the sets again in the order they were added, so it can be repeated
    // with another address, and the later of two sets for one field wins.
    for (TSet& set : FSets) {
        if (set.DeviceAddress) {
            // Checked before the value is stored: with a range of 0 to 255, address 300 raises.
            const TValueRange range = FieldValueRange(*set.Field->Scheme);
            if (address < range.Min || address > range.Max)
                throw Exception(Format("Адрес %d не помещается в поле %s", address,
                                       NodePath(*set.Field).c_str()));
            set.Field->Value = Variant(int32_t(address));
        } else {
            set.Field->Value = set.Value;
        }
    }
    TMemory image;
    BuildImage(FRoot, image, true);
    if (image.BlockCount() == 0)
        throw Exception("Не сформировано ни одного блока параметров");
    const TMemoryBlock* block = image.Blocks(0);
    TProvisionBlock sent;
    sent.Address = block->Address;
    // The bytes are copied because the image ends with this call.
    sent.Data.assign(block->Data, block->Data + block->Size);
    return sent;
}

std::vector<std::string> AddressFieldPaths(const TDataNode& root) {
    std::vector<std::string> paths;
    ForEachActiveField(root, [&](const TDataNode& field) {
        if (!field.Scheme || !IsWholeNumber(field.Scheme->NodeType))
            return;
        const TValueRange range = FieldValueRange(*field.Scheme);
        // The field must hold every address from 1 to 247: a range of 0 to 255 passes, 0 to 100
        // does not.
        if (range.Min <= 1 && range.Max >= MaxModbusAddress)
            paths.push_back(NodePath(field));
    });
    return paths;
}

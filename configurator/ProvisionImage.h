#pragma once

// The parameter image that a multi-device write sends: one data tree, with the fields that are
// changed for every device (a value, or the device's own address), built into the block each
// device gets.

#include "configurator/DataTree.h"

#include <cstdint>
#include <string>
#include <vector>

// The value of a set that stands for the device's own address.
extern const char DeviceAddressPlaceholder[]; // "{address}"

// The block one device gets: the image's first block, as the configurator sends it.
struct TProvisionBlock {
    int Address = 0;
    std::vector<uint8_t> Data;
};

class TProvisionImage {
public:
    // The tree is written as it is but for the fields set; it gets their own values back when
    // this goes.
    explicit TProvisionImage(TDataNode& root);
    ~TProvisionImage();
    TProvisionImage(const TProvisionImage&) = delete;
    TProvisionImage& operator=(const TProvisionImage&) = delete;

    // One field for every device: `path` as --dump prints it, from the root, naming exactly one
    // active field ("Поле %s не найдено в схеме", "Путь %s называет несколько полей"); `value`
    // as the editor takes it, an enumeration name, or DeviceAddressPlaceholder.
    void AddSet(const std::string& path, const std::string& value);

    // The block for the device of that address; raises "Адрес %d не помещается в поле %s" when
    // an address field cannot hold it, "Не сформировано ни одного блока параметров" for a tree
    // without fields.
    TProvisionBlock BlockFor(int address);

    // The tree the blocks are built from, which names a read-back's fields.
    const TDataNode& Tree() const { return FRoot; }

private:
    struct TSet {
        TDataNode* Field = nullptr;
        bool DeviceAddress = false;
        Variant Value;
        Variant Before; // the field's own value, given back at the end
    };

    TDataNode& FRoot;
    std::vector<TSet> FSets;
};

// The paths of the active fields that can hold a device's address (whole numbers that reach at
// least 247, bit fields included), in tree order.
std::vector<std::string> AddressFieldPaths(const TDataNode& root);

#pragma once

// Comparing two parameter files field by field: what differs between two devices' settings, in
// the scheme's own names and value texts.

#include "configurator/DataTree.h"

#include <string>
#include <vector>

struct TFieldDifference {
    std::string Path;   // as --dump names the field; an address added where names repeat
    std::string ValueA; // "<нет>" where the file has no such active field
    std::string ValueB;
};

// The value as an operator reads it: the enumeration's name of the value when it has one, else
// the text the field's editor shows (display offset, hexadecimal, the user's decimal separator).
std::string FieldValueText(const TDataNode& field);

// Every active field whose value text differs between the two trees, in the order of the first
// tree, then the fields only the second tree has.
std::vector<TFieldDifference> CompareDataTrees(const TDataNode& a, const TDataNode& b);

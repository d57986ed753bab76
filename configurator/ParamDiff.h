#pragma once

// Comparing two parameter files field by field: what differs between two devices' settings, in
// the scheme's own names and value texts.

#include "configurator/DataTree.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

struct TFieldDifference {
    std::string Path;   // the field's key
    std::string ValueA; // "<нет>" where the file has no such active field
    std::string ValueB;
};

// The value as an operator reads it: the enumeration's name of the value when it has one, else
// the text the field's editor shows (display offset, hexadecimal, the user's decimal separator);
// a value that is no number shows as it is held.
std::string FieldValueText(const TDataNode& field);

// What names the same field in another file's tree: its path as --dump names it, and where a
// node of that path shares its name with a sibling in the scheme (unnamed fields side by side,
// bits of one unit) also " @%04X" with its address and, for a bit field, ":%d" with its lowest
// bit. Addresses shift when list elements come and go, so paths that cannot repeat go without.
std::string FieldKey(const TDataNode& field);

struct TFieldEntry {
    std::string Key;
    std::string Value; // FieldValueText
};
// The tree's active fields in order, as two files are compared.
std::vector<TFieldEntry> ActiveFieldList(const TDataNode& root);

// Every active field whose value text differs between the two trees, in the order of the first
// tree, then the fields only the second tree has.
std::vector<TFieldDifference> CompareDataTrees(const TDataNode& a, const TDataNode& b);

// Another parameter file held beside the one being edited, so that the window can mark what
// differs from it while the user edits.
class TComparedFile {
public:
    // Opens the file with the scheme given (without its plug-in); raises what opening raises.
    void Load(const std::string& file, const std::string& schemeFile);
    void Clear();
    bool Loaded() const { return !FFile.empty(); }
    const std::string& File() const { return FFile; }

    // The other file's value text of the same field; nullopt when it has no such active field.
    std::optional<std::string> OtherValue(const TDataNode& field) const;
    bool Differs(const TDataNode& field) const;
    // Whether an active field of the subtree differs; and how many do.
    bool SubtreeDiffers(const TDataNode& node) const { return DifferingFields(node) > 0; }
    int DifferingFields(const TDataNode& node) const;

private:
    std::string FFile;
    std::map<std::string, std::string> FValues; // by FieldKey
};

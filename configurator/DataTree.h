#pragma once

// The data tree: one instance of a scheme over a parameter image. It expands arrays into their
// elements, holds the lists' current elements, gives every field its address and holds every
// field's value.

#include "Shared/Units/Variant.h"
#include "configurator/SchemeModel.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TMemory;
class TAddressSet;

class TDataNode {
public:
    TDataNode() = default;
    TDataNode(const TDataNode&) = delete;
    TDataNode& operator=(const TDataNode&) = delete;

    // A field: a node whose scheme node is of a leaf type.
    bool IsLeaf() const { return Scheme && Scheme->IsLeaf(); }
    // Position among the parent's children; -1 for the root.
    int Index() const;

    const TSchemeNode* Scheme = nullptr; // none for an element
    TDataNode* Parent = nullptr;         // not owned
    // Present for containers and elements, absent for fields; a node owns its subtree.
    std::optional<std::vector<std::unique_ptr<TDataNode>>> Children;
    Variant Value;     // a field's value: its default until read or edited
    int32_t Addr = -1; // a field's address; -1 for containers, elements and fields not laid out
    bool IsElement = false;
    // Where Index last found the node (set when the node is created): checked before it is
    // believed, so inserting or removing siblings only costs one search.
    mutable int IndexHint = -1;
};

// A new node for the scheme node under the parent, with its subtree: an Array gets its "size"
// elements, a List none, an Object one node per scheme child. Fields take their defaults.
std::unique_ptr<TDataNode> CreateDataNode(const TSchemeNode* scheme, TDataNode* parent);
// Appends to the node's children one CreateDataNode per child of the scheme node.
void CreateChildren(TDataNode& node, const TSchemeNode& scheme);
// A new element of the given Array or List node, not yet appended.
std::unique_ptr<TDataNode> CreateElement(TDataNode& parent);

// Lays out the subtree from the running address: "addr" jumps, fields one after another,
// a bit-field run sharing one unit, alternative groups overlaying from the group start.
void AssignAddresses(TDataNode& node, int& address);

// Calls `visit` for every active field of the subtree in order: every element, and of the
// fields of a group those whose group the last active selector before them chooses (the
// selector's value looked up in its enumeration). A selector in a group that is not chosen
// chooses nothing, so nested selectors count only while every selector above them chooses
// their group. The same rule decides what reading and writing an image transfer.
void ForEachActiveField(const TDataNode& node, const std::function<void(const TDataNode&)>& visit);
// Calls `visit` for every child of the node that ForEachActiveField enters.
void ForEachActiveChild(const TDataNode& node, const std::function<void(const TDataNode&)>& visit);
// Includes into the set every address occupied by an active field of the subtree.
void CollectAddresses(const TDataNode& node, TAddressSet& set);

// For every active, laid-out field: WriteValue when `write`, else ReadValue. A selector
// chooses its group by the value just read or written. An error of writing names the field:
// "%s: %s" with its path, the error's own class kept.
void TransferValues(TDataNode& node, TMemory& image, bool write);
// Reads one field from the image, little-endian; keeps the value when the image lacks it.
// Bit fields come out as Int32 (from UInt8, UInt16 and the signed types, sign-extended from
// the field's width for the latter) or UInt32 (from UInt32).
void ReadValue(TDataNode& node, TMemory& image);
// The values ReadValue gives an integer field, which WriteValue also stores unchanged: a bit
// field's values (sign-extended from its width in a signed unit: -8..7 for 4 bits), else its
// type's range.
struct TValueRange {
    int64_t Min = 0;
    int64_t Max = 0;
};
TValueRange FieldValueRange(const TSchemeNode& field);
// Writes one field into the image, keeping only its low bytes (no range check); a bit field
// is merged into its unit. An image that lacks the field: "Не удалось сохранить данные
// элемента". A value that is no number raises the Variant conversion error.
void WriteValue(const TDataNode& node, TMemory& image);

// Builds a fresh image of the tree's active fields: AssignAddresses from 0, CollectAddresses,
// sort, BuildBlocks (in 16-byte lines unless `unlimited`), TransferValues writing. The image
// must be empty.
void BuildImage(TDataNode& root, TMemory& image, bool unlimited);

// The number shown for an element: its position plus the parent's "offs".
int ElementNumber(const TDataNode& element);
// A node's caption: "Элемент %d" for an element, else the scheme node's name.
std::string NodeCaption(const TDataNode& node);
// The path of names from the root to the node, "/" between them; elements as "Элемент N",
// nodes without a name as "<без имени>". Errors of saving name a field by it.
std::string NodePath(const TDataNode& node);

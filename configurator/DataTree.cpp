/*
 * Turns a scheme into a tree of data nodes and moves their values to and from a memory image of
 * the device. Creation copies defaults and expands arrays; AssignAddresses() then walks the tree
 * with one running address, and TransferValues() reads or writes the fields at the addresses
 * found. Which fields take part depends on the current selector values, through a single visitor
 * that collecting addresses and transferring values both use. Saving therefore needs the order
 * kept in BuildImage(): addresses, address set, blocks, values.
 */
#include "configurator/DataTree.h"

#include "Shared/Units/Memory.h"
#include "Shared/Units/SysUtils.h"

#include <cstring>
#include <limits>

namespace {

// One past the last address of the device's parameter memory, as far as image blocks reach.
constexpr int64_t MemoryEnd = 0x10000;

// The running address stops at the largest address instead of overflowing: a broken "addr"
// then leaves fields outside the memory, which saving reports.
void Advance(int& address, int size) {
    // The limit is compared with the size already subtracted, so the test itself cannot overflow.
    // This holds for sizes of zero or more.
    address = address > std::numeric_limits<int>::max() - size ? std::numeric_limits<int>::max()
                                                               : address + size;
}

// Bits `bit` to `bit + count - 1` set; shifts beyond 64 bits give no bits rather than undefined
// behaviour, so a broken scheme cannot crash the program.
uint64_t BitMask(int bit, int count) {
    if (count <= 0 || bit < 0 || bit >= 64)
        return 0;
    // A shift by 64 is undefined, hence the separate case for a full width. Bit 4 and count 3 give
    // width 7 and the mask 0x70.
    const uint64_t width = count >= 64 ? ~uint64_t(0) : (uint64_t(1) << count) - 1;
    return width << bit;
}

// Moves the wanted bits down to bit 0 and cuts off the rest: unit 0xB4, bit 2, count 3 gives 0x2D,
// then 5.
uint64_t ExtractBits(uint64_t unit, int bit, int count) {
    if (bit < 0 || bit >= 64)
        return 0;
    return (unit >> bit) & BitMask(0, count);
}

int32_t SignExtend(uint64_t bits, int width) {
    if (width <= 0)
        return 0;
    if (width >= 32)
        return static_cast<int32_t>(static_cast<uint32_t>(bits));
    const uint32_t sign = uint32_t(1) << (width - 1);
    const uint32_t value = static_cast<uint32_t>(bits) & ((sign << 1) - 1);
    // Flipping the sign bit and subtracting its weight extends the sign without shifting negative
    // numbers. Width 3 and bits 101: sign is 4, 5 ^ 4 = 1, 1 - 4 = -3.
    return static_cast<int32_t>(value ^ sign) - static_cast<int32_t>(sign);
}

uint64_t LoadLittleEndian(const uint8_t* bytes, int n) {
    uint64_t unit = 0;
    // Starts at the last byte, the most significant one, so the result does not depend on the
    // host's byte order: 34 12 becomes 0x1234.
    for (int i = n - 1; i >= 0; --i)
        unit = (unit << 8) | bytes[i];
    return unit;
}

void StoreLittleEndian(uint64_t unit, uint8_t* bytes, int n) {
    for (int i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(unit >> (8 * i));
}

Variant WholeFieldValue(int nodeType, uint64_t unit, const uint8_t* bytes) {
    switch (nodeType) {
    case ntUInt8:
        return Variant(static_cast<uint8_t>(unit));
    case ntUInt16:
        return Variant(static_cast<uint16_t>(unit));
    case ntUInt32:
        return Variant(static_cast<uint32_t>(unit));
    case ntInt8:
        return Variant(static_cast<int8_t>(unit));
    case ntInt16:
        return Variant(static_cast<int16_t>(unit));
    case ntInt32:
        return Variant(static_cast<int32_t>(unit));
    // A float is taken from the bytes themselves, not from the assembled unit, so the buffer must
    // hold four of them.
    default: {
        float value;
        std::memcpy(&value, bytes, sizeof(value));
        return Variant(value);
    }
    }
}

bool IsSignedUnit(int nodeType) {
    return nodeType == ntInt8 || nodeType == ntInt16 || nodeType == ntInt32;
}

// Signed types extend the field's own top bit. UInt32 stays unsigned, as its field may need all 32
// bits; narrower unsigned fields fit a signed integer.
Variant BitFieldValue(const TSchemeNode& scheme, uint64_t unit) {
    const uint64_t bits = ExtractBits(unit, scheme.Bit, scheme.BitCount);
    if (IsSignedUnit(scheme.NodeType))
        return Variant(SignExtend(bits, scheme.BitCount));
    if (scheme.NodeType == ntUInt32)
        return Variant(static_cast<uint32_t>(bits));
    return Variant(static_cast<int32_t>(static_cast<uint32_t>(bits)));
}

TValueRange TypeRange(int nodeType) {
    switch (nodeType) {
    case ntUInt8:
        return {0, UINT8_MAX};
    case ntUInt16:
        return {0, UINT16_MAX};
    case ntUInt32:
        return {0, UINT32_MAX};
    case ntInt8:
        return {INT8_MIN, INT8_MAX};
    case ntInt16:
        return {INT16_MIN, INT16_MAX};
    // Int32 and Float both end here, so a float field reports the signed 32-bit limits.
    default:
        return {INT32_MIN, INT32_MAX};
    }
}

// The field's value as the raw unit that goes into the image (its low n bytes count).
uint64_t RawFieldValue(int nodeType, const Variant& value) {
    switch (nodeType) {
    case ntUInt32:
        // Goes through 64 bits because values above 2147483647 do not fit a signed 32-bit integer.
        return static_cast<uint64_t>(value.AsInt64());
    case ntFloat: {
        const float real = static_cast<float>(value.AsDouble());
        uint32_t raw;
        std::memcpy(&raw, &real, sizeof(raw));
        return raw;
    }
    default:
        // A negative value keeps its two's complement pattern: -1 becomes 0xFFFFFFFF, and an Int8
        // field then stores its low byte FF.
        return static_cast<uint32_t>(value.AsInteger());
    }
}

// The chosen group after a selector: the position of its value in its own enumeration.
int ChosenGroup(const TDataNode& selector) {
    return EnumIndex(selector.Scheme->Enum, selector.Value.AsInteger());
}

} // namespace

int TDataNode::Index() const {
    if (!Parent || !Parent->Children)
        return -1;
    const auto& siblings = *Parent->Children;
    // The remembered position is used only if this node is still found there. After siblings are
    // inserted or removed, a stale hint costs a search, not a wrong answer.
    if (IndexHint >= 0 && static_cast<size_t>(IndexHint) < siblings.size() &&
        siblings[IndexHint].get() == this)
        return IndexHint;
    for (size_t i = 0; i < siblings.size(); ++i)
        if (siblings[i].get() == this)
            return IndexHint = static_cast<int>(i);
    return -1;
}

// Builds the node and everything below it, with values at the scheme's defaults. The scheme is
// kept by pointer and must outlive the tree.
std::unique_ptr<TDataNode> CreateDataNode(const TSchemeNode* scheme, TDataNode* parent) {
    SUITE_ASSERT(scheme != nullptr);
    auto node = std::make_unique<TDataNode>();
    node->Scheme = scheme;
    node->Value = scheme->DefValue;
    node->Parent = parent;
    if (scheme->Children)
        node->Children.emplace();
    // An array gets its fixed number of elements at once. A list gets an empty set of children,
    // and other containers get one child per scheme child.
    if (scheme->NodeType == ntArray) {
        SUITE_ASSERT(scheme->Children && !scheme->Children->empty());
        for (int i = 0; i < scheme->Size; ++i) {
            node->Children->push_back(CreateElement(*node));
            node->Children->back()->IndexHint = i;
        }
    } else if (scheme->NodeType != ntList && scheme->Children) {
        CreateChildren(*node, *scheme);
    }
    return node;
}

void CreateChildren(TDataNode& node, const TSchemeNode& scheme) {
    SUITE_ASSERT(node.Children.has_value() && scheme.Children.has_value());
    node.Children->reserve(node.Children->size() + scheme.Children->size());
    for (const auto& child : *scheme.Children) {
        // The child stores the address of node, so node must not move afterwards; holding nodes by
        // unique_ptr keeps them in place while the vectors grow.
        node.Children->push_back(CreateDataNode(child.get(), &node));
        node.Children->back()->IndexHint = static_cast<int>(node.Children->size() - 1);
    }
}

// An element stands for one repetition of the parent's scheme children and has no Scheme of its
// own, which is why walkers test Scheme before using it. The caller adds it to the parent and sets
// its hint.
std::unique_ptr<TDataNode> CreateElement(TDataNode& parent) {
    SUITE_ASSERT(parent.Scheme != nullptr);
    auto element = std::make_unique<TDataNode>();
    element->Parent = &parent;
    element->Children.emplace();
    element->IsElement = true;
    CreateChildren(*element, *parent.Scheme);
    return element;
}

// The address is passed by reference and carries on through nested containers, so a container's
// next sibling continues where its contents ended.
void AssignAddresses(TDataNode& node, int& address) {
    node.Addr = -1;
    // -1 means that the scheme sets no address. A set one moves the running address, forwards or
    // back, and what follows continues from there.
    if (node.Scheme && node.Scheme->Addr != -1)
        address = node.Scheme->Addr;
    if (!node.Children)
        return;
    // Created anew for each container, so groups in a nested container are placed apart from those
    // around it.
    TGroupPlacement groups;
    auto& children = *node.Children;
    size_t i = 0;
    while (i < children.size()) {
        TDataNode& child = *children[i];
        child.Addr = -1;
        if (child.Scheme && child.Scheme->Addr != -1)
            address = child.Scheme->Addr;
        if (!child.IsLeaf()) {
            SUITE_ASSERT(child.Children.has_value());
            AssignAddresses(child, address);
            ++i;
            continue;
        }
        const TSchemeNode& scheme = *child.Scheme;
        address = static_cast<int>(groups.Place(scheme.Group, address));
        child.Addr = address;
        ++i;
        // Neighbours with the same Field number share one unit. Four UInt8 bit fields at address
        // 10 all get 10, and the running address then moves once, to 11.
        if (scheme.Field != -1)
            for (; i < children.size() && children[i]->Scheme &&
                   children[i]->Scheme->Field == scheme.Field;
                 ++i)
                children[i]->Addr = address;
        Advance(address, NodeTypeSize(scheme.NodeType));
    }
}

namespace {

// The one rule of what is active, shared by reading, saving, --dump and --diff. Within a
// container a field of a group is active when the group is the one chosen by the last active
// selector before it; a selector that is itself in a group not chosen chooses nothing. Each
// active child is visited before its own choice is taken, so that reading decides by the value
// it has just read.
template <typename Node, typename Visit> void VisitActiveChildren(Node& node, Visit visit) {
    if (!node.Children)
        return;
    // With no selector seen yet the choice is -1, so grouped fields ahead of the first selector
    // are skipped. The choice is local to this container and does not reach into nested ones.
    int group = -1;
    for (const auto& child : *node.Children) {
        if (child->Scheme) {
            const TSchemeNode& scheme = *child->Scheme;
            if (scheme.Group != -1 && scheme.Group != group)
                continue;
            visit(*child);
            if (!scheme.Groups.empty())
                group = ChosenGroup(*child);
        } else if (child->IsElement) {
            visit(*child);
        }
    }
}

} // namespace

void ForEachActiveChild(const TDataNode& node, const std::function<void(const TDataNode&)>& visit) {
    VisitActiveChildren(node, visit);
}

// Goes down through active containers only, so everything under a skipped child is left out with
// it.
void ForEachActiveField(const TDataNode& node, const std::function<void(const TDataNode&)>& visit) {
    if (node.IsLeaf())
        visit(node);
    ForEachActiveChild(node,
                       [&visit](const TDataNode& child) { ForEachActiveField(child, visit); });
}

void CollectAddresses(const TDataNode& node, TAddressSet& set) {
    // Only active fields contribute, so the blocks built from this set follow the present selector
    // values.
    ForEachActiveField(node, [&set](const TDataNode& field) {
        const int size = NodeTypeSize(field.Scheme->NodeType);
        SUITE_ASSERT(size != 0);
        // Addresses outside the memory get no block (a 16-bit block address would wrap onto
        // other fields): such a field fails to write, or is not laid out when negative.
        for (int64_t a = field.Addr; a < int64_t(field.Addr) + size; ++a)
            if (a >= 0 && a < MemoryEnd)
                set.Include(static_cast<int>(a));
    });
}

namespace {

std::string FieldError(const TDataNode& field, const std::exception& e) {
    return NodePath(field) + ": " + e.what();
}

void WriteField(const TDataNode& field, TMemory& image) {
    try {
        // Conversion errors are rethrown as their own type, so a caller can still tell them from
        // other failures once the field's path is added.
        WriteValue(field, image);
    } catch (const EConvertError& e) {
        throw EConvertError(FieldError(field, e));
    } catch (const Exception& e) {
        throw Exception(FieldError(field, e));
    }
}

} // namespace

// The node passed in is not transferred itself, only what lies below it. When reading, a
// selector's new value decides at once which of the later siblings are read.
void TransferValues(TDataNode& node, TMemory& image, bool write) {
    VisitActiveChildren(node, [&](TDataNode& child) {
        if (child.IsLeaf() && child.Addr >= 0) {
            if (write)
                WriteField(child, image);
            else
                ReadValue(child, image);
        }
        TransferValues(child, image, write);
    });
}

void ReadValue(TDataNode& node, TMemory& image) {
    const TSchemeNode& scheme = *node.Scheme;
    const int n = NodeTypeSize(scheme.NodeType);
    SUITE_ASSERT(n > 0);
    uint8_t bytes[4];
    // If the image cannot supply the bytes, the node keeps the value it had.
    if (!image.Transfer(node.Addr, n, bytes, false))
        return;
    const uint64_t unit = LoadLittleEndian(bytes, n);
    if (scheme.Field != -1 && scheme.NodeType != ntFloat)
        node.Value = BitFieldValue(scheme, unit);
    else
        node.Value = WholeFieldValue(scheme.NodeType, unit, bytes);
}

TValueRange FieldValueRange(const TSchemeNode& field) {
    if (field.Field == -1 || field.NodeType == ntFloat || field.BitCount <= 0 ||
        field.BitCount >= 32)
        return TypeRange(field.NodeType);
    // Two bits give a count of 4: -2 to 1 for a signed type, 0 to 3 for an unsigned one.
    const int64_t count = int64_t(1) << field.BitCount;
    if (IsSignedUnit(field.NodeType))
        return {-count / 2, count / 2 - 1};
    return {0, count - 1};
}

void WriteValue(const TDataNode& node, TMemory& image) {
    const TSchemeNode& scheme = *node.Scheme;
    const int n = NodeTypeSize(scheme.NodeType);
    SUITE_ASSERT(n > 0);
    uint64_t unit = RawFieldValue(scheme.NodeType, node.Value);
    uint8_t bytes[4];
    // Fields of one run share the unit, so it is read first and only this field's bits are
    // replaced. Bit 2, count 2, value 3 over 0x41: the mask is 0x0C and the result 0x4D, with the
    // neighbours' bits intact.
    if (scheme.Field != -1) {
        if (!image.Transfer(node.Addr, n, bytes, false))
            return;
        const uint64_t mask = BitMask(scheme.Bit, scheme.BitCount);
        const uint64_t shifted = scheme.Bit >= 0 && scheme.Bit < 64 ? unit << scheme.Bit : 0;
        unit = (LoadLittleEndian(bytes, n) & ~mask) | (shifted & mask);
    }
    StoreLittleEndian(unit, bytes, n);
    // A write outside the blocks of the image ends the save with an exception, to which
    // WriteField() adds the field's path.
    if (!image.Transfer(node.Addr, n, bytes, true))
        throw Exception("Не удалось сохранить данные элемента");
}

void BuildImage(TDataNode& root, TMemory& image, bool unlimited) {
    TAddressSet set;
    int address = 0;
    // Each step feeds the next: the set is made from the addresses, the blocks from the sorted
    // set, and values can be written only once the blocks exist.
    AssignAddresses(root, address);
    CollectAddresses(root, set);
    set.Sort();
    image.BuildBlocks(set, unlimited);
    TransferValues(root, image, true);
}

int ElementNumber(const TDataNode& element) {
    const int offs = element.Parent && element.Parent->Scheme ? element.Parent->Scheme->Offs : 0;
    // Offs shifts the numbering shown to the user: with 1, the element at index 0 is number 1.
    return element.Index() + offs;
}

std::string NodeCaption(const TDataNode& node) {
    if (node.IsElement)
        return Format("Элемент %d", ElementNumber(node));
    SUITE_ASSERT(node.Scheme != nullptr);
    return node.Scheme->Name;
}

std::string NodePath(const TDataNode& node) {
    std::string caption = NodeCaption(node);
    if (caption.empty())
        caption = "<без имени>";
    // The parents' captions come first, down from the root, as in "Прибор/Раздел 0/Режим". The
    // placeholder above keeps a nameless level visible in the path.
    return node.Parent ? NodePath(*node.Parent) + "/" + caption : caption;
}

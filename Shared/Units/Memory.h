#pragma once

// The memory image: blocks of a device's parameter memory, and its Intel HEX files.

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

// A contiguous block of device memory. It crosses the plug-in boundary: the side that made a
// block frees it, through the virtual destructor.
class TMemoryBlock {
public:
    TMemoryBlock(uint16_t address, int size);
    virtual ~TMemoryBlock();
    TMemoryBlock(const TMemoryBlock&) = delete;
    TMemoryBlock& operator=(const TMemoryBlock&) = delete;

    uint16_t Address;
    uint8_t Size;  // the low byte of the size given; 0 when that was 0 or less
    uint8_t* Data; // owned; null when created with a size of 0 or less
};

// A set of addresses, each held once, in the order included until sorted.
class TAddressSet {
public:
    // Appends the address unless the set already holds it.
    void Include(int address);
    int Addresses(int index) const { return FItems.at(index); }
    int Count() const { return static_cast<int>(FItems.size()); }
    // Ascending order.
    void Sort();

private:
    std::vector<int> FItems;
    // Membership beside the ordered list, so that including the fields of a large scheme does
    // not scan the list for each of them.
    std::unordered_set<int> FPresent;
};

// An image of device memory: blocks in the order added, neither sorted nor merged. Blocks may
// overlap; the first block in list order wins wherever two cover the same address. The image
// owns its blocks.
class TMemory {
public:
    TMemory() = default;
    ~TMemory();
    TMemory(const TMemory&) = delete;
    TMemory& operator=(const TMemory&) = delete;

    // Creates a zero-filled block, appends it and returns it (the image keeps it).
    TMemoryBlock* AddBlock(uint16_t address, int size);
    // Frees every block.
    void Clear();
    int BlockCount() const { return static_cast<int>(FBlocks.size()); }
    TMemoryBlock* Blocks(int index) const { return FBlocks.at(index); }
    // The first block in list order that covers the address, or null.
    TMemoryBlock* FindBlock(int address) const;

    // Cuts zero-filled blocks, in ascending order, for the addresses of a set sorted ascending.
    // One missing address is bridged; two or more start a new block. With unlimited false no
    // block crosses a multiple of 16; with unlimited true a run is cut every 255 bytes.
    // Precondition: the image has no blocks.
    void BuildBlocks(const TAddressSet& set, bool unlimited);

    // Copies count bytes between the image at address and buffer: write true copies from
    // buffer into the image. False when an address of the range lies in no block; the chunks
    // before it have been copied then. Preconditions: address >= 0, count > 0.
    bool Transfer(int address, int count, uint8_t* buffer, bool write);

    // Appends one block per data record of an Intel HEX file. Raises Exception with a
    // line-numbered text for a malformed record, EConvertError for a pair of characters that
    // is not a hexadecimal byte, and Exception naming the file when it cannot be read.
    void LoadFromHex(const std::string& fileName);
    // Writes the image as Intel HEX, one data record per non-empty block in list order, after an
    // extended linear (linear true, upper word 8000h) or segment (segment 0) address record.
    // Raises Exception naming the file when it cannot be written.
    void SaveToHex(const std::string& fileName, bool linear) const;

private:
    std::vector<TMemoryBlock*> FBlocks;
    // While every block starts at or after the end of the blocks before it (as the blocks cut
    // for a scheme and those read from a file of ascending records do), no two overlap and a
    // look-up is a binary search; otherwise it scans in list order.
    bool FAscending = true;
    int FEnd = 0; // one past the highest address covered so far
};

#pragma once

#include <cstdint>

// A contiguous block of device memory. It crosses the plug-in boundary: the side that made a
// block frees it, through the virtual destructor.
class TMemoryBlock {
public:
    TMemoryBlock(uint16_t address, int size);
    virtual ~TMemoryBlock();
    TMemoryBlock(const TMemoryBlock&) = delete;
    TMemoryBlock& operator=(const TMemoryBlock&) = delete;

    uint16_t Address;
    uint8_t Size;
    uint8_t* Data; // owned; null when created with a size of 0 or less
};

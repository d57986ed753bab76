#include "Shared/Units/Memory.h"

#include <cstring>

TMemoryBlock::TMemoryBlock(uint16_t address, int size)
    : Address(address), Size(static_cast<uint8_t>(size)), Data(nullptr) {
    if (size > 0) {
        Data = new uint8_t[size];
        std::memset(Data, 0, size);
    }
}

TMemoryBlock::~TMemoryBlock() { delete[] Data; }

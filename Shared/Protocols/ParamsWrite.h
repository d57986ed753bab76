#pragma once

// Writing a parameter block as the plug-in does (file records of 20 bytes, by half the block's
// address) and, unless told not to, reading it back and comparing it byte for byte.

#include "Shared/Protocols/Modbus.h"
#include "io/IODevice.h"

#include <cstdint>
#include <functional>
#include <vector>

struct TParamsWrite {
    int BlockAddress = 0; // the block's address in the parameter image
    std::vector<uint8_t> Data;
    uint8_t DeviceAddress = 1;
    TModbusFraming Framing;
    bool ReadBack = true;
};

// Writes the block; with ReadBack, reads back as much of it as the loader reads (ReadBackLimit
// bytes) and raises EReadBackError when any byte differs. `beforeReadBack`, when given, runs
// between the two (a status text).
void WriteParamsBlock(TIODevice& device, const TParamsWrite& write,
                      const std::function<void()>& beforeReadBack = nullptr);

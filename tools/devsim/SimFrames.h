#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Framing of the simulator, written apart from the master's code so that each checks the other.

using TBytes = std::vector<uint8_t>;

// CRC-16 of the Modbus standard (bitwise, polynomial A001h, initial FFFFh); low byte sent first.
uint16_t SimCRC16(const uint8_t* data, size_t length);
uint8_t SimLRC(const uint8_t* data, size_t length);
uint8_t SimFT12Sum(const uint8_t* data, size_t length);

enum TSimFrameKind { sfRTU, sfASCII, sfFT12 };

std::string SimHexDump(const TBytes& bytes);

// A payload (address, function, data) framed for the wire.
TBytes SimFrameRTU(const TBytes& payload);
TBytes SimFrameASCII(const TBytes& payload, bool lowerCase);

// What a receive buffer holds at its start.
struct TSimScan {
    enum { Incomplete, Frame, Garbage } State = Incomplete;
    TSimFrameKind Kind = sfRTU;
    size_t Length = 0; // bytes of the frame (Frame) or bytes to drop (Garbage)
    bool CheckOk = false;
    TBytes Payload; // address, function, data; or the FT1.2 request's bytes 1 to 5
};

// Scans the start of the buffer. `silence` tells that the line has been quiet for longer than a
// frame gap, which ends an RTU frame whose length its function does not tell.
TSimScan SimScanFrame(const TBytes& buffer, bool silence);

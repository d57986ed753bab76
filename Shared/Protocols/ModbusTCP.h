#pragma once

// Modbus TCP framing: the MBAP header (transaction id, protocol id 0, the length of what follows,
// the unit id) and then the protocol data unit, all big-endian, without a checksum. The Modbus
// master's framing table sends and collects its frames through these two routines.

#include "io/IODevice.h"

#include <cstdint>
#include <vector>

// Transaction id, protocol id and length: the header before the payload (unit id and PDU).
constexpr int MBAPPrefixSize = 6;
// The longest length field: a unit id and the 253 bytes of the largest PDU.
constexpr int MBAPMaxLength = 254;

// The frame of a payload under the next transaction id (one count for the process, so that
// each request has an id of its own); this thread's next MBAPReceive awaits its reply.
std::vector<uint8_t> MBAPFrame(const uint8_t* Payload, int Length);

// Collects the reply to this thread's last MBAPFrame, for a payload of Expected bytes, within the
// reply deadline: a whole frame of another transaction, another unit or another protocol is
// dropped and the collection goes on. Copies the payload (at most Expected bytes) into Data and
// returns the frame's length field. A frame of this transaction that did not arrive whole
// answers its length field when that is not Expected, else the payload bytes that came; none
// answers 0. A length field outside 2 to 254 ends the collection: no frame can follow it.
int MBAPReceive(TIODevice& Device, uint8_t* Data, int Expected);

#pragma once

#include "io/IODevice.h"

#include <cstdint>

// The address that no device answers: a request to it is sent and not awaited.
constexpr uint8_t FT12NoReplyAddress = 0xFA;

// One FT1.2 fixed-frame exchange: sends 10h, Address, Code, Argument (low, high), ExtraByte, the
// 8-bit sum of those five bytes and 16h; takes a 10-byte reply and hands its bytes 1 to 8 (seven
// user octets and the checksum) to Reply, which is written only on success. Up to 3 attempts;
// raises Exception with the finished text.
void FT12Request(TIODevice& Device, uint8_t Address, uint8_t Code, uint16_t Argument,
                 uint8_t ExtraByte, uint8_t* Reply);

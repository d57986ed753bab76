#pragma once

#include "Shared/Protocols/Modbus.h"
#include "io/IODevice.h"

#include <algorithm> // callers size their copies with std::min
#include <cstdint>
#include <string>
#include <vector>

// The block loader: moves a device's parameter area to and from the device over Modbus framing,
// either as file records (functions 20 and 21, file 8000h = absolute byte addressing) or as
// registers (functions 3 and 16, RTU only). Exception replies are reported with the device's
// explanation of their code. Every operation works on an open device and raises Exception with
// the finished text on failure; device errors pass through.

// The explanation appended to an exception code's message (": неверная функция", ...); empty for
// codes without one.
std::string LoaderErrorText(int Code);

// Reads Length (1 to RecordSize, at most 255) bytes from record Address. Data holds the Length
// bytes on success and is empty otherwise. Gives up at once when an attempt yields no usable
// reply. Returns Length.
int LoaderReadRecord(TIODevice& Device, std::vector<uint8_t>& Data, int Address, int Length,
                     bool Absolute, uint8_t DeviceAddress, int RecordSize, bool UseDeviceAddress,
                     TModbusFraming Framing);

// Writes Length bytes from Data to record Address (an odd length is padded with one 0 byte); the
// device must echo the whole request. Returns the reply payload length.
int LoaderWriteRecord(TIODevice& Device, const uint8_t* Data, int Address, int Length,
                      bool Absolute, uint8_t DeviceAddress, int RecordSize, bool UseDeviceAddress,
                      TModbusFraming Framing);

// Reads (Length + 1) / 2 holding registers from register Address in RTU. Data receives the whole
// reply frame (register bytes from offset 3), also after a failure. Returns its length.
int LoaderReadRegisters(TIODevice& Device, std::vector<uint8_t>& Data, int Address, int Length,
                        uint8_t DeviceAddress, int BufferSize);

// Writes Length bytes from Data to the registers from Address in RTU; returns 8.
int LoaderWriteRegisters(TIODevice& Device, const uint8_t* Data, int Address, int Length,
                         uint8_t DeviceAddress, int BufferSize);

// Reads Size (at most 10 * BlockSize) bytes in blocks of BlockSize: block k from record
// Address + k * BlockSize, or from register Address + k * (BlockSize / 2). Data holds the Size
// bytes, or is empty after a failure. Returns Size.
int LoaderReadParams(TIODevice& Device, std::vector<uint8_t>& Data, int Address, int Size,
                     uint8_t DeviceAddress, int BlockSize, bool UseRecords, bool UseDeviceAddress,
                     TModbusFraming Framing);

// Writes Size bytes from Data in the same blocks (registers from Address + k * BlockSize / 2),
// showing progress "Запись параметров" and then the status "Параметры записаны". A failing
// block ends the transfer; the blocks before it stay written. Returns the bytes written.
int LoaderWriteParams(TIODevice& Device, const uint8_t* Data, int Address, int Size,
                      uint8_t DeviceAddress, int BlockSize, bool UseRecords, bool UseDeviceAddress,
                      TModbusFraming Framing);

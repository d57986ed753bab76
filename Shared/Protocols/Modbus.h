#pragma once

#include "io/IODevice.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Modbus master in the two serial transmission modes, RTU (payload, CRC-16 low byte first) and
// ASCII (":", payload and LRC in hexadecimal, CR LF), both also carried over TCP, and in Modbus
// TCP (the MBAP header before the payload, no checksum; ModbusTCP.h). A payload is the device
// address (the unit id) and the protocol data unit. Every operation works on an open device,
// blocks until its reply or its deadline, and raises Exception with the finished text on
// failure; device errors pass through.

enum TModbusMode : uint8_t { mmRTU, mmASCII, mmTCP };

// How the payloads travel on a line. Built from a Boolean it is one of the serial modes, as the
// ASCII flag names them throughout the system: false RTU, true ASCII.
struct TModbusFraming {
    TModbusMode Mode = mmRTU;

    constexpr TModbusFraming() = default;
    constexpr TModbusFraming(bool Ascii) : Mode(Ascii ? mmASCII : mmRTU) {}
    constexpr TModbusFraming(TModbusMode M) : Mode(M) {}
    constexpr bool Ascii() const { return Mode == mmASCII; }
    friend constexpr bool operator==(TModbusFraming, TModbusFraming) = default;
};

// Longest reply frame collected, in bytes (RTU) or characters (ASCII).
constexpr int ModbusMaxFrame = 1024;
// How long one reply may take to arrive, and how long a reply loop waits for input at a time.
constexpr int ModbusReplyDeadline = 3000;
constexpr int ModbusPollInterval = 10;
constexpr int ModbusAttempts = 3;

// Replaces ModbusReplyDeadline for the replies collected on this thread while it lives: the
// device scan's probes wait far less than an exchange with a known device.
class TModbusReplyDeadline {
public:
    explicit TModbusReplyDeadline(int Milliseconds);
    ~TModbusReplyDeadline();
    TModbusReplyDeadline(const TModbusReplyDeadline&) = delete;
    TModbusReplyDeadline& operator=(const TModbusReplyDeadline&) = delete;

private:
    int FPrevious;
};

// Collects up to Length reply bytes into Buffer until they have all arrived or
// ModbusReplyDeadline ms have passed since the call, waiting at most Interval ms for input after
// each read; stops early once Complete (when given) answers true for the bytes collected so far.
// Returns how many bytes arrived. Every reply loop of the protocols runs on it.
int ModbusCollect(TIODevice& Device, uint8_t* Buffer, int Length, int Interval,
                  const std::function<bool(const uint8_t* Frame, int Count)>& Complete = nullptr);

// Collects the reply to the request frame Request (the bytes written, framing included) as
// ModbusCollect does, but judging Complete after each byte, with what a field line adds to it:
// - In ASCII a ":" always begins a frame: what came before it (line noise) is dropped.
// - A leading exact copy of the request is the line's echo and is skipped, where the line is known
//   to echo (TIODevice::Echoes) and wherever the reply cannot be the request (its frame has
//   another length). A copy followed by a whole reply (Length bytes, or Complete) notes the echo on
//   the device; a lone copy leaves nothing collected.
// Returns how many reply bytes were copied into Buffer (room for Length).
int ModbusCollectReply(
    TIODevice& Device, const std::vector<uint8_t>& Request, uint8_t* Buffer, int Length,
    int Interval, bool Ascii,
    const std::function<bool(const uint8_t* Frame, int Count)>& Complete = nullptr);

// Reads and drops whatever input waits: stale bytes of an earlier reply, line noise. With Quiet
// above 0 it goes on until the line has been quiet for Quiet ms, so that the tail of a reply
// still on its way goes too. Input that keeps coming for ModbusReplyDeadline ms raises
// "Устройство непрерывно передает данные: линия не освободилась за 3000 мс".
void ModbusDiscardInput(TIODevice& Device, int Quiet = 0);
// The same for a caller that asks many devices in a row: only when input waits does it go on
// until the line has been quiet for Quiet ms; a quiet line costs no wait at all.
void ModbusDiscardStaleInput(TIODevice& Device, int Quiet);

// CRC-16 of the standard over Length bytes; the high half is the byte transmitted first.
uint16_t ModbusCRC(int Length, const uint8_t* Data);

// The payload framed for the wire. Under Modbus TCP the frame takes the next transaction id,
// whose reply the next ModbusReceiveFrame on this thread awaits.
std::vector<uint8_t> ModbusFrame(const uint8_t* Data, int Length, TModbusFraming Framing);

// Frames the payload and writes the whole frame with one Write; returns the frame.
std::vector<uint8_t> ModbusSendFrame(TIODevice& Device, const uint8_t* Data, int Length,
                                     TModbusFraming Framing);

// Collects one reply for an expected payload length Expected, copies its payload into Data (room
// for Expected bytes) and returns the payload length; 0 for no usable reply. CheckError tells
// that the CRC or LRC did not match. Raises "Превышена длина ответа" when the frame would exceed
// ModbusMaxFrame. Under Modbus TCP a frame of another transaction or unit is dropped and the
// collection goes on.
int ModbusReceiveFrame(TIODevice& Device, uint8_t* Data, bool& CheckError, int Expected,
                       TModbusFraming Framing);
// The same for the reply to the request frame Request; in the serial modes it is collected by
// ModbusCollectReply.
int ModbusReceiveReply(TIODevice& Device, const std::vector<uint8_t>& Request, uint8_t* Data,
                       bool& CheckError, int Expected, TModbusFraming Framing);

// For a whole reply payload with a good check: the text that says it came from another device
// or answers another function than the request's, with What naming the exchange ("при чтении
// блока (адрес 4, длина 2)"); "" when both are the request's.
std::string ModbusMismatchText(const uint8_t* Reply, uint8_t DeviceAddress, uint8_t Function,
                               const std::string& What);

// Reads Count (1 to 255) registers from Start with Function (3 holding, 4 input); copies the
// 2 * Count data bytes as received into Data and returns 2 * Count + 3.
int ModbusReadBlock(TIODevice& Device, void* Data, uint8_t DeviceAddress, uint16_t Start, int Count,
                    uint8_t Function, TModbusFraming Framing);

// What one read attempt got back.
enum TModbusAnswer { maNone, maData, maException };

// One attempt of ModbusReadBlock, for a caller that asks many addresses once each: drops waiting
// input (ModbusDiscardStaleInput), sends the request and sorts the reply. maData with the 2 * Count
// data bytes copied into Data for a whole reply of that address and function, maException for an
// exception reply of them, maNone for silence or any other reply. Raises only what the device
// and ModbusDiscardInput raise.
TModbusAnswer ModbusReadOnce(TIODevice& Device, void* Data, uint8_t DeviceAddress, uint16_t Start,
                             int Count, uint8_t Function, TModbusFraming Framing);

// Writes Count (1 to 96) registers from the 2 * Count bytes at Data with function 16; returns 6.
int ModbusWriteBlock(TIODevice& Device, const void* Data, uint8_t DeviceAddress, uint16_t Start,
                     int Count, TModbusFraming Framing);

// One request of Function with a subfunction and a value that the device must echo exactly.
void ModbusDiagnostic(TIODevice& Device, uint8_t DeviceAddress, uint8_t Function,
                      uint16_t Subfunction, uint16_t Value, TModbusFraming Framing);

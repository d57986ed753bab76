/*
 * Carries Modbus requests over RTU, ASCII and TCP framings and judges the replies. An operation
 * builds the bare payload, and Exchange drains old input, sends the payload framed and collects
 * the reply; the framing table picks the functions that wrap and unwrap it. The frame as sent
 * travels along to the receiving side, which uses it to recognise an echo of the request. How long
 * a reply is awaited is a per-thread value that TModbusReplyDeadline changes for a scope. Block
 * reads and writes repeat a failed exchange, while ModbusReadOnce and ModbusDiagnostic try once.
 */
#include "Shared/Protocols/Modbus.h"

#include "io/LineCounters.h"

#include "Shared/Protocols/ModbusTCP.h"
#include "Shared/Units/StrRoutines.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace {

// ModbusCRC looks up both tables with the same index, so entries at equal positions belong
// together and neither table can be changed or reordered alone.
const uint8_t CRCHighTable[256] = {
    0x00, 0xC1, 0x81, 0x40, 0x01, 0xC0, 0x80, 0x41, 0x01, 0xC0, 0x80, 0x41, 0x00, 0xC1, 0x81, 0x40,
    0x01, 0xC0, 0x80, 0x41, 0x00, 0xC1, 0x81, 0x40, 0x00, 0xC1, 0x81, 0x40, 0x01, 0xC0, 0x80, 0x41,
    0x01, 0xC0, 0x80, 0x41, 0x00, 0xC1, 0x81, 0x40, 0x00, 0xC1, 0x81, 0x40, 0x01, 0xC0, 0x80, 0x41,
    0x00, 0xC1, 0x81, 0x40, 0x01, 0xC0, 0x80, 0x41, 0x01, 0xC0, 0x80, 0x41, 0x00, 0xC1, 0x81, 0x40,
    0x01, 0xC0, 0x80, 0x41, 0x00, 0xC1, 0x81, 0x40, 0x00, 0xC1, 0x81, 0x40, 0x01, 0xC0, 0x80, 0x41,
    0x00, 0xC1, 0x81, 0x40, 0x01, 0xC0, 0x80, 0x41, 0x01, 0xC0, 0x80, 0x41, 0x00, 0xC1, 0x81, 0x40,
    0x00, 0xC1, 0x81, 0x40, 0x01, 0xC0, 0x80, 0x41, 0x01, 0xC0, 0x80, 0x41, 0x00, 0xC1, 0x81, 0x40,
    0x01, 0xC0, 0x80, 0x41, 0x00, 0xC1, 0x81, 0x40, 0x00, 0xC1, 0x81, 0x40, 0x01, 0xC0, 0x80, 0x41,
    0x01, 0xC0, 0x80, 0x41, 0x00, 0xC1, 0x81, 0x40, 0x00, 0xC1, 0x81, 0x40, 0x01, 0xC0, 0x80, 0x41,
    0x00, 0xC1, 0x81, 0x40, 0x01, 0xC0, 0x80, 0x41, 0x01, 0xC0, 0x80, 0x41, 0x00, 0xC1, 0x81, 0x40,
    0x00, 0xC1, 0x81, 0x40, 0x01, 0xC0, 0x80, 0x41, 0x01, 0xC0, 0x80, 0x41, 0x00, 0xC1, 0x81, 0x40,
    0x01, 0xC0, 0x80, 0x41, 0x00, 0xC1, 0x81, 0x40, 0x00, 0xC1, 0x81, 0x40, 0x01, 0xC0, 0x80, 0x41,
    0x00, 0xC1, 0x81, 0x40, 0x01, 0xC0, 0x80, 0x41, 0x01, 0xC0, 0x80, 0x41, 0x00, 0xC1, 0x81, 0x40,
    0x01, 0xC0, 0x80, 0x41, 0x00, 0xC1, 0x81, 0x40, 0x00, 0xC1, 0x81, 0x40, 0x01, 0xC0, 0x80, 0x41,
    0x01, 0xC0, 0x80, 0x41, 0x00, 0xC1, 0x81, 0x40, 0x00, 0xC1, 0x81, 0x40, 0x01, 0xC0, 0x80, 0x41,
    0x00, 0xC1, 0x81, 0x40, 0x01, 0xC0, 0x80, 0x41, 0x01, 0xC0, 0x80, 0x41, 0x00, 0xC1, 0x81, 0x40};

const uint8_t CRCLowTable[256] = {
    0x00, 0xC0, 0xC1, 0x01, 0xC3, 0x03, 0x02, 0xC2, 0xC6, 0x06, 0x07, 0xC7, 0x05, 0xC5, 0xC4, 0x04,
    0xCC, 0x0C, 0x0D, 0xCD, 0x0F, 0xCF, 0xCE, 0x0E, 0x0A, 0xCA, 0xCB, 0x0B, 0xC9, 0x09, 0x08, 0xC8,
    0xD8, 0x18, 0x19, 0xD9, 0x1B, 0xDB, 0xDA, 0x1A, 0x1E, 0xDE, 0xDF, 0x1F, 0xDD, 0x1D, 0x1C, 0xDC,
    0x14, 0xD4, 0xD5, 0x15, 0xD7, 0x17, 0x16, 0xD6, 0xD2, 0x12, 0x13, 0xD3, 0x11, 0xD1, 0xD0, 0x10,
    0xF0, 0x30, 0x31, 0xF1, 0x33, 0xF3, 0xF2, 0x32, 0x36, 0xF6, 0xF7, 0x37, 0xF5, 0x35, 0x34, 0xF4,
    0x3C, 0xFC, 0xFD, 0x3D, 0xFF, 0x3F, 0x3E, 0xFE, 0xFA, 0x3A, 0x3B, 0xFB, 0x39, 0xF9, 0xF8, 0x38,
    0x28, 0xE8, 0xE9, 0x29, 0xEB, 0x2B, 0x2A, 0xEA, 0xEE, 0x2E, 0x2F, 0xEF, 0x2D, 0xED, 0xEC, 0x2C,
    0xE4, 0x24, 0x25, 0xE5, 0x27, 0xE7, 0xE6, 0x26, 0x22, 0xE2, 0xE3, 0x23, 0xE1, 0x21, 0x20, 0xE0,
    0xA0, 0x60, 0x61, 0xA1, 0x63, 0xA3, 0xA2, 0x62, 0x66, 0xA6, 0xA7, 0x67, 0xA5, 0x65, 0x64, 0xA4,
    0x6C, 0xAC, 0xAD, 0x6D, 0xAF, 0x6F, 0x6E, 0xAE, 0xAA, 0x6A, 0x6B, 0xAB, 0x69, 0xA9, 0xA8, 0x68,
    0x78, 0xB8, 0xB9, 0x79, 0xBB, 0x7B, 0x7A, 0xBA, 0xBE, 0x7E, 0x7F, 0xBF, 0x7D, 0xBD, 0xBC, 0x7C,
    0xB4, 0x74, 0x75, 0xB5, 0x77, 0xB7, 0xB6, 0x76, 0x72, 0xB2, 0xB3, 0x73, 0xB1, 0x71, 0x70, 0xB0,
    0x50, 0x90, 0x91, 0x51, 0x93, 0x53, 0x52, 0x92, 0x96, 0x56, 0x57, 0x97, 0x55, 0x95, 0x94, 0x54,
    0x9C, 0x5C, 0x5D, 0x9D, 0x5F, 0x9F, 0x9E, 0x5E, 0x5A, 0x9A, 0x9B, 0x5B, 0x99, 0x59, 0x58, 0x98,
    0x88, 0x48, 0x49, 0x89, 0x4B, 0x8B, 0x8A, 0x4A, 0x4E, 0x8E, 0x8F, 0x4F, 0x8D, 0x4D, 0x4C, 0x8C,
    0x44, 0x84, 0x85, 0x45, 0x87, 0x47, 0x46, 0x86, 0x82, 0x42, 0x43, 0x83, 0x41, 0x81, 0x80, 0x40};

// The two's complement of the byte sum: data and check byte together add up to 0 modulo 256. For
// 01 03 the sum is 04 and the result FC.
uint8_t LRC(const uint8_t* data, int length) {
    uint8_t sum = 0;
    for (int i = 0; i < length; ++i)
        sum += data[i];
    return static_cast<uint8_t>(0 - sum);
}

// Recognises an exception by its exact length and the top bit of the function code. In ASCII,
// three payload bytes and the check make 8 digits, 11 characters with the colon, CR and LF, and
// frame[3] is the function's high digit, 8 or more when the bit is set. The length test works
// because ModbusCollectReply asks after each byte; a normal reply passes through the same count
// with the bit clear.
bool IsExceptionFrame(const uint8_t* frame, int count, bool ascii) {
    if (ascii)
        return count == 11 && HexDigitValue(frame[3]) >= 8;
    return count == 5 && (frame[1] & 0x80) != 0;
}

// Returns the payload length without the check byte, or 0 when the characters do not form a frame.
// An 11-character frame holds (11 - 3) / 2 = 4 bytes, so the payload is 3.
int DecodeASCII(const uint8_t* frame, int count, uint8_t* data, bool& checkError) {
    if (count <= 3 || frame[0] != ':' || frame[count - 2] != '\r' || frame[count - 1] != '\n')
        return 0;
    std::vector<uint8_t> bytes;
    for (int i = 0; i < (count - 3) / 2; ++i) {
        int high = HexDigitValue(frame[1 + 2 * i]), low = HexDigitValue(frame[2 + 2 * i]);
        // Decoding stops at the first character that is not a hex digit, and the last byte read
        // before it is then treated as the check byte.
        if (high < 0 || low < 0)
            break;
        bytes.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    if (bytes.empty())
        return 0;
    int length = static_cast<int>(bytes.size()) - 1;
    std::memcpy(data, bytes.data(), length);
    checkError = LRC(bytes.data(), length) != bytes[length];
    return length;
}

// Fewer than four bytes cannot hold an address, a function and the CRC, and count as no reply. The
// payload is copied even when the CRC is wrong, so callers must look at checkError before they use
// it.
int DecodeRTU(const uint8_t* frame, int count, uint8_t* data, bool& checkError) {
    if (count <= 3)
        return 0;
    int length = count - 2;
    uint16_t crc = ModbusCRC(length, frame);
    // ModbusCRC returns the byte that goes first on the line in its upper half.
    checkError = frame[length] != (crc >> 8) || frame[length + 1] != (crc & 0xFF);
    std::memcpy(data, frame, length);
    return length;
}

// The outcome of one request/reply attempt, judged by the operations.
struct TReply {
    // Payload bytes without framing and check; 0 when nothing usable arrived.
    int Length = 0;
    bool CheckError = false;
    // Sized to the expected payload and not to Length; bytes that were not received stay zero.
    std::vector<uint8_t> Data;
};

// Input that waits before a request is stale: a late or repeated reply to an earlier request, or
// noise. Before a repeated request the rest of the failed attempt's reply goes too: a reply
// shifted by a stray byte would otherwise shift every later one.
TReply Exchange(TIODevice& device, const std::vector<uint8_t>& request, int expected,
                TModbusFraming framing, bool retry) {
    ModbusDiscardInput(device, retry ? ModbusPollInterval : 0);
    TReply reply;
    reply.Data.resize(expected);
    // The framed bytes are kept because the receiver needs them to tell an echo from the reply.
    const std::vector<uint8_t> frame =
        ModbusSendFrame(device, request.data(), static_cast<int>(request.size()), framing);
    reply.Length =
        ModbusReceiveReply(device, frame, reply.Data.data(), reply.CheckError, expected, framing);
    return reply;
}

// An exception reply is the address, the function with its top bit set, and the error code. A good
// reply here has at least 5 bytes, so a length of 3 cannot be confused with one.
bool IsExceptionReply(const TReply& r, uint8_t deviceAddress, uint8_t function) {
    return r.Length == 3 && !r.CheckError && r.Data[0] == deviceAddress &&
           r.Data[1] == (function | 0x80);
}

// Addresses and counts go high byte first. The count's high byte is fixed at 0, so Count must not
// exceed 255. Sixteen registers from 32 with function 3 at address 1 give 01 03 00 20 00 10.
std::vector<uint8_t> ReadRequest(uint8_t deviceAddress, uint8_t function, uint16_t start,
                                 int count) {
    return {deviceAddress,
            function,
            static_cast<uint8_t>(start >> 8),
            static_cast<uint8_t>(start & 0xFF),
            0,
            static_cast<uint8_t>(count)};
}

// One value per thread, so a scan with short time-outs does not affect exchanges running on other
// threads.
thread_local int ReplyDeadline = ModbusReplyDeadline;

// How long to wait for input before the deadline is checked again: the interval, or what is
// left of the deadline when that is less, so that a short deadline is not overrun by a wait.
int WaitBefore(std::chrono::steady_clock::time_point start, int interval) {
    using namespace std::chrono;
    const auto left = milliseconds(ReplyDeadline) - (steady_clock::now() - start);
    // Adding 999 microseconds before the cut rounds up: with 7.2 ms left and an interval of 10 the
    // wait is 8 ms. Rounded down, the wait would end early and the loop would turn once more for
    // the remainder.
    const long long leftMs = duration_cast<milliseconds>(left + microseconds(999)).count();
    // The lower bound of 1 covers a deadline that has just passed; the interval must be at least 1
    // for the clamp to be valid.
    return static_cast<int>(std::clamp<long long>(leftMs, 1, interval));
}

} // namespace

// Remembers the value in force, so scopes can be nested. The object must be destroyed on the
// thread that made it, inner scopes first.
TModbusReplyDeadline::TModbusReplyDeadline(int Milliseconds) : FPrevious(ReplyDeadline) {
    ReplyDeadline = Milliseconds;
}

// Runs when an exception leaves the scope as well, so a failed exchange does not leave its
// deadline behind.
TModbusReplyDeadline::~TModbusReplyDeadline() {
    ReplyDeadline = FPrevious;
}

// Gathers bytes until Length is reached, Complete agrees or the deadline passes, and returns how
// many came. The deadline runs from the call and is not extended by arriving bytes.
int ModbusCollect(TIODevice& Device, uint8_t* Buffer, int Length, int Interval,
                  const std::function<bool(const uint8_t* Frame, int Count)>& Complete) {
    int count = 0;
    auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(ReplyDeadline) &&
           count < Length) {
        int n = Device.Read(Buffer + count, Length - count);
        if (n > 0)
            count += n;
        // Asked after every read, even one that brought nothing, so Complete must cope with a
        // count of 0. It may also see several new bytes at once.
        if (Complete && Complete(Buffer, count))
            break;
        if (count < Length)
            Device.WaitForInput(WaitBefore(start, Interval));
    }
    Device.EndInputLine();
    return count;
}

// Collects one reply and leaves out a copy of the request that the line may send back first. Bytes
// are judged one at a time: as long as they match the request they may be its echo, and the first
// difference makes them the reply. An empty Request switches this off. The result may be shorter
// than Length when the deadline passes or Complete ends the frame early.
int ModbusCollectReply(TIODevice& Device, const std::vector<uint8_t>& Request, uint8_t* Buffer,
                       int Length, int Interval, bool Ascii,
                       const std::function<bool(const uint8_t* Frame, int Count)>& Complete) {
    const size_t requestLength = Request.size(), length = static_cast<size_t>(std::max(Length, 0));
    // When request and reply have the same length, a correct reply can equal the request, as in
    // ModbusDiagnostic, so a copy is skipped only if the device is known to echo. With different
    // lengths, such as 8 and 9 bytes for an RTU read of two registers, a full copy can only be an
    // echo.
    bool echoPossible = requestLength > 0 && (Device.Echoes() || requestLength != length);
    bool echoSkipped = false;
    std::vector<uint8_t> frame, chunk(requestLength + length);
    frame.reserve(requestLength + length);
    bool copying = echoPossible; // the frame so far is the start of a copy of the request
    bool complete = false;
    auto take = [&](uint8_t b) {
        // A colon begins a frame wherever it comes, so a frame broken off before it is dropped and
        // the comparison with the request starts over.
        if (Ascii && b == ':') {
            frame.clear();
            copying = echoPossible;
        } else if (Ascii && frame.empty()) {
            return; // noise before a frame
        }
        frame.push_back(b);
        // A reply usually begins like its request. Request 01 04 00 and reply 01 04 04 part at the
        // third byte; the two bytes before it stay in the frame as the start of the reply.
        copying = copying && frame.size() <= requestLength && Request[frame.size() - 1] == b;
        // The whole request has come back. It is thrown away and the search for a copy ends, so
        // that a second identical frame would count as a reply.
        if (copying && frame.size() == requestLength) {
            frame.clear();
            echoPossible = copying = false;
            echoSkipped = true;
            return;
        }
        // Nothing is complete while it still matches the request; otherwise the start of a long
        // echo could be returned as a short reply.
        complete = !copying && (frame.size() >= length ||
                                (Complete && Complete(frame.data(), static_cast<int>(frame.size()))));
    };
    auto start = std::chrono::steady_clock::now();
    while (!complete &&
           std::chrono::steady_clock::now() - start < std::chrono::milliseconds(ReplyDeadline)) {
        // Never more than the reply or the copy can still take, so that what follows them (a
        // second reply) stays on the line for the drain before the next request.
        const size_t shorter = std::min(requestLength, length);
        // While the bytes match the request, the first reads stop at the shorter of the two
        // lengths. Writing 8 registers over RTU sends 25 bytes and expects 8: at most 8 are read
        // first, and only if they all match are the other 17 asked for.
        size_t room = !copying                ? length - frame.size()
                      : frame.size() < shorter ? shorter - frame.size()
                                               : requestLength - frame.size();
        int n = room > 0 ? Device.Read(chunk.data(), static_cast<int>(room)) : 0;
        // Stops at the byte that completes the frame; what is left of the chunk is not used.
        for (int i = 0; i < n && !complete; ++i)
            take(chunk[i]);
        if (!complete)
            Device.WaitForInput(WaitBefore(start, Interval));
    }
    Device.EndInputLine();
    // The echo is reported only when a complete reply followed it, not for a copy with nothing
    // behind it.
    if (complete && echoSkipped)
        Device.NoteEcho();
    // The frame can outgrow Length while it matches a longer request, and Buffer has room for
    // Length bytes only.
    const size_t count = std::min(frame.size(), length);
    std::copy(frame.begin(), frame.begin() + count, Buffer);
    return static_cast<int>(count);
}

// Reads and throws away input until the line has been silent for Quiet milliseconds, or just what
// is waiting when Quiet is 0.
void ModbusDiscardInput(TIODevice& Device, int Quiet) {
    using namespace std::chrono;
    // Takes the constant and not the thread's ReplyDeadline, so a short probe deadline does not
    // shorten the draining.
    auto deadline = steady_clock::now() + milliseconds(ModbusReplyDeadline);
    uint8_t buffer[256];
    for (;;) {
        // The time is checked only after a read that brought data, so a device that never stops
        // sending ends in an exception instead of an endless loop.
        while (Device.Read(buffer, sizeof buffer) > 0)
            if (steady_clock::now() >= deadline)
                throw Exception(
                    Format("Устройство непрерывно передает данные: линия не освободилась за %d мс",
                           ModbusReplyDeadline));
        // Input that arrives within the quiet time starts another round of draining.
        if (Quiet <= 0 || !Device.WaitForInput(Quiet))
            return;
    }
}

// One read decides. If nothing waits, the function returns without spending the quiet time, which
// matters in a scan of many silent addresses; otherwise the rest is drained until the line is
// quiet.
void ModbusDiscardStaleInput(TIODevice& Device, int Quiet) {
    uint8_t buffer[256];
    if (Device.Read(buffer, sizeof buffer) > 0)
        ModbusDiscardInput(Device, Quiet);
}

// Starts from FF FF and takes one table step per byte. The upper half of the result is the byte
// sent first, and FrameRTU and DecodeRTU both rely on this order.
uint16_t ModbusCRC(int Length, const uint8_t* Data) {
    uint8_t high = 0xFF, low = 0xFF;
    for (int i = 0; i < Length; ++i) {
        uint8_t index = high ^ Data[i];
        high = low ^ CRCHighTable[index];
        low = CRCLowTable[index];
    }
    return static_cast<uint16_t>(high << 8 | low);
}

namespace {

// For example 01 03 00 00 00 0A is followed by C5 CD.
std::vector<uint8_t> FrameRTU(const uint8_t* data, int length) {
    std::vector<uint8_t> frame(data, data + length);
    uint16_t crc = ModbusCRC(length, data);
    frame.push_back(crc >> 8);
    frame.push_back(crc & 0xFF);
    return frame;
}

// The check byte is computed from the raw bytes, not from their hex digits. A request of 6 bytes
// becomes 2 * 6 + 5 = 17 characters.
std::vector<uint8_t> FrameASCII(const uint8_t* data, int length) {
    std::vector<uint8_t> frame;
    frame.reserve(2 * length + 5);
    frame.push_back(':');
    auto put = [&](uint8_t b) {
        std::string digits = ByteToHex(b);
        frame.insert(frame.end(), digits.begin(), digits.end());
    };
    for (int i = 0; i < length; ++i)
        put(data[i]);
    put(LRC(data, length));
    frame.push_back('\r');
    frame.push_back('\n');
    return frame;
}

void CheckFrameLength(int frameLength) {
    if (frameLength > ModbusMaxFrame)
        throw Exception("Превышена длина ответа");
}

// Collects and decodes a reply whose payload should have `expected` bytes. The buffer is sized for
// exactly that frame, which also keeps the decoded payload within the `expected` bytes that `data`
// must hold.
int ReceiveSerialMode(TIODevice& device, const std::vector<uint8_t>& request, uint8_t* data,
                      bool& checkError, int expected, bool ascii) {
    int frameLength = ascii ? 2 * expected + 5 : expected + 2;
    CheckFrameLength(frameLength);
    std::vector<uint8_t> frame(frameLength);
    int count = ModbusCollectReply(
        device, request, frame.data(), frameLength, ModbusPollInterval, ascii,
        [ascii](const uint8_t* collected, int n) { return IsExceptionFrame(collected, n, ascii); });
    return ascii ? DecodeASCII(frame.data(), count, data, checkError)
                 : DecodeRTU(frame.data(), count, data, checkError);
}

// Fixes the mode, so that the signature fits the Receive member of the framing table.
int ReceiveRTU(TIODevice& device, const std::vector<uint8_t>& request, uint8_t* data,
               bool& checkError, int expected) {
    return ReceiveSerialMode(device, request, data, checkError, expected, false);
}

int ReceiveASCII(TIODevice& device, const std::vector<uint8_t>& request, uint8_t* data,
                 bool& checkError, int expected) {
    return ReceiveSerialMode(device, request, data, checkError, expected, true);
}

// A TCP gateway does not echo, and a frame of another transaction is dropped anyway.
int ReceiveTCP(TIODevice& device, const std::vector<uint8_t>&, uint8_t* data, bool&,
               int expected) {
    // The check flag is left alone, as this framing has no check bytes of its own;
    // ModbusReceiveReply has already cleared it.
    CheckFrameLength(MBAPPrefixSize + expected);
    return MBAPReceive(device, data, expected);
}

// The framing table: what the operations need of a framing, by TModbusMode.
struct TFramingOps {
    std::vector<uint8_t> (*Frame)(const uint8_t* data, int length);
    int (*Receive)(TIODevice& device, const std::vector<uint8_t>& request, uint8_t* data,
                   bool& checkError, int expected);
};

// The mode is the index, so the order must follow TModbusMode, and a new mode needs an entry here
// and a new bound in Ops.
const TFramingOps Framings[] = {
    {FrameRTU, ReceiveRTU},
    {FrameASCII, ReceiveASCII},
    {MBAPFrame, ReceiveTCP},
};

const TFramingOps& Ops(TModbusFraming framing) {
    SUITE_ASSERT(framing.Mode <= mmTCP);
    return Framings[framing.Mode];
}

} // namespace

std::vector<uint8_t> ModbusFrame(const uint8_t* Data, int Length, TModbusFraming Framing) {
    return Ops(Framing).Frame(Data, Length);
}

// Returns the frame as it went out; pass it to ModbusReceiveReply so that an echo can be skipped.
// The request is counted after the write, so one that throws is not counted.
std::vector<uint8_t> ModbusSendFrame(TIODevice& Device, const uint8_t* Data, int Length,
                                     TModbusFraming Framing) {
    std::vector<uint8_t> frame = ModbusFrame(Data, Length, Framing);
    Device.Write(frame.data(), static_cast<int>(frame.size()));
    if (TLineCounters* counters = Device.Counters())
        counters->Request();
    return frame;
}

// Without a request to compare with, an echo is not recognised and would be taken for the reply.
int ModbusReceiveFrame(TIODevice& Device, uint8_t* Data, bool& CheckError, int Expected,
                       TModbusFraming Framing) {
    return ModbusReceiveReply(Device, {}, Data, CheckError, Expected, Framing);
}

int ModbusReceiveReply(TIODevice& Device, const std::vector<uint8_t>& Request, uint8_t* Data,
                       bool& CheckError, int Expected, TModbusFraming Framing) {
    // Cleared here because the receivers leave the flag as it is when they find no frame.
    CheckError = false;
    int length = Ops(Framing).Receive(Device, Request, Data, CheckError, Expected);
    if (TLineCounters* counters = Device.Counters()) {
        // One exchange adds to one counter: a failed check comes first, then silence, then a
        // reply, marked as an exception when it has 3 bytes and the function's top bit set.
        if (CheckError)
            counters->CheckError();
        else if (length == 0)
            counters->Timeout();
        else
            counters->Reply(length == 3 && (Data[1] & 0x80) != 0);
    }
    return length;
}

// Reads the first two bytes of Reply, so the caller must have checked the length before. A wrong
// address is reported ahead of a wrong function.
std::string ModbusMismatchText(const uint8_t* Reply, uint8_t DeviceAddress, uint8_t Function,
                               const std::string& What) {
    if (Reply[0] != DeviceAddress)
        return Format("Получен ответ устройства %d вместо %d %s", Reply[0], DeviceAddress,
                      What.c_str());
    if (Reply[1] != Function)
        return Format("Получен ответ на функцию %d вместо %d %s", Reply[1], Function,
                      What.c_str());
    return "";
}

// What the reply of a read or a write says, judged in this order: nothing, a wrong size, a wrong
// check, another device's or function's reply; "" for a good one. What names the exchange.
static std::string JudgeReply(const TReply& reply, int expected, uint8_t deviceAddress, uint8_t function,
                       const std::string& what) {
    if (reply.Length == 0)
        return "Нет ответа от устройства " + what;
    // Tested before the check bytes because a reply cut short will usually fail those too, and its
    // size tells more.
    if (reply.Length != expected)
        return "Получен ответ неверного размера " + what;
    if (reply.CheckError)
        return "Ошибка CRC " + what;
    return ModbusMismatchText(reply.Data.data(), deviceAddress, function, what);
}

// Copies the registers to Data as they came, high byte first, and only after a good reply. Data
// needs room for 2 * Count bytes. The return value is the payload length, which includes the three
// bytes before the registers.
int ModbusReadBlock(TIODevice& Device, void* Data, uint8_t DeviceAddress, uint16_t Start, int Count,
                    uint8_t Function, TModbusFraming Framing) {
    SUITE_ASSERT(Count >= 1 && Count <= 255);
    const std::vector<uint8_t> request = ReadRequest(DeviceAddress, Function, Start, Count);
    // Address, function and byte count come before the registers: 16 registers make 35 bytes.
    const int expected = 2 * Count + 3;
    const std::string what = Format("при чтении блока (адрес %d, длина %d)", Start, Count);
    std::string fault;
    TReply reply;
    for (int attempt = 0; attempt < ModbusAttempts; ++attempt) {
        reply = Exchange(Device, request, expected, Framing, attempt > 0);
        // The device has understood and refused, so this is raised at once and not tried again.
        if (IsExceptionReply(reply, DeviceAddress, Function))
            throw Exception(Format("Ошибка %d при чтении MODBUS", reply.Data[2]));
        fault = JudgeReply(reply, expected, DeviceAddress, Function, what);
        // The reply's own byte count has to agree as well, 32 for 16 registers.
        if (fault.empty() && reply.Data[2] != 2 * Count)
            fault = "Получен ответ неверного размера " + what;
        if (fault.empty())
            break;
    }
    // The text is that of the last attempt; earlier faults are forgotten.
    if (!fault.empty())
        throw Exception(fault);
    std::memcpy(Data, reply.Data.data() + 3, 2 * Count);
    return expected;
}

// Reports an outcome where ModbusReadBlock would raise: a missing, damaged or foreign reply is
// maNone. Errors thrown by the device or by the draining still get through. Data is written only
// for maData.
TModbusAnswer ModbusReadOnce(TIODevice& Device, void* Data, uint8_t DeviceAddress, uint16_t Start,
                             int Count, uint8_t Function, TModbusFraming Framing) {
    SUITE_ASSERT(Count >= 1 && Count <= 255);
    const int expected = 2 * Count + 3;
    // The late reply of an earlier request to another address must not be taken for this one's:
    // what waits goes, with the rest of it, and a line that is quiet is not waited for.
    ModbusDiscardStaleInput(Device, ModbusPollInterval);
    const TReply reply = Exchange(Device, ReadRequest(DeviceAddress, Function, Start, Count),
                                  expected, Framing, false);
    // Comes before the length test below, which would turn a three-byte exception into maNone.
    if (IsExceptionReply(reply, DeviceAddress, Function))
        return maException;
    if (reply.Length != expected || reply.CheckError || reply.Data[0] != DeviceAddress ||
        reply.Data[1] != Function || reply.Data[2] != 2 * Count)
        return maNone;
    std::memcpy(Data, reply.Data.data() + 3, 2 * Count);
    return maData;
}

// Sends the 2 * Count bytes of Data unchanged, so they must already be in line order, high byte
// first. A lost or damaged reply leads to the same write being sent again, so the device may carry
// it out more than once.
int ModbusWriteBlock(TIODevice& Device, const void* Data, uint8_t DeviceAddress, uint16_t Start,
                     int Count, TModbusFraming Framing) {
    SUITE_ASSERT(Count >= 1 && Count <= 96);
    // Seven bytes go before the registers. With at most 96 registers the byte count is at most 192
    // and fits its single byte.
    std::vector<uint8_t> request{DeviceAddress,
                                 16,
                                 static_cast<uint8_t>(Start >> 8),
                                 static_cast<uint8_t>(Start & 0xFF),
                                 0,
                                 static_cast<uint8_t>(Count),
                                 static_cast<uint8_t>(2 * Count)};
    const uint8_t* bytes = static_cast<const uint8_t*>(Data);
    request.insert(request.end(), bytes, bytes + 2 * Count);
    const std::string what = Format("при записи блока (адрес %d, длина %d)", Start, Count);
    std::string fault;
    for (int attempt = 0; attempt < ModbusAttempts; ++attempt) {
        // A good answer is 6 bytes long: address, function, start and register count.
        const TReply reply = Exchange(Device, request, 6, Framing, attempt > 0);
        if (IsExceptionReply(reply, DeviceAddress, 16))
            throw Exception(Format("Ошибка %d при записи MODBUS", reply.Data[2]));
        fault = JudgeReply(reply, 6, DeviceAddress, 16, what);
        // Those 6 bytes must repeat the beginning of the request, which shows that the device took
        // the same start and count.
        if (fault.empty() && std::memcmp(reply.Data.data(), request.data(), 6) != 0)
            fault = "Неверный ответ CRC " + what;
        if (fault.empty())
            return 6;
    }
    throw Exception(fault);
}

// Sends one request, never repeated, and accepts only a reply that equals it. An exception reply
// has 3 bytes and is therefore raised as one of the wrong size.
void ModbusDiagnostic(TIODevice& Device, uint8_t DeviceAddress, uint8_t Function,
                      uint16_t Subfunction, uint16_t Value, TModbusFraming Framing) {
    std::vector<uint8_t> request{DeviceAddress,
                                 Function,
                                 static_cast<uint8_t>(Subfunction >> 8),
                                 static_cast<uint8_t>(Subfunction & 0xFF),
                                 static_cast<uint8_t>(Value >> 8),
                                 static_cast<uint8_t>(Value & 0xFF)};
    const TReply reply = Exchange(Device, request, 6, Framing, false);
    const std::string what =
        Format("на функцию диагностики (функция %d, подфункция %d)", Function, Subfunction);
    if (reply.Length == 0)
        throw Exception("Нет ответа от устройства " + what);
    if (reply.Length != 6)
        throw Exception("Получен ответ неверного размера " + what);
    if (reply.CheckError)
        throw Exception("Ошибка CRC в ответе " + what);
    std::string mismatch = ModbusMismatchText(reply.Data.data(), DeviceAddress, Function, what);
    if (!mismatch.empty())
        throw Exception(mismatch);
    // Address and function have been compared above, so a difference here lies in the subfunction
    // or the value.
    if (std::memcmp(reply.Data.data(), request.data(), 6) != 0)
        throw Exception("Неверный ответ " + what);
}

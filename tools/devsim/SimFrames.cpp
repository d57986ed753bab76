/*
 * Computes the check sums, builds RTU and ASCII reply frames, and finds the request at the start
 * of a receive buffer without being told which protocol the sender uses. SimScanFrame picks the
 * path: a colon may open an ASCII or an RTU frame, eight bytes that fit FT1.2 are taken as that,
 * and the rest is tried as RTU. A scan keeps no state between calls, so the caller gathers bytes,
 * scans again and removes the length reported.
 */
#include "tools/devsim/SimFrames.h"

#include <cstdio>

uint16_t SimCRC16(const uint8_t* data, size_t length) {
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}

uint8_t SimLRC(const uint8_t* data, size_t length) {
    uint8_t sum = 0;
    for (size_t i = 0; i < length; ++i)
        sum += data[i];
    // The negated sum makes payload and LRC add up to zero modulo 256: 01 03 sums to 04, so the
    // LRC is FC.
    return static_cast<uint8_t>(-sum);
}

uint8_t SimFT12Sum(const uint8_t* data, size_t length) {
    uint8_t sum = 0;
    for (size_t i = 0; i < length; ++i)
        sum += data[i];
    return sum;
}

std::string SimHexDump(const TBytes& bytes) {
    std::string text;
    char digits[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(digits, sizeof digits, i ? " %02X" : "%02X", bytes[i]);
        text += digits;
    }
    return text;
}

TBytes SimFrameRTU(const TBytes& payload) {
    TBytes frame = payload;
    uint16_t crc = SimCRC16(payload.data(), payload.size());
    frame.push_back(crc & 0xFF);
    frame.push_back(crc >> 8);
    return frame;
}

TBytes SimFrameASCII(const TBytes& payload, bool lowerCase) {
    const char* digits = lowerCase ? "0123456789abcdef" : "0123456789ABCDEF";
    TBytes frame{':'};
    auto put = [&](uint8_t b) {
        frame.push_back(digits[b >> 4]);
        frame.push_back(digits[b & 15]);
    };
    for (uint8_t b : payload)
        put(b);
    put(SimLRC(payload.data(), payload.size()));
    frame.push_back('\r');
    frame.push_back('\n');
    return frame;
}

static int HexDigit(uint8_t c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

static TSimScan ScanASCII(const TBytes& buffer) {
    TSimScan scan;
    scan.Kind = sfASCII;
    size_t end = 1;
    while (end < buffer.size() && buffer[end] != '\n')
        ++end;
    // No line end yet, so the frame is incomplete; past 1024 bytes the wait is given up and the
    // whole buffer is to be dropped.
    if (end == buffer.size()) {
        if (buffer.size() > 1024) {
            scan.State = TSimScan::Garbage;
            scan.Length = buffer.size();
        }
        return scan;
    }
    scan.State = TSimScan::Frame;
    scan.Length = end + 1;
    size_t digits = end - 1; // characters between ':' and '\n'
    // Seven is three pairs (address, function, LRC) and the CR: ":0103FC" with CR LF has end 8 and
    // digits 7. A malformed line still counts as a frame, with CheckOk false, so the caller
    // removes it without an answer.
    if (digits < 7 || buffer[end - 1] != '\r' || (digits - 1) % 2 != 0)
        return scan;
    TBytes bytes;
    for (size_t i = 1; i + 1 < end - 1; i += 2) {
        int high = HexDigit(buffer[i]), low = HexDigit(buffer[i + 1]);
        if (high < 0 || low < 0)
            return scan;
        bytes.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    uint8_t lrc = bytes.back();
    bytes.pop_back();
    scan.CheckOk = SimLRC(bytes.data(), bytes.size()) == lrc;
    scan.Payload = std::move(bytes);
    return scan;
}

static bool IsFT12(const TBytes& buffer) {
    return buffer.size() >= 8 && buffer[0] == 0x10 && buffer[7] == 0x16 &&
           SimFT12Sum(&buffer[1], 5) == buffer[6];
}

static bool RTUCheckOk(const TBytes& buffer, size_t length) {
    uint16_t crc = SimCRC16(buffer.data(), length - 2);
    return buffer[length - 2] == (crc & 0xFF) && buffer[length - 1] == (crc >> 8);
}

// Length of an RTU request frame as its function tells it; 0 when more bytes are needed to
// tell, -1 when the function does not tell it.
static long RTURequestLength(const TBytes& b) {
    if (b.size() < 2)
        return 0;
    switch (b[1]) {
    case 3:
    case 4:
        return 8;
    case 8: // its data may be any even number of bytes: the check bytes end the frame
        return b.size() >= 8 && b.size() % 2 == 0 && RTUCheckOk(b, b.size())
                   ? static_cast<long>(b.size())
                   : 0;
    // Byte 6 is the count of data bytes; seven bytes go before the data and two CRC bytes after
    // it, so two registers (4 bytes) make 13.
    case 16:
        return b.size() < 7 ? 0 : 9 + b[6];
    case 20:
        return 12;
    // Ten bytes stand before the data, whose length in words is read from byte 9: four words make
    // 12 + 8 = 20.
    case 21:
        return b.size() < 10 ? 0 : 12 + 2 * b[9];
    default:
        return -1;
    }
}

static TSimScan ScanRTU(const TBytes& buffer, bool silence) {
    TSimScan scan;
    long length = RTURequestLength(buffer);
    if (length < 0 || (length > 0 && static_cast<size_t>(length) > buffer.size())) {
        if (!silence)
            return scan;
        length = static_cast<long>(buffer.size()); // the gap ends the frame
    } else if (length == 0) {
        if (!silence)
            return scan;
        length = static_cast<long>(buffer.size());
    }
    scan.State = TSimScan::Frame;
    scan.Kind = sfRTU;
    scan.Length = static_cast<size_t>(length);
    // Fewer than four bytes cannot hold address, function and CRC; such a rest is reported with
    // CheckOk false and no payload, just to be removed.
    if (length >= 4) {
        scan.CheckOk = RTUCheckOk(buffer, static_cast<size_t>(length));
        scan.Payload.assign(buffer.begin(), buffer.begin() + length - 2);
    }
    return scan;
}

// ":" starts an ASCII frame, and also an RTU request to address 58. An ASCII frame's second
// character is a hexadecimal digit, which no RTU function code here is; an RTU request is told
// by its length and CRC.
static TSimScan ScanColon(const TBytes& buffer, bool silence) {
    long length = RTURequestLength(buffer);
    if (length < 0)
        return ScanASCII(buffer);
    bool complete = length > 0 && static_cast<size_t>(length) <= buffer.size();
    if (complete && RTUCheckOk(buffer, static_cast<size_t>(length)))
        return ScanRTU(buffer, silence);
    if (!complete && !silence)
        return TSimScan(); // more bytes will tell
    TSimScan ascii = ScanASCII(buffer);
    // Here the CRC did not fit or the gap came first. After a gap, a start that is no finished
    // ASCII line either goes to ScanRTU, so it leaves the buffer instead of waiting for more.
    return ascii.State != TSimScan::Incomplete || !silence ? ascii : ScanRTU(buffer, silence);
}

TSimScan SimScanFrame(const TBytes& buffer, bool silence) {
    TSimScan scan;
    if (buffer.empty())
        return scan;
    if (buffer[0] == ':')
        return ScanColon(buffer, silence);
    // Tested ahead of RTU because 10h is also RTU address 16. A shorter piece goes on to ScanRTU,
    // where no known request is under eight bytes, so it waits until the rest comes or the line
    // falls quiet.
    if (IsFT12(buffer)) {
        scan.State = TSimScan::Frame;
        scan.Kind = sfFT12;
        scan.Length = 8;
        scan.CheckOk = true;
        scan.Payload.assign(buffer.begin() + 1, buffer.begin() + 6);
        return scan;
    }
    return ScanRTU(buffer, silence);
}

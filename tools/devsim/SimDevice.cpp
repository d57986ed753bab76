/*
 * Answers Modbus and FT1.2 requests the way a measuring transducer would, from simulated
 * three-phase values. Requests and replies run from the address byte to the last data byte, with
 * no checksum, so framing belongs to the caller. Values are computed from elapsed time, packed
 * into a 92-byte record and either sent live or frozen as a "cut" that stays the same until the
 * next trigger. Both protocols share the holding registers, the cut and the settings, so a trigger
 * or register write through one is visible through the other. An empty reply means that the device
 * stays silent.
 */
#include "tools/devsim/SimDevice.h"

#include "tools/devsim/SimHexFile.h"

#include <cmath>
#include <cstring>

namespace {

// These are the standard Modbus exception numbers and go out unchanged as the last byte of an
// exception reply.
enum { exIllegalFunction = 1, exIllegalAddress = 2, exIllegalValue = 3 };

// The function code comes back with its top bit set: a read of function 3 at address 1 refused for
// its address gives 01 83 02. The request must have at least two bytes.
TBytes ExceptionReply(const TBytes& request, int code) {
    return {request[0], static_cast<uint8_t>(request[1] | 0x80), static_cast<uint8_t>(code)};
}

// Modbus order, high byte first: 12 34 gives 0x1234. Both bytes must exist, so callers check the
// request's size beforehand.
int Word(const TBytes& b, size_t at) {
    return b[at] << 8 | b[at + 1];
}

// FT1.2 request codes of the measured quantities, by quantity index: command character and
// parameter (the code of the second character, 0 for "F").
const char* const FT12Codes[22] = {"P_", "Pa", "Pb", "Pc", "Q_", "Qa", "Qb", "Qc",
                                   "Ua", "Ub", "Uc", "UA", "UB", "UC", "Ia", "Ib",
                                   "Ic", "F",  "S_", "Sa", "Sb", "Sc"};

// An upper-case command asks for the live value and a lower-case one for the cut: "Pa" and "pa"
// both give index 1, the second with cut set. The parameter must match exactly, as "Ua" is a phase
// voltage and "UA" a line voltage. With no match the result is -1 and cut is left alone.
int FT12Quantity(uint8_t command, uint8_t parameter, bool& cut) {
    for (int i = 0; i < 22; ++i) {
        uint8_t c = FT12Codes[i][0];
        uint8_t p = FT12Codes[i][1];
        if (p != parameter)
            continue;
        if (c == command || c + 32 == command) {
            cut = c != command;
            return i;
        }
    }
    return -1;
}

// A value as mantissa (unsigned 16 bits) times two to the exponent (signed 8 bits).
void PutMantissa(float value, uint8_t* to) {
    // Zero, negative, infinite and NaN values keep these defaults and are sent as three zero
    // bytes.
    uint16_t mantissa = 0;
    int exponent = 0;
    if (std::isfinite(value) && value > 0) {
        int e;
        // frexp gives a fraction from 0.5 up to 1, so the mantissa uses all 16 bits. For 100, f is
        // 0.78125 and e is 7, hence m = 51200 and exponent -9, sent as 00 C8 F7.
        double f = std::frexp(value, &e);
        long m = std::lround(f * 65536.0);
        // Rounding can reach 65536, which does not fit 16 bits; half of it with the exponent one
        // higher is the same number.
        if (m > 65535) {
            m = 32768;
            ++e;
        }
        mantissa = static_cast<uint16_t>(m);
        exponent = e - 16;
    }
    to[0] = mantissa & 0xFF;
    to[1] = mantissa >> 8;
    to[2] = static_cast<uint8_t>(static_cast<int8_t>(exponent));
}

} // namespace

// Stores the float in the machine's own byte order. On a little-endian machine 100.0 becomes 00 00
// C8 42, which a Modbus master reads as registers 0x0000 and 0xC842.
void SimPutFloat(uint8_t* to, float value) {
    std::memcpy(to, &value, 4);
}

float SimGetFloat(const uint8_t* from) {
    float value;
    std::memcpy(&value, from, 4);
    return value;
}

// Offsets here are in bytes, two per register: the ratios fill registers 4 to 7 and the user data
// starts at register 32, cut off after 32 bytes.
TSimDevice::TSimDevice(const TSimSettings& settings) : FSettings(settings) {
    SimPutFloat(&FHolding[8], settings.VoltageRatio);
    SimPutFloat(&FHolding[12], settings.CurrentRatio);
    std::memcpy(&FHolding[64], settings.UserData.data(),
                std::min<size_t>(32, settings.UserData.size()));
    // Gives the cut registers a complete record even when they are read before the first trigger.
    TakeCut(0);
}

// An empty string means success. The flag lets ToDisplayOrder use the caption bytes in memory, so
// after a failed load the values keep their natural order.
std::string TSimDevice::LoadHex(const std::string& path) {
    std::string error = SimLoadHex(path, Memory);
    FCaptionsLoaded = error.empty();
    return error;
}

// The index order here is shared with FT12Codes and Designations, so the three must change
// together. In steady mode the values are constant: 230 V and 5 A give 1150 VA per phase, about
// 1035 W at the power factor of 0.9, and line voltages of about 398 V.
std::array<float, 22> TSimDevice::Values() const {
    double t = FSettings.Steady ? 0 : std::chrono::duration<double>(TClock::now() - FStart).count();
    double swing = FSettings.Steady ? 0 : 1;
    const double phi = 0.451; // load angle, power factor 0.9
    double u[3], i[3];
    for (int k = 0; k < 3; ++k) {
        u[k] = 230.0 + swing * 1.5 * std::sin(0.5 * t + 2.1 * k);
        i[k] = 5.0 + swing * 0.2 * std::sin(0.7 * t + 1.3 * k);
    }
    std::array<float, 22> v{};
    double pSum = 0, qSum = 0, sSum = 0;
    for (int k = 0; k < 3; ++k) {
        double s = u[k] * i[k];
        v[1 + k] = static_cast<float>(s * std::cos(phi));
        v[5 + k] = static_cast<float>(s * std::sin(phi));
        v[19 + k] = static_cast<float>(s);
        v[8 + k] = static_cast<float>(u[k]);
        v[14 + k] = static_cast<float>(i[k]);
        pSum += s * std::cos(phi);
        qSum += s * std::sin(phi);
        sSum += s;
    }
    v[0] = static_cast<float>(pSum);
    v[4] = static_cast<float>(qSum);
    v[18] = static_cast<float>(sSum);
    // Phases 120 degrees apart: |Ux - Uy| = sqrt(Ux^2 + Uy^2 + Ux Uy).
    auto line = [&](int x, int y) {
        return static_cast<float>(std::sqrt(u[x] * u[x] + u[y] * u[y] + u[x] * u[y]));
    };
    v[11] = line(0, 1);
    v[12] = line(0, 2);
    v[13] = line(1, 2);
    v[17] = static_cast<float>(50.0 + swing * 0.05 * std::sin(0.3 * t));
    // The three-wire modifications measure no phase voltages and no phase powers.
    if (FSettings.Modification == 3 || FSettings.Modification == 4) {
        // Totals, line voltages, currents and frequency stay valid; the other twelve quantities
        // become NaN.
        for (int k : {1, 2, 3, 5, 6, 7, 8, 9, 10, 19, 20, 21})
            v[k] = std::nanf("");
    }
    // Applied last, so a fixed value also replaces a NaN set above. Totals are not worked out
    // again from it, and the index must be below 22.
    for (const auto& [quantity, value] : FSettings.FixedValues)
        v[quantity] = value;
    return v;
}

// Case matters, and an unknown name gives -1. Line voltages are called Uab, Uac and Ubc here,
// unlike the two-character FT1.2 codes at the same indexes.
int TSimDevice::QuantityIndex(const std::string& designation) {
    static const char* const Designations[22] = {"P_", "Pa", "Pb", "Pc",  "Q_",  "Qa",  "Qb", "Qc",
                                                 "Ua", "Ub", "Uc", "Uab", "Uac", "Ubc", "Ia", "Ib",
                                                 "Ic", "F",  "S_", "Sa",  "Sb",  "Sc"};
    for (int i = 0; i < 22; ++i)
        if (designation == Designations[i])
            return i;
    return -1;
}

// Needs room for 92 bytes: two of state with the high byte first, a zero, the modification in the
// upper four bits (3 gives 0x30), then 22 floats of 4 bytes.
void TSimDevice::FillRecord(uint8_t* record) const {
    record[0] = FSettings.State >> 8;
    record[1] = FSettings.State & 0xFF;
    record[2] = 0;
    record[3] = static_cast<uint8_t>(FSettings.Modification << 4);
    auto values = Values();
    for (int k = 0; k < 22; ++k)
        SimPutFloat(record + 4 + 4 * k, values[k]);
}

void TSimDevice::ToDisplayOrder(uint8_t* record) const {
    if (!FCaptionsLoaded)
        return;
    // The rows are rewritten from a copy, because writing one row in place could destroy a value
    // that a later row needs.
    uint8_t values[88];
    std::memcpy(values, record + 4, sizeof values);
    for (int row = 0; row < 22; ++row) {
        // Each display row names the quantity it shows: 17 in the first caption byte puts the
        // frequency in the first row. Memory is consulted on each read, so a record write to the
        // captions takes effect at once.
        uint8_t quantity = Memory[FSettings.CaptionsAddress + row];
        if (quantity < 22)
            std::memcpy(record + 4 + 4 * row, values + 4 * quantity, 4);
        else
            SimPutFloat(record + 4 + 4 * row, std::nanf(""));
    }
}

// Freezes a record in natural order, then puts the cut number over the zero and modification
// bytes: number 0x0102 is stored as 02 01.
void TSimDevice::TakeCut(uint16_t number) {
    FillRecord(FCut.data());
    FCut[2] = number & 0xFF; // the cut number travels low byte first
    FCut[3] = number >> 8;
}

// Samples a 50 Hz sine centred on 32768, from 12768 to 52768, with channels a third of a period
// apart; channel 6 stays at the centre. The channel must not be negative here, which ReadInput
// checks.
uint16_t TSimDevice::AdcSample() const {
    double t = std::chrono::duration<double>(TClock::now() - FStart).count();
    double phase = 2.0943951 * (FAdcChannel % 3);
    double amplitude = FAdcChannel == 6 ? 0 : 20000;
    return static_cast<uint16_t>(32768 + amplitude * std::sin(2 * M_PI * 50 * t + phase));
}

bool TSimDevice::ReadInput(int start, int count, TBytes& data) {
    uint8_t record[92];
    int end = start + count;
    // Both ranges give the live record of 46 registers, which is 92 bytes. From 0 the values
    // follow the display captions, from 200 they keep their natural order.
    if ((start >= 0 && end <= 46) || (start >= 200 && end <= 246)) {
        FillRecord(record);
        int base = start >= 200 ? 200 : 0;
        if (base == 0)
            ToDisplayOrder(record);
        data.assign(record + 2 * (start - base), record + 2 * (end - base));
        return true;
    }
    if (start >= 100 && end <= 145) {
        // Works on a copy, so the stored cut keeps its natural order for FT1.2 requests, which
        // look values up by quantity index.
        std::memcpy(record, FCut.data(), sizeof record);
        ToDisplayOrder(record);
        // The base is 99, not 100, so register 100 is the cut number at byte 2 and the state word
        // is left out.
        data.assign(record + 2 * (start - 99), record + 2 * (end - 99));
        return true;
    }
    // Register 99 is the converter sample and can be read only by itself; a read running from 99
    // into the cut is refused. With no channel chosen it gives 0.
    if (start == 99 && count == 1) {
        uint16_t sample = FAdcChannel >= 0 ? AdcSample() : 0;
        data = {static_cast<uint8_t>(sample >> 8), static_cast<uint8_t>(sample & 0xFF)};
        return true;
    }
    return false;
}

bool TSimDevice::ReadHolding(int start, int count, TBytes& data) const {
    if (start + count > static_cast<int>(FHolding.size() / 2))
        return false;
    data.assign(FHolding.begin() + 2 * start, FHolding.begin() + 2 * (start + count));
    return true;
}

bool TSimDevice::WriteHolding(int start, int count, const uint8_t* data) {
    if (start + count > static_cast<int>(FHolding.size() / 2))
        return false;
    std::memcpy(&FHolding[2 * start], data, 2 * count);
    // The test is on the first register written, so a longer write from 0 triggers too and one
    // from 1 does not. Data 05 00 takes cut number 5.
    if (start == 0) // the cut trigger: the counter, low byte first
        TakeCut(static_cast<uint16_t>(data[0] | data[1] << 8));
    return true;
}

TBytes TSimDevice::ServeDiagnostic(const TBytes& request) {
    int subfunction = Word(request, 2);
    int value = Word(request, 4);
    if (subfunction != 0 && subfunction != 2)
        return ExceptionReply(request, exIllegalFunction);
    // 0x8001 selects converter channel 1, a value from 0 to 6 switches sampling off, and others
    // such as 7 are refused with the channel unchanged.
    if (subfunction == 2) {
        if (value >= 0x8000 && value <= 0x8006)
            FAdcChannel = value - 0x8000;
        else if (value <= 6)
            FAdcChannel = -1;
        else
            return ExceptionReply(request, exIllegalValue);
    }
    return request;
}

TBytes TSimDevice::ServeReadRecord(const TBytes& request) {
    if (request.size() != 10)
        return ExceptionReply(request, exIllegalValue);
    // The address counts bytes while the length counts 16-bit words: 2 words from address 3 are
    // bytes 3 to 6. A read may end exactly at 65536.
    int file = Word(request, 4), address = Word(request, 6), words = Word(request, 8);
    if (request[3] != 6 || file != 0x8000 || address + 2 * words > 65536)
        return ExceptionReply(request, exIllegalAddress);
    // For 2 words the length bytes are 6 and 5: the inner one counts the type byte and the four
    // data bytes, and the outer one also counts the inner length byte.
    TBytes reply{request[0], 0x14, static_cast<uint8_t>(2 * words + 2),
                 static_cast<uint8_t>(2 * words + 1), 6};
    reply.insert(reply.end(), Memory.begin() + address, Memory.begin() + address + 2 * words);
    return reply;
}

TBytes TSimDevice::ServeWriteRecord(const TBytes& request) {
    if (request.size() < 10 || request[3] != 6)
        return ExceptionReply(request, exIllegalValue);
    int file = Word(request, 4), address = Word(request, 6), words = Word(request, 8);
    // The stated length must match the data that came, so the copy below cannot read past the
    // request.
    if (request.size() != 10 + 2 * static_cast<size_t>(words))
        return ExceptionReply(request, exIllegalValue);
    if (file != 0x8000 || address + 2 * words > 65536)
        return ExceptionReply(request, exIllegalAddress);
    std::memcpy(&Memory[address], &request[10], 2 * words);
    return request;
}

TBytes TSimDevice::ServeModbus(const TBytes& request) {
    if (request.size() < 2)
        return {};
    uint8_t function = request[1];
    switch (function) {
    case 3:
    case 4: {
        if (request.size() != 6)
            return ExceptionReply(request, exIllegalValue);
        int start = Word(request, 2), count = Word(request, 4);
        if (count < 1 || count > 125)
            return ExceptionReply(request, exIllegalValue);
        TBytes data;
        bool ok = function == 3 ? ReadHolding(start, count, data) : ReadInput(start, count, data);
        if (!ok)
            return ExceptionReply(request, exIllegalAddress);
        TBytes reply{request[0], function, static_cast<uint8_t>(2 * count)};
        reply.insert(reply.end(), data.begin(), data.end());
        return reply;
    }
    case 16: {
        // A request too short for these fields gives zeros, so Word does not read past its end;
        // the size check that follows then refuses it.
        int start = request.size() >= 7 ? Word(request, 2) : 0;
        int count = request.size() >= 7 ? Word(request, 4) : 0;
        if (request.size() < 7 || count < 1 || count > 123 || request[6] != 2 * count ||
            request.size() != 7 + 2 * static_cast<size_t>(count))
            return ExceptionReply(request, exIllegalValue);
        if (!WriteHolding(start, count, &request[7]))
            return ExceptionReply(request, exIllegalAddress);
        // A successful write is confirmed with its address, function, start and count, without the
        // data.
        return TBytes(request.begin(), request.begin() + 6);
    }
    case 8:
        // Return query data echoes any even number of data bytes; the others take one word.
        if (request.size() >= 6 && request.size() % 2 == 0 && Word(request, 2) == 0)
            return request;
        if (request.size() != 6)
            return ExceptionReply(request, exIllegalValue);
        return ServeDiagnostic(request);
    case 20:
        return ServeReadRecord(request);
    case 21:
        return ServeWriteRecord(request);
    default:
        return ExceptionReply(request, exIllegalFunction);
    }
}

TBytes TSimDevice::ServeFT12(const TBytes& request) {
    uint8_t address = request[0], code = request[1];
    // FT1.2 sends the argument low byte first, unlike the Modbus words. At least four request
    // bytes must be present.
    int argument = request[2] | request[3] << 8;
    uint8_t record[92];
    FillRecord(record);
    TBytes reply{address, code, record[0], record[1], 0, 0, 0};
    bool cut = false;
    int quantity = FT12Quantity(code, static_cast<uint8_t>(argument), cut);
    // The look-up saw only the low byte of the argument, so a larger one must not pass as a
    // quantity.
    if (argument < 256 && quantity >= 0) {
        PutMantissa(SimGetFloat((cut ? FCut.data() : record) + 4 + 4 * quantity), &reply[4]);
        // For a cut value the two state bytes carry the cut number instead, telling the master
        // which cut the value belongs to.
        if (cut) {
            reply[2] = FCut[2];
            reply[3] = FCut[3];
        }
    } else if (code == 145 || code == 146) {
        // Reads the ratios from the holding registers, so a value written over Modbus is the one
        // returned here.
        PutMantissa(SimGetFloat(&FHolding[code == 145 ? 8 : 12]), &reply[4]);
    } else if (code == 158 && argument < 32) {
        // Returns one user data byte per request, so all 32 take arguments 0 to 31; the
        // modification byte comes along in the last place.
        reply[4] = FHolding[64 + argument];
        reply[6] = record[3];
    } else if (code == 119) {
        // The number is limited to the argument's low byte here, while the Modbus trigger takes
        // all 16 bits.
        TakeCut(static_cast<uint16_t>(argument & 0xFF));
        reply[2] = FCut[2];
        reply[3] = FCut[3];
    } else {
        return {};
    }
    return reply;
}

/*
 * Turns operations on the device into Modbus requests, deriving the register from a channel or
 * index and passing on the target's address and framing. Errors of the requests are not caught
 * here and reach the caller. Typed numbers are sorted by ReadSingleText, whose refusals become
 * false in TextToSingle and exceptions in TypedSingle.
 */
#include "plugin/DeviceRegisters.h"

#include "Shared/Protocols/Modbus.h"
#include "Shared/Units/TextLocale.h"

#include <cmath>
#include <cstring>

namespace {

const int FloatRegisters = 2;

// Copies the bytes in the host's own order, so the least significant byte goes first only on a
// little-endian machine. ReadRatio relies on the same.
void WriteFloat(const TRegisterTarget& target, uint16_t start, float value) {
    uint8_t bytes[4];
    std::memcpy(bytes, &value, sizeof bytes);
    ModbusWriteBlock(target.Device, bytes, target.Address, start, FloatRegisters, target.Framing);
}

} // namespace

void WriteCalibration(const TRegisterTarget& target, int channel, float reference) {
    SUITE_ASSERT(channel >= 0 && channel < CalibrationChannels);
    // Two registers per channel: channel 6 is written from 8 + 12 = 20.
    WriteFloat(target, static_cast<uint16_t>(CalibrationRegister + 2 * channel), reference);
}

float ReadRatio(const TRegisterTarget& target, int index) {
    SUITE_ASSERT(index == 0 || index == 1);
    uint8_t bytes[4];
    ModbusReadBlock(target.Device, bytes, target.Address,
                    static_cast<uint16_t>(RatioRegister + 2 * index), FloatRegisters, fnReadHolding,
                    target.Framing);
    float value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

void WriteRatio(const TRegisterTarget& target, int index, float value) {
    SUITE_ASSERT(index == 0 || index == 1);
    WriteFloat(target, static_cast<uint16_t>(RatioRegister + 2 * index), value);
}

void SwitchADCCapture(const TRegisterTarget& target, int channel, bool on) {
    SUITE_ASSERT(channel >= 0 && channel < ADCChannels);
    // Channel 3 gives 8003h for on and 0003h for off; channels up to 6 never reach the flag's bit.
    uint16_t value = static_cast<uint16_t>(channel | (on ? CaptureOnFlag : 0));
    ModbusDiagnostic(target.Device, target.Address, DiagnosticFunction, CaptureSubfunction, value,
                     target.Framing);
}

void ReadMeasurements(const TRegisterTarget& target, TMeasurementRecord& record, uint16_t start) {
    // The offset is in bytes and the count in registers: with start 200, offset 4 reads from
    // register 202.
    auto read = [&](int offset, int count) {
        ModbusReadBlock(target.Device, record.data() + offset, target.Address,
                        static_cast<uint16_t>(start + offset / 2), count, fnReadInput,
                        target.Framing);
    };
    if (!target.Framing.Ascii()) {
        read(0, MeasurementRecordSize / 2);
        return;
    }
    // The parts cover 2 + 22 + 22 = 46 registers, at bytes 0, 4 and 48. Each block of 22 registers
    // holds 11 whole floats, so no value is split between requests.
    read(0, 2);
    read(4, QuantityCount);
    read(4 + 2 * QuantityCount, QuantityCount);
}

void ReadUserData(const TRegisterTarget& target, TMeasurementData& data) {
    // Cleared before the request, because an exception leaves no later chance to do it.
    data.UserData[0] = 0;
    ModbusReadBlock(target.Device, data.UserData.data(), target.Address, UserDataRegister,
                    UserDataRegisters, fnReadHolding, target.Framing);
}

void WriteUserData(const TRegisterTarget& target, const TUserData& userData) {
    ModbusWriteBlock(target.Device, userData.data(), target.Address, UserDataRegister,
                     UserDataRegisters, target.Framing);
}

uint16_t ReadADCSample(const TRegisterTarget& target) {
    uint8_t bytes[2];
    ModbusReadBlock(target.Device, bytes, target.Address, ADCSampleRegister, 1, fnReadInput,
                    target.Framing);
    // Bytes 01h and 2Ch give 300.
    return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

bool TextToSingle(const std::string& text, float& value) {
    return ReadSingleText(text, value) == stSingle;
}

// Sets `value` only for stSingle. The upper limit lies halfway between the largest single and
// 2^128; a tie there rounds to infinity, so the limit itself is refused.
TSingleText ReadSingleText(const std::string& text, float& value) {
    double number;
    if (!TryStrToFloatPointOrComma(text, number))
        return stNoNumber;
    // Beyond the largest single, a number rounds to it up to half a unit in the last place.
    if (std::fabs(number) >= 0x1.ffffffp127)
        return stTooLarge;
    float single = static_cast<float>(number);
    // 1e-50 would become 0 and is refused, while a typed 0 passes.
    if (single == 0 && number != 0)
        return stTooSmall;
    value = single;
    return stSingle;
}

float TypedSingle(const std::string& text, const char* noNumberText) {
    float value = 0;
    // Every outcome but stSingle throws, so the initial 0 is never returned in place of a refused
    // text.
    switch (ReadSingleText(text, value)) {
    case stNoNumber:
        throw Exception(noNumberText);
    case stTooSmall:
        throw Exception(Format("Значение \"%s\" слишком мало по модулю: устройство получило бы 0",
                               text.c_str()));
    case stTooLarge:
        throw Exception(
            Format("Значение \"%s\" слишком велико по модулю: устройство получило бы бесконечность",
                   text.c_str()));
    case stSingle:
        break;
    }
    return value;
}

std::string SingleToText(float value) {
    return SingleToStr(value, FormatSettings().DecimalSeparator);
}

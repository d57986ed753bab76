#pragma once

// The transducer's register map and the Modbus requests on it: the measurement record, the
// transformation coefficients, the user data, the cuts, calibration and the ADC capture. A 32-bit
// float occupies two registers and travels as the four bytes of its memory order (least
// significant first), unswapped.

#include "Shared/Protocols/Modbus.h"
#include "io/IODevice.h"
#include "plugin/TAVRShared.h"

#include <array>
#include <cstdint>
#include <string>

// The Modbus target of the requests: a device with its address and frame mode.
struct TRegisterTarget {
    TIODevice& Device;
    uint8_t Address;
    TModbusFraming Framing;
};

enum : uint8_t { fnReadHolding = 3, fnReadInput = 4 };

// Input registers 0 to 45: the measurement record. The device mirrors it at 200 to 245.
constexpr uint16_t MeasurementRegister = 0;
constexpr uint16_t MeasurementMirrorRegister = 200;
// Holding register 0: writing a number there makes the device take that cut; input registers
// 100 to 145 hold the latest cut, read into the record from byte 2 on.
constexpr uint16_t CutTriggerRegister = 0;
constexpr uint16_t CutFirstRegister = 100;
// Holding registers 4 + 2 x index: index 0 the voltage ratio Кн, 1 the current ratio Кт.
constexpr uint16_t RatioRegister = 4;
// Holding registers 32 to 47: the 32 bytes of user data.
constexpr uint16_t UserDataRegister = 32;
constexpr int UserDataRegisters = UserDataSize / 2;
// Holding registers 8 + 2 x channel: the reference of channel 0 to 6 (F, Ua, Ub, Uc, Ia, Ib,
// Ic); writing it starts the device's calibration of that channel.
constexpr uint16_t CalibrationRegister = 8;
// Input register 99: the current raw sample while the capture mode is on, high byte first.
constexpr uint16_t ADCSampleRegister = 99;
// The diagnostic request that switches the capture mode: 8000h + channel on, the channel off.
constexpr uint8_t DiagnosticFunction = 8;
constexpr uint16_t CaptureSubfunction = 2;
constexpr uint16_t CaptureOnFlag = 0x8000;

constexpr int CalibrationChannels = 7;
constexpr int ADCChannels = 7;
// The channels' captions, in the order of their numbers in the requests above.
inline constexpr std::array<const char*, CalibrationChannels> CalibrationChannelNames{
    "Частота F", "Напряжение Ua", "Напряжение Ub", "Напряжение Uc", "Ток Ia", "Ток Ib", "Ток Ic"};
inline constexpr std::array<const char*, ADCChannels> ADCChannelNames{
    "Напряжение Ua", "Напряжение Ub", "Напряжение Uc",          "Ток Ia",
    "Ток Ib",        "Ток Ic",        "Опорное напряжение Uref"};

// The status texts of a reading cycle, before each of its steps.
constexpr char ConnectingText[] = "Установка соединения...";
constexpr char ReadingRatiosText[] = "Чтение коэффициентов трансформации...";
constexpr char ReadingUserDataText[] = "Чтение пользовательских данных...";
constexpr char ReadingMeasurementsText[] = "Чтение измерений...";

// The state register, modification byte and 22 values of the record whose first register is
// `start` (MeasurementRegister or MeasurementMirrorRegister): one request in RTU, three in ASCII,
// whose frame of 46 registers would be too long for the device.
void ReadMeasurements(const TRegisterTarget& target, TMeasurementRecord& record, uint16_t start);
// UserData; its first byte is 0 (no text) when the read fails.
void ReadUserData(const TRegisterTarget& target, TMeasurementData& data);
// The 32 bytes to the user data registers.
void WriteUserData(const TRegisterTarget& target, const TUserData& userData);

void WriteCalibration(const TRegisterTarget& target, int channel, float reference);
float ReadRatio(const TRegisterTarget& target, int index);
void WriteRatio(const TRegisterTarget& target, int index, float value);
void SwitchADCCapture(const TRegisterTarget& target, int channel, bool on);
uint16_t ReadADCSample(const TRegisterTarget& target);

// A value typed by the user as a single float, with the point or the comma as the decimal
// separator; false for a text that is no number or lies outside the single range.
bool TextToSingle(const std::string& text, float& value);
// What a typed text is as a single float: no number, a single (`value` set), or a number that
// the single cannot hold: not zero yet too small, so that it would become 0, or finite yet too
// large, so that it would become infinite.
enum TSingleText { stNoNumber, stSingle, stTooSmall, stTooLarge };
TSingleText ReadSingleText(const std::string& text, float& value);
// The typed value as a single float, as it goes to the device. Raises `noNumberText` for a text
// that is no number, and a text that names the value and says why for one beyond the single's
// range, which the device would otherwise get as 0 or as an infinity.
float TypedSingle(const std::string& text, const char* noNumberText);
// The general number text of a single float with the user's decimal separator, in the fewest
// digits that read back as the same single (0,1, not the 0,100000001490116 of its double).
std::string SingleToText(float value);

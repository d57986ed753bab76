#pragma once

// The transducer's registers that calibration, the transformation coefficients and the ADC
// capture use, and the Modbus requests on them. A 32-bit float occupies two registers and
// travels as the four bytes of its memory order (least significant first), unswapped.

#include "io/IODevice.h"

#include <cstdint>
#include <string>

// The Modbus target of the requests: a device with its address and frame mode.
struct TRegisterTarget {
    TIODevice& Device;
    uint8_t Address;
    bool Ascii;
};

// Holding registers 4 + 2 x index: index 0 the voltage ratio Кн, 1 the current ratio Кт.
constexpr uint16_t RatioRegister = 4;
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
constexpr int ADCChannels = 7; // Ua, Ub, Uc, Ia, Ib, Ic, Uref

void WriteCalibration(const TRegisterTarget& target, int channel, float reference);
float ReadRatio(const TRegisterTarget& target, int index);
void WriteRatio(const TRegisterTarget& target, int index, float value);
void SwitchADCCapture(const TRegisterTarget& target, int channel, bool on);
uint16_t ReadADCSample(const TRegisterTarget& target);

// A value typed by the user as a single float, in the user's decimal notation; false for a text
// that is no number or lies outside the single range.
bool TextToSingle(const std::string& text, float& value);
// The general number text of a single float.
std::string SingleToText(float value);

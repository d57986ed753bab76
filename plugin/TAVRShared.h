#pragma once

// The transducer's measured quantities and how its measurement record, cut, state register,
// hardware modification, coefficients and user data read; shared by every window that shows
// them (the plug-in's measurement and cut dialogs, the metrology window). Free of Qt and of
// device traffic; texts are UTF-8.

#include <array>
#include <cstdint>
#include <string>

constexpr int QuantityCount = 22;

struct TQuantity {
    int Index;
    const char* Designation; // Latin: "P_", "Uab"
    const char* Name;        // Russian, the phase letters Cyrillic
    const char* FT12Code;    // command character and parameter character: "Pa", "UA", "F"
};

// The 22 quantities in index order.
extern const TQuantity Quantities[QuantityCount];

// The FT1.2 request of a quantity's value (cut: of its cut value): the command is the first
// character of its code, lower-case for a cut; the parameter the code of its second character,
// 0 for a one-character code.
uint8_t FT12QuantityCommand(int quantity, bool cut);
uint8_t FT12QuantityParameter(int quantity);

// ---- Caption table: one byte per display row 1 to 22 ----

using TCaptionTable = std::array<uint8_t, QuantityCount>;
constexpr uint8_t EmptyCaption = 255;

// Byte i = i: what rows show when the table is not read from the device.
TCaptionTable IdentityCaptionTable();

// The name and designation columns of a row: a quantity index gives its name and designation,
// 255 nothing, any other number the number alone.
struct TCaptionLabel {
    std::string Name;
    std::string Designation;
};
TCaptionLabel CaptionLabel(uint8_t caption);

// Whether a row shows its record slot's value (every caption byte but 255).
bool CaptionShowsValue(uint8_t caption);

// ---- Measurement record: input registers 0 to 45 as they arrive (wire order) ----

constexpr int MeasurementRecordSize = 92;
using TMeasurementRecord = std::array<uint8_t, MeasurementRecordSize>;
// Where the 22 values begin: slot i at bytes 4 + 4i to 7 + 4i, least significant byte first.
constexpr int RecordValuesOffset = 4;

// The state register: byte 0 * 256 + byte 1.
uint16_t RecordState(const TMeasurementRecord& record);
void SetRecordState(TMeasurementRecord& record, uint8_t high, uint8_t low);
// The hardware modification code: the upper four bits of byte 3.
int RecordModification(const TMeasurementRecord& record);
float RecordValue(const TMeasurementRecord& record, int slot);
void SetRecordValue(TMeasurementRecord& record, int slot, float value);

// The cut is the same layout 100 registers further on: its first register (bytes 2-3) holds the
// cut number, low byte first, the next 44 the 22 values. It is read into byte 2 onwards.
constexpr int CutRecordOffset = 2;
uint16_t RecordCutNumber(const TMeasurementRecord& record);

// A value of an FT1.2 reply (the eight bytes FT12Request hands back): the unsigned mantissa in
// bytes 4-5, low byte first, times two to the signed exponent in byte 6.
float FT12ReplyValue(const uint8_t* reply);

// ---- State register ----

// The meaning of a bit as the plug-in's measurement dialog numbers them (bit 0: invalid data,
// bit 15: current overflow Ia).
std::string StateBitMeaning(int bit);
// The hint of the measurement dialog's state label: "0 бит. ..." up to "15 бит. ...", CR LF
// between lines.
std::string StateRegisterHint();
// The hint of the metrology window's state label: the same meanings numbered the other way
// round, from "15 бит. Данные результата измерения недостоверны." down to "0 бит. ...".
std::string MetrologyStateRegisterHint();

// ---- Hardware modification ----

// "ПМ8613/1-4" for 1 and so on; "неизвестная модификация %d" for any other code.
std::string HardwareModificationText(int code);
// Modifications 3 and 4 measure no current ratio.
bool HasCurrentRatio(int code);

// ---- Values, coefficients, user data ----

// The value as the windows show it, with the decimal separator given (by default the user's)
// and never a group separator: its shortest decimal text rounded half up to seven characters
// without the sign (230,456; -230,456; 3070,54; a longer whole part stays whole: 1234567);
// below 1 to six significant digits (0,123457; 0,00012345). What the general number text writes
// in scientific form keeps that form with six significant digits (1,23457E-5). NaN shows
// "<нет данных>".
std::string FormatMeasuredValue(float value);
std::string FormatMeasuredValue(float value, char decimalSeparator);

// "Кн = %s, Кт = %s", or "Кн = %s, Кт = -" for a modification without current ratio; each ratio
// with three decimals, "<нет данных>" for NaN.
std::string CoefficientLine(float voltageRatio, float currentRatio, int modification);
std::string CoefficientLine(float voltageRatio, float currentRatio, int modification,
                            char decimalSeparator);

// The 32 bytes of user data as the windows show them: "<нет>" when the first byte is 0, else the
// Windows-1251 text up to the first 0 byte.
constexpr int UserDataSize = 32;
using TUserData = std::array<uint8_t, UserDataSize>;
std::string UserDataLine(const TUserData& data);

// What one reading cycle brings from the device.
struct TMeasurementData {
    TMeasurementRecord Record{};
    float VoltageRatio = 0;
    float CurrentRatio = 0;
    TUserData UserData{};
};

/*
 * Turns the raw bytes of a measurement record, a cut, an FT1.2 reply or the user data into numbers
 * and into the texts that windows show. Constant tables supply the wording, looked up by quantity,
 * state bit or modification code, and nothing is kept between calls. Measured values go through
 * ShortestDigits, RoundDigits and DecimalDigitsText, while coefficients get three fixed decimals.
 * The overloads without a separator take it from FormatSettings.
 */
#include "plugin/TAVRShared.h"

#include "Shared/Units/SysUtils.h"
#include "Shared/Units/TextLocale.h"

#include <charconv>
#include <cmath>
#include <cstring>

// Looked up by position, so each row must stand at its own Index. Line and phase voltages differ
// only in the case of the code's second letter: "UA" for Uab, "Ua" for phase A.
const TQuantity Quantities[QuantityCount] = {
    {0, "P_", "Мощность активная общая", "P_"},
    {1, "Pa", "Мощность активная фазы А", "Pa"},
    {2, "Pb", "Мощность активная фазы В", "Pb"},
    {3, "Pc", "Мощность активная фазы С", "Pc"},
    {4, "Q_", "Мощность реактивная общая", "Q_"},
    {5, "Qa", "Мощность реактивная фазы А", "Qa"},
    {6, "Qb", "Мощность реактивная фазы В", "Qb"},
    {7, "Qc", "Мощность реактивная фазы С", "Qc"},
    {8, "Ua", "Напряжение фазы А", "Ua"},
    {9, "Ub", "Напряжение фазы В", "Ub"},
    {10, "Uc", "Напряжение фазы С", "Uc"},
    {11, "Uab", "Напряжение линейное АВ", "UA"},
    {12, "Uac", "Напряжение линейное АС", "UB"},
    {13, "Ubc", "Напряжение линейное ВС", "UC"},
    {14, "Ia", "Ток фазы А", "Ia"},
    {15, "Ib", "Ток фазы В", "Ib"},
    {16, "Ic", "Ток фазы С", "Ic"},
    {17, "F", "Частота", "F"},
    {18, "S_", "Мощность полная общая", "S_"},
    {19, "Sa", "Мощность полная фазы А", "Sa"},
    {20, "Sb", "Мощность полная фазы В", "Sb"},
    {21, "Sc", "Мощность полная фазы С", "Sc"},
};

namespace {

const char* const StateBitMeanings[16] = {
    "Данные результата измерения недостоверны.",
    "(резерв)",
    "(резерв)",
    "(резерв)",
    "Сбой генератора.",
    "Сбой EEPROM.",
    "Сбой синхронизации АЦП.",
    "Сбой программы.",
    "Переполнение по частоте F.",
    "Сбой опоры Uref.",
    "Переполнение по напряжению Uc.",
    "Переполнение по напряжению Ub.",
    "Переполнение по напряжению Ua.",
    "Переполнение по току Ic.",
    "Переполнение по току Ib.",
    "Переполнение по току Ia.",
};

// Codes start at 1; the null only fills place 0, and HardwareModificationText checks the range
// before it looks here.
const char* const ModificationTexts[5] = {nullptr, "ПМ8613/1-4", "ПМ8613/1-3", "ПМ8613/2-4",
                                          "ПМ8613/2-3"};

const size_t MeasuredValueDigits = 6;

// The printed number and the looked-up bit are separate so that both numberings share one table of
// meanings.
std::string StateLine(int number, int bit) {
    return Format("%d бит. %s", number, StateBitMeaning(bit).c_str());
}

// The digits rounded half up to `count` significant digits; a carry out of the first digit
// raises the exponent ("9999996" to 6 digits is "1" times ten to one more).
void RoundDigits(TDecimalDigits& number, size_t count) {
    std::string& d = number.Digits;
    if (d.size() <= count)
        return;
    // Read before the resize cuts this digit off; the first dropped digit alone decides rounding
    // half up.
    const bool up = d[count] >= '5';
    d.resize(count);
    if (up) {
        size_t i = count;
        while (i > 0 && d[i - 1] == '9')
            d[--i] = '0';
        // Every kept digit was 9 and is now 0: "999999" became "000000", the insertion makes it
        // "1000000", and dropping the last zero restores the length to count.
        if (i == 0) {
            d.insert(d.begin(), '1');
            d.pop_back();
            ++number.Exponent;
        } else {
            ++d[i - 1];
        }
    }
    while (d.size() > 1 && d.back() == '0')
        d.pop_back();
}

// Three decimals, "<нет данных>" for NaN.
std::string FormatRatio(float value, char decimalSeparator) {
    if (std::isnan(value))
        return "<нет данных>";
    if (std::isinf(value))
        return value < 0 ? "-INF" : "INF";
    // The largest float has 39 digits before the point; with sign, point and three decimals that
    // makes 44 characters, so the conversion can't run out of room.
    char digits[64];
    auto result = std::to_chars(digits, digits + sizeof digits, static_cast<double>(value),
                                std::chars_format::fixed, 3);
    std::string text(digits, result.ptr);
    for (char& c : text)
        if (c == '.')
            c = decimalSeparator;
    return text;
}

} // namespace

uint8_t FT12QuantityCommand(int quantity, bool cut) {
    SUITE_ASSERT(quantity >= 0 && quantity < QuantityCount);
    char command = Quantities[quantity].FT12Code[0];
    if (cut && command >= 'A' && command <= 'Z')
        command = static_cast<char>(command - 'A' + 'a');
    return static_cast<uint8_t>(command);
}

// For the one-character code "F" the index reaches the string's terminating 0, which is the
// parameter wanted.
uint8_t FT12QuantityParameter(int quantity) {
    SUITE_ASSERT(quantity >= 0 && quantity < QuantityCount);
    return static_cast<uint8_t>(Quantities[quantity].FT12Code[1]);
}

TCaptionTable IdentityCaptionTable() {
    TCaptionTable table;
    for (int i = 0; i < QuantityCount; ++i)
        table[i] = static_cast<uint8_t>(i);
    return table;
}

TCaptionLabel CaptionLabel(uint8_t caption) {
    if (caption < QuantityCount)
        return {Quantities[caption].Name, Quantities[caption].Designation};
    if (caption == EmptyCaption)
        return {};
    return {std::to_string(caption), ""};
}

bool CaptionShowsValue(uint8_t caption) {
    return caption != EmptyCaption;
}

// High byte first, unlike RecordCutNumber: bytes 0x12, 0x34 give 0x1234.
uint16_t RecordState(const TMeasurementRecord& record) {
    return static_cast<uint16_t>(record[0] << 8 | record[1]);
}

void SetRecordState(TMeasurementRecord& record, uint8_t high, uint8_t low) {
    record[0] = high;
    record[1] = low;
}

// A byte 3 of 0x2F gives 2. In a cut the same byte is the high half of the cut number, so ask this
// only of a measurement record.
int RecordModification(const TMeasurementRecord& record) {
    return record[3] >> 4;
}

float RecordValue(const TMeasurementRecord& record, int slot) {
    SUITE_ASSERT(slot >= 0 && slot < QuantityCount);
    float value;
    // memcpy makes no alignment demand but takes the bytes as they stand, so the record's
    // low-byte-first order has to be the machine's own. Slot 21 ends at byte 91, the last of the
    // record.
    std::memcpy(&value, &record[RecordValuesOffset + 4 * slot], 4);
    return value;
}

void SetRecordValue(TMeasurementRecord& record, int slot, float value) {
    SUITE_ASSERT(slot >= 0 && slot < QuantityCount);
    std::memcpy(&record[RecordValuesOffset + 4 * slot], &value, 4);
}

uint16_t RecordCutNumber(const TMeasurementRecord& record) {
    return static_cast<uint16_t>(record[2] | record[3] << 8);
}

float FT12ReplyValue(const uint8_t* reply) {
    int mantissa = reply[4] | reply[5] << 8;
    // The cast brings back the sign: 0xFF becomes -1, so a mantissa of 100 gives 50.
    int exponent = static_cast<int8_t>(reply[6]);
    return static_cast<float>(std::ldexp(static_cast<double>(mantissa), exponent));
}

std::string StateBitMeaning(int bit) {
    SUITE_ASSERT(bit >= 0 && bit < 16);
    return StateBitMeanings[bit];
}

std::string StateRegisterHint() {
    std::string hint;
    for (int bit = 0; bit < 16; ++bit)
        hint += (bit ? "\r\n" : "") + StateLine(bit, bit);
    return hint;
}

std::string MetrologyStateRegisterHint() {
    std::string hint;
    // Number 15 takes bit 0 and number 0 takes bit 15.
    for (int number = 15; number >= 0; --number)
        hint += (number != 15 ? "\r\n" : "") + StateLine(number, 15 - number);
    return hint;
}

std::string HardwareModificationText(int code) {
    if (code >= 1 && code <= 4)
        return ModificationTexts[code];
    return Format("неизвестная модификация %d", code);
}

// A code outside 1 to 4 also counts as having a current ratio.
bool HasCurrentRatio(int code) {
    return code != 3 && code != 4;
}

std::string FormatMeasuredValue(float value) {
    return FormatMeasuredValue(value, FormatSettings().DecimalSeparator);
}

std::string FormatMeasuredValue(float value, char decimalSeparator) {
    if (std::isnan(value))
        return "<нет данных>";
    // Zero and the infinities skip the rounding and take the general number text.
    if (!std::isfinite(value) || value == 0)
        return FloatToStr(value, decimalSeparator);
    TDecimalDigits number = ShortestDigits(value);
    // The form is the one the unrounded value takes, so that a value shown in scientific form
    // keeps it when its mantissa rounds up to the next power of ten.
    const bool scientific = GeneralFormIsScientific(number.Exponent);
    // Seven characters without the sign: the separator and six digits, or the whole part when
    // it is longer. Values below 1 keep six significant digits after their leading zeros.
    size_t digits = MeasuredValueDigits;
    // Exponent is the power of ten of the first digit, so the whole part has Exponent + 1 digits:
    // 1234567 has exponent 6 and keeps all 7, while 123456.7 has exponent 5 and is rounded to
    // 123457.
    if (!scientific && number.Exponent >= static_cast<int>(MeasuredValueDigits))
        digits = static_cast<size_t>(number.Exponent) + 1;
    RoundDigits(number, digits);
    return DecimalDigitsText(number, scientific, decimalSeparator);
}

std::string CoefficientLine(float voltageRatio, float currentRatio, int modification) {
    return CoefficientLine(voltageRatio, currentRatio, modification,
                           FormatSettings().DecimalSeparator);
}

std::string CoefficientLine(float voltageRatio, float currentRatio, int modification,
                            char decimalSeparator) {
    try {
        std::string k = FormatRatio(voltageRatio, decimalSeparator);
        if (!HasCurrentRatio(modification))
            return Format("Кн = %s, Кт = -", k.c_str());
        std::string t = FormatRatio(currentRatio, decimalSeparator);
        return Format("Кн = %s, Кт = %s", k.c_str(), t.c_str());
    } catch (const std::exception&) {
        return "<ошибка>";
    }
}

std::string UserDataLine(const TUserData& data) {
    if (data[0] == 0)
        return "<нет>";
    size_t length = 0;
    // The size check ends the loop when all 32 bytes are used and no 0 follows.
    while (length < data.size() && data[length] != 0)
        ++length;
    return AnsiToUtf8(std::string(reinterpret_cast<const char*>(data.data()), length));
}

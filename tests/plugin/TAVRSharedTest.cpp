/*
 * Checks the functions that turn raw device data into what the user reads. A measurement record is
 * a byte array holding a state word, a modification, a cut number and a row of float slots; a
 * caption byte says which quantity a slot shows, and the format functions make the text. Most
 * expected values are spelled out byte by byte or digit by digit, so they fix the layouts as well
 * as the results. The functions keep no state between calls, apart from the decimal separator in
 * FormatSettings, which FormatMeasuredValue uses when it is given none.
 */
#include "plugin/TAVRShared.h"

#include "Shared/Units/TextLocale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

TEST(TAVRSharedQuantities, TableOrderAndFT12Requests) {
    // Other code indexes the table directly by quantity number, so each entry must stand at its
    // own Index.
    for (int i = 0; i < QuantityCount; ++i)
        EXPECT_EQ(i, Quantities[i].Index);
    EXPECT_STREQ("Напряжение линейное АС", Quantities[12].Name);
    EXPECT_STREQ("Uac", Quantities[12].Designation);
    // In these cases a cut is asked for with the lower-case letter of the ordinary command, 'U'
    // becoming 'u'. Quantity 17 has 0 for its parameter where the others have a character.
    struct Case {
        int quantity;
        uint8_t command, cutCommand, parameter;
    } cases[] = {
        {0, 'P', 'p', '_'},
        {12, 'U', 'u', 'B'},
        {17, 'F', 'f', 0},
        {21, 'S', 's', 'c'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quantity);
        EXPECT_EQ(c.command, FT12QuantityCommand(c.quantity, false));
        EXPECT_EQ(c.cutCommand, FT12QuantityCommand(c.quantity, true));
        EXPECT_EQ(c.parameter, FT12QuantityParameter(c.quantity));
    }
}

// A caption byte below QuantityCount names a quantity. 22, the first one past the table, and 30
// are shown as plain numbers and still have a value beside them; 255 leaves the row without name
// or value.
TEST(TAVRSharedCaptions, QuantityNumberOrEmptyRow) {
    for (int c = 0; c < QuantityCount; ++c) {
        TCaptionLabel label = CaptionLabel(static_cast<uint8_t>(c));
        EXPECT_EQ(Quantities[c].Name, label.Name);
        EXPECT_EQ(Quantities[c].Designation, label.Designation);
        EXPECT_TRUE(CaptionShowsValue(static_cast<uint8_t>(c)));
    }
    EXPECT_EQ("Ток фазы А", CaptionLabel(14).Name);
    TCaptionLabel thirty = CaptionLabel(30);
    EXPECT_EQ("30", thirty.Name);
    EXPECT_EQ("", thirty.Designation);
    EXPECT_EQ("22", CaptionLabel(22).Name);
    EXPECT_TRUE(CaptionShowsValue(30));
    TCaptionLabel empty = CaptionLabel(255);
    EXPECT_EQ("", empty.Name);
    EXPECT_EQ("", empty.Designation);
    EXPECT_FALSE(CaptionShowsValue(255));
    TCaptionTable identity = IdentityCaptionTable();
    for (int i = 0; i < QuantityCount; ++i)
        EXPECT_EQ(i, identity[i]);
}

// Byte 3 serves two readers: its upper four bits are the modification, 0x3A giving 3, and the
// whole byte is the high half of the cut number 0x3A34. The state has the opposite byte order,
// high byte first.
TEST(TAVRSharedRecord, StateModificationValuesAndCutNumber) {
    TMeasurementRecord record{};
    record[0] = 0x81;
    record[1] = 0x02;
    record[2] = 0x34;                                  // the cut number, low byte first
    record[3] = 0x3A;                                  // modification 3 in the upper four bits
    const uint8_t value[4] = {0x00, 0x00, 0xA0, 0x40}; // 5.0f, least significant byte first
    // Slots follow the four header bytes, four bytes each, so slot 21 begins at 4 + 84 = 88.
    std::memcpy(&record[4 + 4 * 21], value, 4);
    EXPECT_EQ(0x8102, RecordState(record));
    EXPECT_EQ(3, RecordModification(record));
    EXPECT_EQ(0x3A34, RecordCutNumber(record));
    EXPECT_EQ(5.0f, RecordValue(record, 21));
    SetRecordValue(record, 0, 230.5f);
    EXPECT_EQ(230.5f, RecordValue(record, 0));
    // Writing slot 0 must leave the other slots alone.
    EXPECT_EQ(5.0f, RecordValue(record, 21));
}

// The mantissa is in bytes 4 and 5, low byte first, and byte 6 is a signed exponent: 0xF8 is -8,
// 0xF1 is -15 and 0x80 is -128.
TEST(TAVRSharedRecord, FT12ValueIsMantissaTimesPowerOfTwo) {
    // 0xE666 * 2^-8 = 230.3984375; 0x8000 * 2^-15 = 1; exponent -128 and mantissa 0 read 0.
    const uint8_t voltage[8] = {1, 'U', 0, 0, 0x66, 0xE6, 0xF8, 0};
    const uint8_t one[8] = {1, 145, 0, 0, 0x00, 0x80, 0xF1, 0};
    const uint8_t zero[8] = {1, 'F', 0, 0, 0, 0, 0x80, 0};
    EXPECT_EQ(230.3984375f, FT12ReplyValue(voltage));
    EXPECT_EQ(1.0f, FT12ReplyValue(one));
    EXPECT_EQ(0.0f, FT12ReplyValue(zero));
}

// Both hints list the same sixteen texts in the same order; one numbers them 0 to 15, the other 15
// to 0. The Uref text is therefore bit 9 in the first and 15 - 9 = 6 in the second.
TEST(TAVRSharedState, BothHintNumberings) {
    std::string hint = StateRegisterHint();
    EXPECT_EQ(0u, hint.find("0 бит. Данные результата измерения недостоверны.\r\n"
                            "1 бит. (резерв)\r\n"));
    EXPECT_NE(std::string::npos, hint.find("\r\n9 бит. Сбой опоры Uref.\r\n"));
    // Found exactly its own length before the end, the last text has no line end after it.
    EXPECT_EQ(hint.size() - std::strlen("15 бит. Переполнение по току Ia."),
              hint.rfind("15 бит. Переполнение по току Ia."));
    std::string metrology = MetrologyStateRegisterHint();
    EXPECT_EQ(0u, metrology.find("15 бит. Данные результата измерения недостоверны.\r\n"
                                 "14 бит. (резерв)\r\n"));
    EXPECT_NE(std::string::npos, metrology.find("\r\n6 бит. Сбой опоры Uref.\r\n"));
    EXPECT_EQ(metrology.size() - std::strlen("0 бит. Переполнение по току Ia."),
              metrology.rfind("0 бит. Переполнение по току Ia."));
    // Sixteen lines with breaks only between them make 15. The sizes agree because both hints use
    // the same numbers, merely in reverse.
    EXPECT_EQ(15, std::count(hint.begin(), hint.end(), '\n'));
    EXPECT_EQ(hint.size(), metrology.size());
}

// Codes 3 and 4 have no current ratio. An unknown code is treated as having one, and its number
// appears in the text.
TEST(TAVRSharedModification, TextsAndCurrentRatio) {
    struct Case {
        int code;
        const char* text;
        bool currentRatio;
    } cases[] = {
        {0, "неизвестная модификация 0", true},
        {1, "ПМ8613/1-4", true},
        {2, "ПМ8613/1-3", true},
        {3, "ПМ8613/2-4", false},
        {4, "ПМ8613/2-3", false},
        {15, "неизвестная модификация 15", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.text, HardwareModificationText(c.code));
        EXPECT_EQ(c.currentRatio, HasCurrentRatio(c.code));
    }
}

// Six significant digits are kept and trailing zeros dropped, but a whole part is never shortened:
// 12345.67 loses a decimal, while 1234567.25 keeps its seven digits. Rounding comes before the
// digits are laid out, so 999999.94 becomes 1000000 and 9.9999996e-6 becomes 1E-5. 12345678.5 has
// no float of its own and is already 12345678 when it gets here.
TEST(TAVRSharedFormat, MeasuredValuesKeepSixSignificantDigitsOrTheWholePart) {
    struct Case {
        float value;
        const char* text;
    } cases[] = {
        {std::nanf(""), "<нет данных>"},
        {230.456f, "230,456"},
        {-230.456f, "-230,456"}, // the sign takes no place of a digit
        {3070.539f, "3070,54"},  // rounded, not cut
        {230.4567f, "230,457"},
        {4.809f, "4,809"},
        {49.98f, "49,98"},
        {49.9887f, "49,9887"},
        {12345.67f, "12345,7"},
        {123456.7f, "123457"},
        {999999.94f, "1000000"}, // the carry lengthens the whole part
        {1234567.25f, "1234567"},
        {-1234567.25f, "-1234567"},
        {12345678.5f, "12345678"},
        {0.0f, "0"},
        {-0.0f, "0"},
        {50.0f, "50"},
        {1e10f, "10000000000"},
        {0.12345678f, "0,123457"},
        {0.00012345f, "0,00012345"},
        {-0.00019999f, "-0,00019999"},
        {0.000123456789f, "0,000123457"},
        {0.99999994f, "1"},
        // What the general number text writes in scientific form keeps that form.
        {1.2345678e-5f, "1,23457E-5"},
        {-1.5e-7f, "-1,5E-7"},
        {9.9999996e-6f, "1E-5"},
        {1.5e20f, "1,5E20"},
        {std::numeric_limits<float>::infinity(), "INF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.text, FormatMeasuredValue(c.value, ','));
    }
}

TEST(TAVRSharedFormat, MeasuredValuesTakeTheSeparatorGivenAndNoGroupSeparator) {
    EXPECT_EQ("3070.54", FormatMeasuredValue(3070.539f, '.'));
    EXPECT_EQ("-0.00019999", FormatMeasuredValue(-0.00019999f, '.'));
    EXPECT_EQ("1.23457E-5", FormatMeasuredValue(1.2345678e-5f, '.'));
    // Without a separator argument the current setting is read at each call, so changing it here
    // shows in the next result.
    FormatSettings().DecimalSeparator = ',';
    EXPECT_EQ("3070,54", FormatMeasuredValue(3070.539f));
    FormatSettings().DecimalSeparator = '.';
    EXPECT_EQ("3070.54", FormatMeasuredValue(3070.539f));
    // The setting is shared by the whole program; the comma is left in place for the tests that
    // follow.
    FormatSettings().DecimalSeparator = ',';
}

// Coefficients have three decimals. For modifications 3 and 4, which have no current ratio, the
// second is "-" whatever value is passed, even NaN; elsewhere NaN gives the no-data text.
TEST(TAVRSharedFormat, CoefficientLine) {
    EXPECT_EQ("Кн = 100,000, Кт = 20,500", CoefficientLine(100.0f, 20.5f, 1, ','));
    EXPECT_EQ("Кн = 100,000, Кт = -", CoefficientLine(100.0f, 20.5f, 3, ','));
    EXPECT_EQ("Кн = 1,250, Кт = -", CoefficientLine(1.25f, std::nanf(""), 4, ','));
    EXPECT_EQ("Кн = <нет данных>, Кт = <нет данных>",
              CoefficientLine(std::nanf(""), std::nanf(""), 0, ','));
    EXPECT_EQ("Кн = 0.500, Кт = 2.000", CoefficientLine(0.5f, 2.0f, 2, '.'));
}

// The text ends at the first zero byte: with byte 0 zero, the 'X' after it is not seen. When the
// 32 bytes are full there is no zero to stop at, and the array's size ends the text.
TEST(TAVRSharedFormat, UserDataLine) {
    TUserData data{};
    data[1] = 'X';
    EXPECT_EQ("<нет>", UserDataLine(data));
    std::string text = Utf8ToAnsi("Щит 1");
    std::memcpy(data.data(), text.data(), text.size());
    EXPECT_EQ("Щит 1", UserDataLine(data));
    data.fill('A');
    data[31] = static_cast<uint8_t>(0xDF); // Windows-1251 "Я"
    EXPECT_EQ(std::string(31, 'A') + "Я", UserDataLine(data));
}

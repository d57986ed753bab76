/*
 * Tests text handling that depends on locale: conversion between UTF-8 and the 1251 code page,
 * letter case for Latin and Cyrillic, and numbers and dates in the user's notation. The notation
 * lives in settings shared by the whole process, which FormatSettings() returns by reference. The
 * fixture sets a comma and a day-first date before each test and puts the defaults back
 * afterwards, so a test may change the settings freely.
 */
#include "Shared/Units/TextLocale.h"
#include "Shared/Units/SysUtils.h"
#include "TestHelpers.h"

#include <cmath>
#include <cstdlib>
#include <iconv.h>

namespace {

class TextLocaleTest : public ::testing::Test {
protected:
    void SetUp() override { FormatSettings() = TFormatSettings{',', "dd.MM.yyyy", "H:mm:ss"}; }
    void TearDown() override { FormatSettings() = TFormatSettings{}; }
};

// Serves as an independent reference for one byte. An empty result means that iconv rejected the
// byte.
std::string IconvFrom1251(unsigned char byte) {
    iconv_t cd = iconv_open("UTF-8", "CP1251");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    char in[1] = {static_cast<char>(byte)};
    char out[8];
    char* inp = in;
    char* outp = out;
    size_t inLeft = 1, outLeft = sizeof out;
    // iconv moves outp past what it wrote, so the text lies between out and outp, with no
    // terminator.
    size_t rc = iconv(cd, &inp, &inLeft, &outp, &outLeft);
    iconv_close(cd);
    return rc == static_cast<size_t>(-1) ? "" : std::string(out, outp);
}

} // namespace

TEST_F(TextLocaleTest, CodePageMatchesTheSystemConverterForEveryByte) {
    for (int byte = 1; byte < 256; ++byte) {
        if (byte == 0x98)
            continue; // unassigned in the code page
        std::string ansi(1, static_cast<char>(byte));
        EXPECT_EQ(IconvFrom1251(byte), AnsiToUtf8(ansi)) << "byte " << byte;
    }
    std::string all;
    for (int byte = 0; byte < 256; ++byte)
        all += static_cast<char>(byte);
    // Includes 0 and 0x98, which the loop above leaves out. Even the unassigned byte must survive
    // the trip to UTF-8 and back, so that converting stored text loses nothing.
    EXPECT_EQ(all, Utf8ToAnsi(AnsiToUtf8(all)));
}

TEST_F(TextLocaleTest, CodePageConversionOfTextsAndUnmappableCharacters) {
    // The literal is split before the 5 because a hex escape takes in as many hex digits as
    // follow, and "\xB95" would be read as one oversized character.
    EXPECT_EQ("\xCF\xF0\xE8\xE2\xE5\xF2, \xA8\xB8 \xB9"
              "5",
              Utf8ToAnsi("Привет, Ёё №5"));
    EXPECT_EQ("Привет, Ёё №5", AnsiToUtf8("\xCF\xF0\xE8\xE2\xE5\xF2, \xA8\xB8 \xB9"
                                          "5"));
    // One unmappable character gives one question mark, although it takes three bytes in UTF-8.
    EXPECT_EQ("a?b", Utf8ToAnsi("a日b"));
    // A byte that cannot start a character and a lead byte cut off by the end of the text each
    // give one question mark.
    EXPECT_EQ("?x?", Utf8ToAnsi("\xFFx\xD0")); // broken UTF-8
    // An empty result means that the whole text fits the code page. Otherwise the first offender
    // in text order is returned as a complete character, or as the single byte if it is broken
    // UTF-8.
    EXPECT_EQ("", FirstNonAnsiCharacter("Щит №5, Ёё"));
    EXPECT_EQ("Ω", FirstNonAnsiCharacter("AΩ中"));
    EXPECT_EQ("中", FirstNonAnsiCharacter("Б中Ω"));
    EXPECT_EQ("\xFF", FirstNonAnsiCharacter("x\xFF"));
}

TEST_F(TextLocaleTest, LetterCaseOfLatinAndCyrillic) {
    // Ё and Ґ lie outside the contiguous range А to Я in Unicode, so shifting that range alone
    // would miss them.
    EXPECT_EQ("привет ёж abc 1;ґ", LowerCaseText("ПРИВЕТ ЁЖ ABC 1;Ґ"));
    EXPECT_EQ("ПРИВЕТ ЁЖ ABC 1;Ґ", UpperCaseText("привет ёж abc 1;ґ"));
    // A byte that is not valid UTF-8 passes through unchanged, and the letter after it is still
    // converted.
    EXPECT_EQ("\xFF"
              "a",
              LowerCaseText("\xFF"
                            "A"));
    EXPECT_TRUE(SameText("ёЛКА Tree", "ЁлкА tREE"));
    EXPECT_FALSE(SameText("ель", "ёль"));
    EXPECT_EQ(0, CompareText("Ящик", "яЩИК"));
    // The third letters decide, as the first two differ in case alone. A plain byte comparison
    // would put the lower-case text last.
    EXPECT_LT(CompareText("абв", "АБГ"), 0);
    EXPECT_GT(CompareText("b", "A"), 0);
    // With equal beginnings the shorter text comes first.
    EXPECT_LT(CompareText("Ab", "abc"), 0);
}

TEST_F(TextLocaleTest, NumbersInTheUserNotation) {
    // The whole text must be one number. Blanks around it are accepted, but not inside, and digits
    // may be missing on one side of the separator but not on both. A point is refused while the
    // user's separator is a comma, and so are "inf" and values too large for a double.
    struct Case {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"1,5", true, 1.5},  {" -2,25e2 ", true, -225}, {"+3", true, 3},   {",5", true, 0.5},
        {"5,", true, 5},     {"1E-3", true, 0.001},     {"1.5", false, 0}, {"1,5,3", false, 0},
        {"", false, 0},      {" ", false, 0},           {"abc", false, 0}, {"1e", false, 0},
        {"1 000", false, 0}, {",", false, 0},           {"-", false, 0},   {"inf", false, 0},
        {"1e999", false, 0}, {"12x", false, 0},
    };
    for (const Case& c : cases) {
        double value = -1234;
        EXPECT_EQ(c.ok, TryStrToFloat(c.text, value)) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(c.value, value) << c.text;
        }
    }
    double value;
    EXPECT_TRUE(TryStrToFloat("1.5", value, '.'));
    EXPECT_DOUBLE_EQ(1.5, value);
    EXPECT_THROW_MSG(StrToFloat("1.5"), EConvertError, "\"1.5\" не является правильным числом");
    // Edits and scheme defaults take either separator, whatever the user's.
    for (char user : {',', '.'}) {
        FormatSettings().DecimalSeparator = user;
        for (const char* text : {"2.5", "2,5", " 2,5e0 "}) {
            value = 0;
            EXPECT_TRUE(TryStrToFloatPointOrComma(text, value)) << text;
            EXPECT_DOUBLE_EQ(2.5, value) << text;
        }
        // Either separator may appear, but just once: two of them are not read as a thousands mark
        // and a decimal mark.
        for (const char* text : {"1,5.3", "1.5,3", "1 000", "", "x"})
            EXPECT_FALSE(TryStrToFloatPointOrComma(text, value)) << text;
    }

    int64_t whole;
    // This is 2 to the power 53 plus 1, negated, which a double cannot hold. Parsing through a
    // floating-point value would change the last digit.
    EXPECT_TRUE(TryStrToInt64(" -9007199254740993 ", whole));
    EXPECT_EQ(-9007199254740993LL, whole);
    EXPECT_FALSE(TryStrToInt64("+-1", whole));
    EXPECT_FALSE(TryStrToInt64("99999999999999999999", whole));
    EXPECT_FALSE(TryStrToInt64("1,0", whole));

    // Written as a subtraction because 2147483648 does not fit an int, so the smallest int has no
    // direct literal.
    EXPECT_EQ(-2147483647 - 1, StrToInt(" -2147483648"));
    EXPECT_EQ(2147483647, StrToInt("2147483647 "));
    EXPECT_THROW_MSG(StrToInt("2147483648"), EConvertError,
                     "\"2147483648\" не является правильным целым числом");
    EXPECT_THROW_MSG(StrToInt(""), EConvertError, "\"\" не является правильным целым числом");
}

TEST_F(TextLocaleTest, GeneralNumberText) {
    // Up to 15 significant digits are written and trailing zeros dropped. The exponent form begins
    // at 1E15 and below 0.0001, with no plus sign or padding, and negative zero loses its sign.
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {1.5, "1,5"},
        {-0.1, "-0,1"},
        {100, "100"},
        {1.0 / 3, "0,333333333333333"},
        {123456789012345.0, "123456789012345"},
        {1e15, "1E15"},
        {1e20, "1E20"},
        {1.5e-7, "1,5E-7"},
        {0.0001, "0,0001"},
        {0.00001, "1E-5"},
        {-0.0, "0"},
        {NAN, "NAN"},
        {-INFINITY, "-INF"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, FloatToStr(c.value)) << c.value;
    EXPECT_EQ("2.5", FloatToStr(2.5, '.'));
    // As a double, 0.1f is about 0.100000001490116, which 15 digits would show in full. Seven
    // digits round it back to 0,1.
    EXPECT_EQ("0,1", FloatToStrPrecision(0.1f, 7, ','));
}

TEST_F(TextLocaleTest, ShortestTextOfASingle) {
    // Expects the fewest digits that still read back as the same float. 1e14f is stored as
    // 100000000376832, yet 1 followed by zeros is enough to identify it. The switch to exponent
    // form is at the same limits as for doubles.
    struct Case {
        float value;
        const char* text;
    } cases[] = {
        {0.1f, "0,1"},
        {1.1f, "1,1"},
        {-1.1f, "-1,1"},
        {1e-7f, "1E-7"},
        {1.5e-7f, "1,5E-7"},
        {0.0001f, "0,0001"},
        {0.00001f, "1E-5"},
        {3070.539f, "3070,539"},
        {100.0f, "100"},
        {16777216.0f, "16777216"},
        {1e14f, "100000000000000"},
        {1e15f, "1E15"},
        {3.4028235e38f, "3,4028235E38"},
        {0.0f, "0"},
        {-0.0f, "0"},
        {NAN, "NAN"},
        {-INFINITY, "-INF"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.text, SingleToStr(c.value, ',')) << c.text;
        double back = 0;
        // NAN and -INF are not accepted as numbers, so the read-back check passes over them.
        if (TryStrToFloat(c.text, back, ',')) {
            EXPECT_EQ(c.value, static_cast<float>(back)) << c.text;
        }
    }
    EXPECT_EQ("0.1", SingleToStr(0.1f, '.'));
}

TEST_F(TextLocaleTest, DefaultDateTimeText) {
    TDateTimeParts t{2026, 3, 5, 14, 5, 9, 7};
    EXPECT_EQ("05.03.2026 14:05:09", DateTimeToStr(t));
    EXPECT_EQ("14:05:09", TimeToStr(t));
    // At exactly midnight the time is left out. A single millisecond later it is shown, although
    // the text itself reads 0:00:00.
    TDateTimeParts midnight{2026, 3, 5, 0, 0, 0, 0};
    EXPECT_EQ("05.03.2026", DateTimeToStr(midnight));
    TDateTimeParts justAfter{2026, 3, 5, 0, 0, 0, 1};
    EXPECT_EQ("05.03.2026 0:00:00", DateTimeToStr(justAfter));
    // With tt in the format h counts 12 hours, so 14 becomes 2 PM. Single letters add no leading
    // zero, and zzz pads the 7 milliseconds to 007.
    EXPECT_EQ("26/3/5 2:05:09.007 PM", FormatDateTime("yy/M/d h:mm:ss.zzz tt", t));
}

TEST_F(TextLocaleTest, SettingsFromTheSystemLocale) {
    const char* saved = std::getenv("LC_ALL");
    // Copied because the pointer from getenv may become invalid once setenv changes the variable.
    std::string previous = saved ? saved : "";
    // LC_ALL overrides the other locale variables, so the result does not depend on the machine
    // running the test.
    setenv("LC_ALL", "C", 1);
    LoadSystemFormatSettings();
    // An unset variable is unset again instead of being left empty, and this is done before the
    // checks so that later tests see the environment they started with.
    if (saved)
        setenv("LC_ALL", previous.c_str(), 1);
    else
        unsetenv("LC_ALL");
    EXPECT_EQ('.', FormatSettings().DecimalSeparator);
    EXPECT_EQ("MM/dd/yy", FormatSettings().ShortDateFormat);
    EXPECT_EQ("HH:mm:ss", FormatSettings().LongTimeFormat);
    EXPECT_EQ("03/05/26 09:05:00", DateTimeToStr({2026, 3, 5, 9, 5, 0, 0}));
}

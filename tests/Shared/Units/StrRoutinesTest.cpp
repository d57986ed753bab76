/*
 * Tests the string helpers: reading and writing values in "key=value;key=value" settings text,
 * splitting text, flattening it to a single status line, hex output, C string copies and Russian
 * plural forms. The settings reader and writer are checked by tables and then together on random
 * bytes, where a value that was written must read back trimmed. The expected texts fix the exact
 * spacing, separators and error messages.
 */
#include "Shared/Units/StrRoutines.h"
#include "Shared/Units/SysUtils.h"
#include "TestHelpers.h"

#include <cstring>
#include <random>
#include <utility>

TEST(StrRoutines, GetParamValue) {
    // Keys match without regard to case, Cyrillic included, and the value runs to the next ";"
    // with blanks and control characters trimmed at both ends. The search is for the key followed
    // by "=" at any position, so "ComNumber" is found inside "SerialComNumber=3" first and gives
    // 3. A missing key and an empty value both return an empty string.
    struct Case {
        const char* settings;
        const char* key;
        const char* expected;
    } cases[] = {
        {"ioType=iotTCP;TCPPort=10002", "tcpport", "10002"},
        {"ioType=iotTCP;TCPPort=10002", "Address", ""},
        {"Name= A ;Address=1", "Name", "A"},
        {"Name=\t\x01X\r\n", "name", "X"},
        {"SerialComNumber=3;ComNumber=5", "ComNumber", "3"},
        {"Имя=Счётчик;ТИП=Ёмкость", "тип", "Ёмкость"},
        {"A=1;B=", "B", ""},
        {"A=1", "", "1"}, // "=" alone is found like any other key
        {"=x", "", "x"},
        {"", "A", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, GetParamValue(c.settings, c.key)) << c.settings << " / " << c.key;
    // A value holding ";" is cut there on the next read.
    EXPECT_EQ("a", GetParamValue(SetParamValue("", "Name", "a;b", false), "Name"));
}

TEST(StrRoutines, SetParamValue) {
    // An existing entry is changed in place and keeps the spelling of its key. Removal takes the
    // ";" after the entry, so removing the last one leaves the ";" before it: "Address=1;Name=X"
    // becomes "Address=1;". Appending adds a ";" unless the text already ends with one, and an
    // empty value is not appended for a key that is absent.
    struct Case {
        const char* settings;
        const char* key;
        const char* value;
        bool removeIfEmpty;
        const char* expected;
    } cases[] = {
        {"Name=X;Address=1", "Name", "", true, "Address=1"},
        {"Name=X;Address=1", "Name", "", false, "Name=;Address=1"},
        {"Address=1;Name=X", "name", "", true, "Address=1;"},
        {"Name=;Address=1", "Name", "Y", false, "Name=Y;Address=1"},
        {"Name=Long value;A=1", "NAME", "s", true, "Name=s;A=1"},
        {"A=1;Name=X", "Name", "Longer", false, "A=1;Name=Longer"},
        {"", "ioType", "iotSerial", true, "ioType=iotSerial"},
        {"A=1;", "Port", "2", false, "A=1;Port=2"},
        {"A=1", "Port", "2", false, "A=1;Port=2"},
        {"A=1", "Port", "", false, "A=1"},
        {"Тип=А", "ТИП", "Б", false, "Тип=Б"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, SetParamValue(c.settings, c.key, c.value, c.removeIfEmpty))
            << c.settings << " / " << c.key;
}

TEST(StrRoutines, SettingsRoutinesSurviveArbitraryInput) {
    std::mt19937 random(2024);
    // Rich in separators and blanks, and in the bytes of Ё (D0 81) and ё (D1 91), which can
    // combine into letters differing in case or into broken UTF-8. The index below runs to 14,
    // which also picks the terminating zero.
    const char alphabet[] = "aA=;; \t\x01\xD0\x81\xD1\x91Zz";
    auto randomText = [&](size_t maxLength) {
        std::string s(random() % maxLength, ' ');
        for (char& c : s)
            c = random() % 4 == 0 ? static_cast<char>(random()) : alphabet[random() % 15];
        return s;
    };
    // Holds the characters 0 to 32, the set that GetParamValue trims. Zero is appended as a single
    // char, since a string literal would end at it.
    std::string blanks;
    for (int c = 1; c <= ' '; ++c)
        blanks += static_cast<char>(c);
    blanks += '\0';
    for (int i = 0; i < 20000; ++i) {
        std::string settings = randomText(40), key = randomText(6), value = randomText(6);
        // A result can never be longer than the text it was cut from, even when that text is
        // malformed.
        EXPECT_LE(GetParamValue(settings, key).size(), settings.size());
        std::string written = SetParamValue(settings, key, value, i % 2 == 0);
        // Whatever the text around it, a key that was set reads back as the value trimmed.
        if (!key.empty() && key.find('=') == std::string::npos && !value.empty() &&
            value.find(';') == std::string::npos) {
            // A value made up of blanks alone has no first character to find, and its expected
            // result is the empty string.
            size_t first = value.find_first_not_of(blanks), last = value.find_last_not_of(blanks);
            std::string trimmed =
                first == std::string::npos ? "" : value.substr(first, last - first + 1);
            EXPECT_EQ(trimmed, GetParamValue(written, key)) << settings << " / " << key;
        }
    }
}

// The separator ends an item instead of standing between two. A trailing one therefore adds no
// empty item, ";" alone gives one empty item and an empty text gives none.
TEST(StrRoutines, SplitText) {
    using Lines = std::vector<std::string>;
    EXPECT_EQ((Lines{"a", "", "b"}), SplitText('\n', "a\n\nb\n"));
    EXPECT_EQ((Lines{"A", "", "B"}), SplitText(';', "A;;B;"));
    EXPECT_EQ((Lines{"", "x"}), SplitText(';', ";x"));
    EXPECT_EQ((Lines{}), SplitText(';', ""));
    EXPECT_EQ((Lines{""}), SplitText(';', ";"));
}

TEST(StrRoutines, StatusLineText) {
    EXPECT_EQ("System Error.  Code: 2. No such file or directory",
              StatusLineText("System Error.  Code: 2.\r\nNo such file or directory"));
    // Each line break becomes one space, with CRLF counted as a single break. The two CRLF pairs
    // give two spaces and the final LF leaves a trailing one.
    EXPECT_EQ("a b c  d ", StatusLineText("a\nb\rc\r\n\r\nd\n"));
    EXPECT_EQ("Чтение измерений...", StatusLineText("Чтение измерений..."));
    EXPECT_EQ("", StatusLineText(""));
}

TEST(StrRoutines, CStringsAndHex) {
    // The copy goes by length, not up to the first zero: four bytes including the embedded zero,
    // plus a terminator, hence the 5 compared. The caller owns the copy and returns it through
    // FreeCString.
    char* copy = NewCString(std::string("ab\0c", 4));
    EXPECT_EQ(0, std::memcmp(copy, "ab\0c\0", 5));
    FreeCString(copy);
    EXPECT_EQ("0F", ByteToHex(0x0F));
    EXPECT_EQ("FF", ByteToHex(0xFF));
    EXPECT_EQ("00A5", WordToHex(0xA5));
    EXPECT_EQ("BEEF", WordToHex(0xBEEF));
    EXPECT_EQ("01 03 0A", HexDump("\x01\x03\x0A"));
    // The explicit length is needed because a plain literal would be taken as empty at its leading
    // zero.
    EXPECT_EQ("00 FF", HexDump(std::string("\0\xFF", 2)));
    EXPECT_EQ("", HexDump(""));
    EXPECT_EQ("3A", HexDump(":"));
    // The digits in both cases, and the characters just outside each range.
    const std::pair<char, int> digits[] = {{'0', 0},  {'9', 9},  {'A', 10}, {'F', 15},
                                           {'a', 10}, {'f', 15}, {'/', -1}, {':', -1},
                                           {'@', -1}, {'G', -1}, {'`', -1}, {'g', -1}};
    for (const auto& [c, value] : digits)
        EXPECT_EQ(value, HexDigitValue(c)) << c;
}

TEST(StrRoutines, FormatPlural) {
    // The formats come in the order many, one, few. The last two digits decide first: 11 to 14
    // take "many", so 111, 112 and 1013 do too. Otherwise the last digit decides, as in 21 (one)
    // and 22 (few). Negative numbers take "many".
    auto plural = [](int n) { return FormatPlural(n, "%d записей", "%d запись", "%d записи"); };
    for (int n : {0, 5, 11, 12, 14, 20, 25, 111, 112, 1013, -1, -2})
        EXPECT_EQ(std::to_string(n) + " записей", plural(n));
    for (int n : {1, 21, 101, 121})
        EXPECT_EQ(std::to_string(n) + " запись", plural(n));
    for (int n : {2, 3, 4, 22, 104, 1022})
        EXPECT_EQ(std::to_string(n) + " записи", plural(n));
    EXPECT_EQ("[  7] 100%", FormatPlural(7, "[%3d] 100%%", "", ""));
    // A precision sets the minimum number of digits and a width then pads with spaces: 7 becomes
    // 007, and in five columns two spaces and 007.
    EXPECT_EQ("[007] [  007]", FormatPlural(7, "[%.3d] [%5.3d]", "", ""));
    EXPECT_EQ("без числа", FormatPlural(1, "", "без числа", ""));
    // The one argument is an int, so a placeholder of another type or an unfinished "%" must be
    // refused before it reaches a printf-style call.
    EXPECT_THROW_MSG(FormatPlural(5, "%s", "", ""), EConvertError, "Неверный формат \"%s\"");
    EXPECT_THROW_MSG(FormatPlural(5, "50%", "", ""), EConvertError, "Неверный формат \"50%\"");
}

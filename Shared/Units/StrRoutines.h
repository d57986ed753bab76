#pragma once

// Settings strings and small text helpers.
//
// A settings string is a sequence of key=value entries separated by ";": no blanks added, no
// ";" after the last entry, no quoting or escaping (a value cannot hold ";"). Keys match
// without regard to letter case; a key is also found inside a longer key name ("ComNumber"
// finds the entry of "SerialComNumber"), and callers rely on that. Texts are UTF-8.

#include <cstdint>
#include <string>
#include <vector>

// The value of key, trimmed of leading and trailing blanks and control characters; the empty
// text when the key is absent. Never raises.
std::string GetParamValue(const std::string& settings, const std::string& key);

// A copy of settings with key set to value. An existing entry gets the new value in place of
// the old one (an empty old value too); with removeIfEmpty and an empty value the entry is
// removed, up to and including its ";". A missing key is appended as key=value (key in the
// letter case given), after a ";" unless settings is empty or already ends with one; a missing
// key with an empty value changes nothing.
std::string SetParamValue(const std::string& settings, const std::string& key,
                          const std::string& value, bool removeIfEmpty);

// The lines of text, each ending at separator; the rest after the last separator is a line
// only when it is not empty: "a\n\nb\n" gives "a", "", "b".
std::vector<std::string> SplitText(char separator, const std::string& text);

// The text for a status panel, which shows one line: each line break (CR LF, CR or LF) inside a
// text, such as the one of a system error, becomes a blank.
std::string StatusLineText(const std::string& text);

// A heap copy of text with a terminating NUL; release it with FreeCString.
char* NewCString(const std::string& text);
void FreeCString(char* text);

// Two upper-case hexadecimal digits.
std::string ByteToHex(uint8_t value);
// The value of one hexadecimal digit in either letter case; -1 for any other character.
int HexDigitValue(char c);
// Four upper-case hexadecimal digits, most significant first.
std::string WordToHex(uint16_t value);
// Each byte of text as two upper-case hexadecimal digits, separated by single blanks: "01 03 0A".
std::string HexDump(const std::string& text);
std::string HexDump(const uint8_t* data, size_t size);

// One of three patterns by the Russian plural rule, formatted with n: the one form for 1, 21,
// 101, the few form for 2-4, 22-24, 104, the many form otherwise (0, 5-20, 25, 111-114, any
// negative n).
// The patterns are printf-style with integer conversions only (%d, %5d, %.3d, %i, %u, %x, %X,
// %%); each conversion shows n. Any other conversion raises EConvertError.
std::string FormatPlural(int n, const std::string& manyFormat, const std::string& oneFormat,
                         const std::string& fewFormat);

/*
 * Text helpers for settings lines of the form "key=value;key=value", for cutting and copying text,
 * for hexadecimal output and for messages that depend on a number. GetParamValue and SetParamValue
 * share FindValue, so both find a key in the same way, whatever its case. The hexadecimal
 * functions build on ByteToHex, which gives two upper-case digits a byte.
 */
#include "Shared/Units/StrRoutines.h"

#include "Shared/Units/SysUtils.h"
#include "Shared/Units/TextLocale.h"

#include <cstring>

namespace {

const char HexDigits[] = "0123456789ABCDEF";

// The position of the first character of the value of key, or npos.
size_t FindValue(const std::string& settings, const std::string& key) {
    // Lower-casing keeps byte lengths, so positions in the copy are positions in settings.
    std::string needle = LowerCaseText(key) + "=";
    // For "Port=3;Baud=9600" and the key "baud" the match is at 7 and the result is 12, just past
    // the "=".
    size_t at = LowerCaseText(settings).find(needle);
    return at == std::string::npos ? at : at + needle.size();
}

// Without the cast, the bytes of UTF-8 letters would be negative where char is signed and would be
// trimmed as blanks.
bool IsBlankOrControl(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

} // namespace

// An absent key, an empty value and an exception on the way all give an empty text, so a caller
// cannot tell them apart.
std::string GetParamValue(const std::string& settings, const std::string& key) {
    try {
        size_t start = FindValue(settings, key);
        if (start == std::string::npos)
            return "";
        size_t end = settings.find(';', start);
        if (end == std::string::npos)
            end = settings.size();
        while (start < end && IsBlankOrControl(settings[start]))
            ++start;
        while (end > start && IsBlankOrControl(settings[end - 1]))
            --end;
        return settings.substr(start, end - start);
    } catch (const std::exception&) {
        return "";
    }
}

std::string SetParamValue(const std::string& settings, const std::string& key,
                          const std::string& value, bool removeIfEmpty) {
    std::string result = settings;
    try {
        size_t start = FindValue(settings, key);
        if (start != std::string::npos) {
            size_t end = settings.find(';', start);
            if (value.empty() && removeIfEmpty) {
                // Steps back over the key and its "=". Removing B from "A=1;B=2;C=3" has start 6,
                // keyStart 4 and end 7, so four characters go, the ";" included, and "A=1;C=3" is
                // left.
                size_t keyStart = start - key.size() - 1;
                result.erase(keyStart,
                             end == std::string::npos ? std::string::npos : end + 1 - keyStart);
            } else {
                // Only the value is replaced, up to but not including the ";"; the key keeps the
                // spelling it has in the line.
                result.replace(start, end == std::string::npos ? std::string::npos : end - start,
                               value);
            }
        } else if (!value.empty()) {
            // Removing the last key leaves a ";" at the end, so a separator is added only where
            // there is none.
            if (!result.empty() && result.back() != ';')
                result += ';';
            result += key + "=" + value;
        }
    } catch (const std::exception&) {
    }
    return result;
}

std::string StatusLineText(const std::string& text) {
    std::string line;
    line.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue; // CR LF is one break
        line += text[i] == '\r' || text[i] == '\n' ? ' ' : text[i];
    }
    return line;
}

// Empty pieces between separators are kept, but not one after the last: "a;;b;" cut at ";" gives
// "a", "" and "b", and an empty text gives no pieces.
std::vector<std::string> SplitText(char separator, const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
        lines.push_back(text.substr(start, at - start));
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

// The caller owns the copy and must release it with FreeCString, whose delete[] matches the new[]
// here.
char* NewCString(const std::string& text) {
    char* copy = new char[text.size() + 1];
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

void FreeCString(char* text) {
    delete[] text;
}

std::string ByteToHex(uint8_t value) {
    return {HexDigits[value >> 4], HexDigits[value & 0x0F]};
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::string WordToHex(uint16_t value) {
    return ByteToHex(static_cast<uint8_t>(value >> 8)) + ByteToHex(static_cast<uint8_t>(value));
}

std::string HexDump(const uint8_t* data, size_t size) {
    std::string out;
    out.reserve(size * 3);
    for (size_t i = 0; i < size; ++i) {
        if (i)
            out += ' ';
        out += ByteToHex(data[i]);
    }
    return out;
}

std::string HexDump(const std::string& text) {
    return HexDump(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Chooses the pattern by the last digits of n, then puts n into it: 1 and 21 take oneFormat, 2 and
// 22 fewFormat, 0, 5 and 11 manyFormat.
std::string FormatPlural(int n, const std::string& manyFormat, const std::string& oneFormat,
                         const std::string& fewFormat) {
    const std::string* pattern = &manyFormat;
    // 11 to 14 take the many form in every hundred (111, 212), not only the first one.
    if (n % 100 < 11 || n % 100 > 14) {
        int last = n % 10; // keeps the sign of n: a negative n stays with the many form
        if (last == 1)
            pattern = &oneFormat;
        else if (last >= 2 && last <= 4)
            pattern = &fewFormat;
    }
    std::string out;
    for (size_t i = 0; i < pattern->size(); ++i) {
        char c = (*pattern)[i];
        if (c != '%') {
            out += c;
            continue;
        }
        // Skips flags, width and precision to reach the conversion letter, so "%05d" stops at the
        // "d". A length letter such as "l" also stops the scan and is then refused as a
        // conversion.
        size_t directiveEnd = pattern->find_first_not_of("-+ #.0123456789", i + 1);
        if (directiveEnd == std::string::npos)
            throw EConvertError(Format("Неверный формат \"%s\"", pattern->c_str()));
        // The test for NUL below is needed because strchr also finds the terminator of its list
        // and would accept a NUL inside the pattern.
        char conversion = (*pattern)[directiveEnd];
        if (conversion == '%' && directiveEnd == i + 1) {
            out += '%';
        } else if (conversion != '\0' && std::strchr("diuxX", conversion)) {
            std::string directive = pattern->substr(i, directiveEnd - i) + conversion;
            // Each directive is formatted on its own with the same n, so a pattern may show the
            // number more than once or not at all.
            out += Format(directive.c_str(), n);
        } else {
            throw EConvertError(Format("Неверный формат \"%s\"", pattern->c_str()));
        }
        // The loop's own increment then steps past the conversion letter.
        i = directiveEnd;
    }
    return out;
}

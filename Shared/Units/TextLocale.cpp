/*
 * Converts between UTF-8 and Windows-1251, maps letter case, and reads and writes numbers, dates
 * and times in the user's notation. The functions that read UTF-8 step through it with DecodeUtf8,
 * one code point at a time, and each decides for itself what an invalid byte becomes. Number and
 * date functions called without a separator or pattern take it from the one object behind
 * FormatSettings; LoadSystemFormatSettings overwrites that object, so it has to run before the
 * first text is read or shown. The Try functions leave their output untouched on failure, while
 * StrToFloat and StrToInt raise EConvertError.
 */
#include "Shared/Units/TextLocale.h"

#include "Shared/Units/SysUtils.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>
#include <langinfo.h>
#include <locale.h>

namespace {

// Code points of the bytes 80h to FFh.
const char32_t Cp1251High[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, // B8
};

// C0h to FFh are 64 letters in code point order, so they are computed: E0h gives 0x0410 + 0x20 =
// 0x0430. Only 80h to BFh go through the table, which is why it lists 64 codes.
char32_t AnsiToCodePoint(unsigned char c) {
    if (c < 0x80)
        return c;
    if (c >= 0xC0)
        return 0x0410 + (c - 0xC0);
    return Cp1251High[c - 0x80];
}

// The inverse of AnsiToCodePoint; -1 for a character without a code. The computed letters go back
// by arithmetic, so the search covers just the 64 listed entries: 0x20AC sits at index 8 and gives
// 88h.
int CodePointToAnsi(char32_t cp) {
    if (cp < 0x80)
        return static_cast<int>(cp);
    if (cp >= 0x0410 && cp <= 0x044F)
        return static_cast<int>(cp - 0x0410 + 0xC0);
    for (int i = 0; i < 64; ++i)
        if (Cp1251High[i] == cp)
            return 0x80 + i;
    return -1;
}

// The lead byte carries the length mark and the top bits, each further byte six bits: 0x0451
// becomes D1h 91h. Nothing is checked here, so cp must already be a valid code point.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes the UTF-8 sequence at text[pos]; returns its length, 0 when it is not valid.
size_t DecodeUtf8(const std::string& text, size_t pos, char32_t& cp) {
    unsigned char c = static_cast<unsigned char>(text[pos]);
    size_t length;
    // The smallest code point that needs this many bytes. A lower result is an overlong form, such
    // as C0h 80h for 0, and is refused below, so that each character has a single spelling.
    char32_t min;
    if (c < 0x80) {
        cp = c;
        return 1;
    } else if ((c & 0xE0) == 0xC0) {
        length = 2, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        length = 3, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        length = 4, cp = c & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (pos + length > text.size())
        return 0;
    for (size_t i = 1; i < length; ++i) {
        unsigned char next = static_cast<unsigned char>(text[pos + i]);
        if ((next & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (next & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return length;
}

// Case pairs of the letters of Windows-1251; every pair has the same UTF-8 length.
char32_t LowerCodePoint(char32_t cp) {
    if (cp >= 'A' && cp <= 'Z')
        return cp + 32;
    if (cp >= 0x0410 && cp <= 0x042F)
        return cp + 32;
    // These capitals have their small forms 0x50 further on, not 32: 0x0401 gives 0x0451.
    if (cp >= 0x0400 && cp <= 0x040F)
        return cp + 0x50;
    if (cp == 0x0490)
        return 0x0491;
    return cp;
}

// Must stay the mirror of LowerCodePoint. A pair with different UTF-8 lengths would shift
// positions in the mapped text and break the size check in SameText.
char32_t UpperCodePoint(char32_t cp) {
    if (cp >= 'a' && cp <= 'z')
        return cp - 32;
    if (cp >= 0x0430 && cp <= 0x044F)
        return cp - 32;
    if (cp >= 0x0450 && cp <= 0x045F)
        return cp - 0x50;
    if (cp == 0x0491)
        return 0x0490;
    return cp;
}

// Rebuilds the text with map applied to each code point. After an invalid byte decoding resumes at
// the very next one, so damage in one place does not keep later letters from being mapped.
template <typename Map> std::string MapLetters(const std::string& text, Map map) {
    std::string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        char32_t cp;
        size_t length = DecodeUtf8(text, pos, cp);
        if (length == 0) {
            out += text[pos++]; // not UTF-8: kept as it is
            continue;
        }
        AppendUtf8(out, map(cp));
        pos += length;
    }
    return out;
}

// Line breaks are no blanks here, so the number readers below refuse a text that ends in one.
bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string Trimmed(const std::string& text) {
    size_t first = 0, last = text.size();
    while (first < last && IsBlank(text[first]))
        ++first;
    while (last > first && IsBlank(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

std::string TwoDigits(int n) {
    std::string s = std::to_string(n);
    return s.size() < 2 ? "0" + s : s;
}

// strftime-style locale patterns -> the patterns of TFormatSettings.
std::string FromStrftime(const char* pattern) {
    // Copies ordinary characters and replaces each conversion: "%d.%m.%Y" becomes "dd.MM.yyyy". A
    // lone % at the end stays literal.
    std::string out;
    for (const char* p = pattern; *p; ++p) {
        if (*p != '%' || !p[1]) {
            out += *p;
            continue;
        }
        char c = *++p;
        if (c == 'E' || c == 'O') // alternative forms: same fields
            c = p[1] ? *++p : c;
        switch (c) {
        case 'd':
            out += "dd";
            break;
        case 'e':
            out += "d";
            break;
        case 'm':
            out += "MM";
            break;
        case 'y':
            out += "yy";
            break;
        case 'Y':
            out += "yyyy";
            break;
        case 'H':
            out += "HH";
            break;
        case 'k':
            out += "H";
            break;
        case 'I':
            out += "hh";
            break;
        case 'l':
            out += "h";
            break;
        case 'M':
            out += "mm";
            break;
        case 'S':
            out += "ss";
            break;
        case 'p':
            out += "tt";
            break;
        case 'T':
            out += "HH:mm:ss";
            break;
        case 'R':
            out += "HH:mm";
            break;
        case 'r':
            out += "hh:mm:ss tt";
            break;
        case 'D':
            out += "MM/dd/yy";
            break;
        case 'F':
            out += "yyyy-MM-dd";
            break;
        case '%':
            out += '%';
            break;
        // Fields without a counterpart, such as %a and %b, vanish, while the characters around
        // them stay.
        default:
            break;
        }
    }
    return out;
}

} // namespace

std::string Utf8ToAnsi(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        char32_t cp;
        size_t length = DecodeUtf8(text, pos, cp);
        if (length == 0) {
            out += '?';
            ++pos;
            continue;
        }
        int c = CodePointToAnsi(cp);
        out += c < 0 ? '?' : static_cast<char>(c);
        pos += length;
    }
    return out;
}

// Finds the first character that Utf8ToAnsi would replace by '?', so an empty result means that
// the conversion loses nothing.
std::string FirstNonAnsiCharacter(const std::string& text) {
    for (size_t pos = 0; pos < text.size();) {
        char32_t cp;
        size_t length = DecodeUtf8(text, pos, cp);
        if (length == 0)
            return text.substr(pos, 1);
        if (CodePointToAnsi(cp) < 0)
            return text.substr(pos, length);
        pos += length;
    }
    return {};
}

std::string AnsiToUtf8(const std::string& text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (char c : text)
        AppendUtf8(out, AnsiToCodePoint(static_cast<unsigned char>(c)));
    return out;
}

std::string LowerCaseText(const std::string& text) {
    return MapLetters(text, LowerCodePoint);
}

std::string UpperCaseText(const std::string& text) {
    return MapLetters(text, UpperCodePoint);
}

// The order is that of code points, not of the alphabet: ё (0x0451) comes after я (0x044F).
int CompareText(const std::string& a, const std::string& b) {
    // UTF-8 byte order is code point order.
    return LowerCaseText(a).compare(LowerCaseText(b));
}

// Case mapping keeps byte lengths, so texts of different size cannot match and need no lower-cased
// copies.
bool SameText(const std::string& a, const std::string& b) {
    return a.size() == b.size() && CompareText(a, b) == 0;
}

// Built on the first call. The language guards that construction between threads, but not later
// changes made through the reference.
TFormatSettings& FormatSettings() {
    static TFormatSettings settings;
    return settings;
}

void LoadSystemFormatSettings() {
    // A separate locale object leaves the process-wide C locale as it is, so printf and its
    // relatives keep their decimal separator.
    locale_t locale = newlocale(LC_ALL_MASK, "", nullptr);
    if (!locale)
        return; // an unusable environment locale: keep the current settings
    TFormatSettings& settings = FormatSettings();
    const char* radix = nl_langinfo_l(RADIXCHAR, locale);
    // The setting is a single char, so a separator of several bytes is passed over and the current
    // one stays.
    if (radix && radix[0] && !radix[1])
        settings.DecimalSeparator = radix[0];
    std::string date = FromStrftime(nl_langinfo_l(D_FMT, locale));
    std::string time = FromStrftime(nl_langinfo_l(T_FMT, locale));
    if (!date.empty())
        settings.ShortDateFormat = date;
    if (!time.empty())
        settings.LongTimeFormat = time;
    // Comes last because the strings from nl_langinfo_l belong to the locale; date and time are
    // copies by now.
    freelocale(locale);
}

bool TryStrToFloat(const std::string& text, double& value) {
    return TryStrToFloat(text, value, FormatSettings().DecimalSeparator);
}

// With a comma as separator, " -1,5e3 " is trimmed, the minus goes to negative, plain becomes
// "1.5e3" and the result is -1500. The sign stays out of plain because from_chars refuses a plus.
// Only digits, one separator and an exponent get through, so words such as "inf" and grouped
// numbers such as "1 000" fail before the conversion.
bool TryStrToFloat(const std::string& text, double& value, char decimalSeparator) {
    std::string s = Trimmed(text);
    // Rewritten into the form that from_chars reads, checking the grammar on the way.
    std::string plain;
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    size_t digits = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++digits)
        plain += s[i];
    if (i < s.size() && s[i] == decimalSeparator) {
        plain += '.';
        for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++digits)
            plain += s[i];
    }
    // digits counts both sides of the separator, so "5," and ",5" pass, while a lone sign or
    // separator fails.
    if (digits == 0)
        return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        plain += 'e';
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            plain += s[i++];
        size_t expDigits = 0;
        for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++expDigits)
            plain += s[i];
        if (expDigits == 0)
            return false;
    }
    if (i != s.size())
        return false;
    double result;
    auto [end, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), result);
    if (ec != std::errc() || end != plain.data() + plain.size() || std::isinf(result))
        return false; // out of range (underflow to 0 reports as an error as well)
    value = negative ? -result : result;
    return true;
}

// There is no grouping: "1,234" reads as 1.234, and "1.234,5" fails both ways.
bool TryStrToFloatPointOrComma(const std::string& text, double& value) {
    return TryStrToFloat(text, value, '.') || TryStrToFloat(text, value, ',');
}

double StrToFloat(const std::string& text) {
    double value;
    if (!TryStrToFloat(text, value))
        throw EConvertError(Format("\"%s\" не является правильным числом", text.c_str()));
    return value;
}

bool TryStrToInt64(const std::string& text, int64_t& value) {
    std::string s = Trimmed(text);
    const char* begin = s.data();
    const char* end = s.data() + s.size();
    // from_chars refuses a plus, so it is skipped here. The test for a minus stops "+-5" from
    // being read as -5; a lone "+" leaves an empty range, which from_chars rejects.
    if (begin != end && *begin == '+' && ++begin != end && *begin == '-')
        return false;
    int64_t result;
    auto [stop, ec] = std::from_chars(begin, end, result);
    if (ec != std::errc() || stop != end)
        return false;
    value = result;
    return true;
}

// Reads 64 bits first, so 2147483648 parses and then fails the range test instead of wrapping
// around.
bool TryStrToInt(const std::string& text, int32_t& value) {
    int64_t wide;
    if (!TryStrToInt64(text, wide) || wide < INT32_MIN || wide > INT32_MAX)
        return false;
    value = static_cast<int32_t>(wide);
    return true;
}

int32_t StrToInt(const std::string& text) {
    int32_t value;
    if (!TryStrToInt(text, value))
        throw EConvertError(Format("\"%s\" не является правильным целым числом", text.c_str()));
    return value;
}

std::string FloatToStr(double value) {
    return FloatToStr(value, FormatSettings().DecimalSeparator);
}

std::string FloatToStr(double value, char decimalSeparator) {
    return FloatToStrPrecision(value, 15, decimalSeparator);
}

// to_chars produces the digits, then its notation is rewritten. The general form takes an exponent
// below -4 or from precision upwards: with 3 digits, 1234 gives "1.23e+03", which becomes
// "1,23E3".
std::string FloatToStrPrecision(double value, int precision, char decimalSeparator) {
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value < 0 ? "-INF" : "INF";
    // Catches -0 too, which would otherwise come out as "-0".
    if (value == 0)
        return "0";
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general,
                                precision < 1    ? 1
                                : precision > 17 ? 17
                                                 : precision);
    std::string raw(buffer, result.ptr);
    // "1.5e-07" -> "1,5E-7"
    std::string out;
    size_t e = raw.find('e');
    std::string mantissa = raw.substr(0, e);
    for (char c : mantissa)
        out += c == '.' ? decimalSeparator : c;
    if (e != std::string::npos) {
        out += 'E';
        size_t i = e + 1;
        if (raw[i] == '-')
            out += '-';
        if (raw[i] == '-' || raw[i] == '+')
            ++i;
        // Drops the exponent's padding but keeps its last digit.
        while (i + 1 < raw.size() && raw[i] == '0')
            ++i;
        out += raw.substr(i);
    }
    return out;
}

TDecimalDigits ShortestDigits(float value) {
    // Zero has no significant digits, and the texts of infinity and NaN lack the 'e' that ends the
    // loop below. For 3070.54 the text is "3.07054e+03", which gives Digits "307054" and Exponent
    // 3.
    SUITE_ASSERT(std::isfinite(value) && value != 0);
    char buffer[32];
    auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    // "-1.2345678e-05": sign, one digit, maybe a point and more digits, the exponent.
    const std::string raw(buffer, result.ptr);
    TDecimalDigits number;
    size_t i = 0;
    number.Negative = raw[0] == '-';
    if (number.Negative)
        ++i;
    for (; raw[i] != 'e'; ++i)
        if (raw[i] != '.')
            number.Digits += raw[i];
    // The exponent's plus is skipped because from_chars refuses it; a minus is left for it to
    // read.
    std::from_chars(raw.data() + i + 1 + (raw[i + 1] == '+'), raw.data() + raw.size(),
                    number.Exponent);
    while (number.Digits.size() > 1 && number.Digits.back() == '0')
        number.Digits.pop_back();
    return number;
}

// The same limits that FloatToStr gets from to_chars with 15 digits; change them together, or
// singles and doubles will switch form at different sizes.
bool GeneralFormIsScientific(int exponent) {
    return exponent <= -5 || exponent >= 15;
}

std::string DecimalDigitsText(const TDecimalDigits& number, bool scientific,
                              char decimalSeparator) {
    const std::string& d = number.Digits;
    std::string out = number.Negative ? "-" : "";
    if (scientific) {
        out += d[0];
        if (d.size() > 1)
            out += decimalSeparator + d.substr(1);
        return out + "E" + std::to_string(number.Exponent);
    }
    // Digits "12" with exponent -4 get three zeros after the separator: "0,00012".
    if (number.Exponent < 0)
        return out + "0" + decimalSeparator + std::string(-number.Exponent - 1, '0') + d;
    // The number of digits before the separator: exponent 3 gives 4, so "307054" becomes
    // "3070,54". Fewer digits are filled up with zeros and need no separator: "5" with exponent 2
    // gives "500".
    const size_t whole = static_cast<size_t>(number.Exponent) + 1;
    if (d.size() <= whole)
        return out + d + std::string(whole - d.size(), '0');
    return out + d.substr(0, whole) + decimalSeparator + d.substr(whole);
}

std::string SingleToStr(float value, char decimalSeparator) {
    // ShortestDigits refuses these values; FloatToStr has fixed texts for them.
    if (!std::isfinite(value) || value == 0)
        return FloatToStr(value, decimalSeparator);
    const TDecimalDigits number = ShortestDigits(value);
    return DecimalDigitsText(number, GeneralFormIsScientific(number.Exponent), decimalSeparator);
}

TDateTimeParts Now() {
    // One clock reading serves both the seconds and the milliseconds, so that they belong to the
    // same instant.
    auto now = std::chrono::system_clock::now();
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    TDateTimeParts parts;
    parts.Year = local.tm_year + 1900;
    parts.Month = local.tm_mon + 1;
    parts.Day = local.tm_mday;
    parts.Hour = local.tm_hour;
    parts.Minute = local.tm_min;
    parts.Second = local.tm_sec;
    // The remainder takes the sign of the count, so a clock set before 1970 can give a negative
    // one; adding 1000 brings it into 1 to 999.
    parts.Millisecond = static_cast<int>(ms.count() < 0 ? ms.count() + 1000 : ms.count());
    return parts;
}

// Works on runs of one repeated character: the letter picks the field, the length of the run its
// width. 5 March 2024 with "dd.M.yy" gives "05.3.24". There is no quoting, so a field letter
// inside a literal word is replaced too.
std::string FormatDateTime(const std::string& format, const TDateTimeParts& value) {
    std::string out;
    for (size_t i = 0; i < format.size();) {
        char c = format[i];
        size_t run = 1;
        while (i + run < format.size() && format[i + run] == c)
            ++run;
        // Midnight and noon both show 12: hour 0 gives 12, hour 13 gives 1.
        int hour12 = value.Hour % 12 == 0 ? 12 : value.Hour % 12;
        auto field = [&](int n) { out += run >= 2 ? TwoDigits(n) : std::to_string(n); };
        switch (c) {
        case 'd':
            field(value.Day);
            break;
        case 'M':
            field(value.Month);
            break;
        case 'y':
            if (run >= 3)
                out += std::to_string(value.Year);
            else
                out += TwoDigits(value.Year % 100);
            break;
        case 'H':
            field(value.Hour);
            break;
        case 'h':
            field(hour12);
            break;
        case 'm':
            field(value.Minute);
            break;
        case 's':
            field(value.Second);
            break;
        case 'z':
            out += run >= 3 ? Format("%03d", value.Millisecond) : std::to_string(value.Millisecond);
            break;
        case 't':
            if (run >= 2) {
                out += value.Hour < 12 ? "AM" : "PM";
                break;
            }
            // A single t is no field and is copied as literal text.
            [[fallthrough]];
        default:
            out.append(run, c);
            break;
        }
        i += run;
    }
    return out;
}

std::string DateTimeToStr(const TDateTimeParts& value) {
    const TFormatSettings& settings = FormatSettings();
    std::string text = FormatDateTime(settings.ShortDateFormat, value);
    if (value.Hour || value.Minute || value.Second || value.Millisecond)
        text += " " + FormatDateTime(settings.LongTimeFormat, value);
    return text;
}

std::string TimeToStr(const TDateTimeParts& value) {
    return FormatDateTime(FormatSettings().LongTimeFormat, value);
}

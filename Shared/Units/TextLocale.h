#pragma once

// Texts and the user's locale. Every text in memory is UTF-8; Windows-1251 exists only at the
// edges where the system's own files use it. The user's number, date and time conventions are
// process-wide settings: each program fills them from the system locale at start-up
// (LoadSystemFormatSettings), tests set them explicitly.

#include <cstdint>
#include <string>

// ---- Windows-1251 ----

// UTF-8 -> Windows-1251. A character that the code page lacks, and a byte that is not valid
// UTF-8, become '?'.
std::string Utf8ToAnsi(const std::string& text);
// The first character of a UTF-8 text that Windows-1251 lacks, as it stands in the text (a byte
// that is not valid UTF-8 counts as such a character); empty when the code page holds it all.
std::string FirstNonAnsiCharacter(const std::string& text);
// Windows-1251 -> UTF-8. Every byte maps (the one unassigned code, 98h, to U+0098).
std::string AnsiToUtf8(const std::string& text);

// ---- Letter case (Latin and Cyrillic alike, Ё/ё included) ----

// Lower-/upper-case copy of a UTF-8 text. Only letters change, and each keeps its byte length,
// so a position in the copy is the same position in the original.
std::string LowerCaseText(const std::string& text);
std::string UpperCaseText(const std::string& text);
// Compares without regard to letter case: <0, 0 or >0 by the code points of the lower-cased
// texts.
int CompareText(const std::string& a, const std::string& b);
bool SameText(const std::string& a, const std::string& b);

// ---- The user's conventions ----

struct TFormatSettings {
    char DecimalSeparator = ',';
    // Patterns: d dd M MM yy yyyy h hh H HH m mm s ss z zzz; anything else is literal text.
    // h/hh are hours of a 12-hour clock, followed by the literal "AM"/"PM" pattern "tt".
    std::string ShortDateFormat = "dd.MM.yyyy";
    std::string LongTimeFormat = "H:mm:ss";
};

// The process-wide settings; starts with the Russian conventions shown above.
TFormatSettings& FormatSettings();
// Fills FormatSettings() from the system locale (LC_NUMERIC and LC_TIME of the environment).
void LoadSystemFormatSettings();

// ---- Numbers ----

// Reads a decimal number in the user's notation: optional blanks, an optional sign, digits with
// at most one decimal separator (at least one digit), an optional exponent (E or e, optional
// sign, digits), optional blanks. No thousands separators, no infinities.
bool TryStrToFloat(const std::string& text, double& value);
bool TryStrToFloat(const std::string& text, double& value, char decimalSeparator);
// The same with the point and the comma alike as the decimal separator: what a user types into
// a number edit and a scheme's default, which must read the same on every workstation.
bool TryStrToFloatPointOrComma(const std::string& text, double& value);
// As TryStrToFloat; raises EConvertError "\"%s\" не является правильным числом".
double StrToFloat(const std::string& text);
// Reads a whole decimal number: optional blanks, an optional sign, digits, optional blanks;
// false when it does not fit in 64 bits.
bool TryStrToInt64(const std::string& text, int64_t& value);
// The same within 32 bits.
bool TryStrToInt(const std::string& text, int32_t& value);
// The platform's integer conversion: raises EConvertError
// "\"%s\" не является правильным целым числом" for a text that is no 32-bit whole number.
int32_t StrToInt(const std::string& text);

// The general number text: the shortest general form with up to 15 significant digits and the
// user's decimal separator; scientific form (1E20, 1,5E-7) when the decimal exponent is -5 or
// lower, or 15 or higher. 0 is "0" (also -0); NaN is "NAN", infinities "INF" and "-INF".
std::string FloatToStr(double value);
std::string FloatToStr(double value, char decimalSeparator);
// The same with a chosen number of significant digits (1 to 17).
std::string FloatToStrPrecision(double value, int precision, char decimalSeparator);

// The shortest decimal digits of a single that read back as the same single: the value is
// 0.D1D2... or -0.D1D2... times ten to Exponent + 1, that is D1,D2... times ten to Exponent
// (Digits has no leading or trailing zeros). The value must be finite and not zero.
struct TDecimalDigits {
    bool Negative = false;
    std::string Digits;
    int Exponent = 0;
};
TDecimalDigits ShortestDigits(float value);
// Whether the general number text writes a number of this decimal exponent in scientific form.
bool GeneralFormIsScientific(int exponent);
// The digits written out as the general number text does: scientific ("1,5E-7") or fixed
// ("0,00012", "3070,54"), no group separators.
std::string DecimalDigitsText(const TDecimalDigits& number, bool scientific, char decimalSeparator);
// The general number text of a single with the fewest digits that read back as the same single
// (0,1 for the single nearest 0.1, where the double it widens to shows 0,100000001490116).
std::string SingleToStr(float value, char decimalSeparator);

// ---- Dates and times ----

struct TDateTimeParts {
    int Year = 1899, Month = 12, Day = 30;
    int Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};

// The current local date and time.
TDateTimeParts Now();
// Formats with the patterns described at TFormatSettings.
std::string FormatDateTime(const std::string& format, const TDateTimeParts& value);
// The default date-time text: short date, a blank, long time; the time left out when it is
// exactly midnight (hours, minutes, seconds and milliseconds all 0).
std::string DateTimeToStr(const TDateTimeParts& value);
// The time of day in the long time format.
std::string TimeToStr(const TDateTimeParts& value);

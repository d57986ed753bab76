#pragma once

// How the editor panel presents a field's stored value and what it stores back from the
// control: display offset, hexadecimal, the user's decimal separator, enumerations. Free of
// the window so that the rules are tested on their own.

#include "Shared/Units/Variant.h"

#include <cstdint>
#include <string>

class TSchemeNode;

// The editor a field gets: its "ctrl" when given, else Check for a one-bit field, else Edit.
int EditorKind(const TSchemeNode& field);

// A hexadecimal text as a 32-bit integer, read two characters at a time from the right end
// (the rightmost pair is byte 0). An odd-length text gets a leading "0"; a character that is
// no hexadecimal digit counts as 0; a blank where the high digit of a pair would be is
// skipped and the high digit taken from the character before it. "1A2B" gives 6699, "ABC"
// 2748, "FFFFFFFF" -1.
int32_t HexToInt(const std::string& text);

// The text a text box shows for the value: the value plus "offs"; unsigned fields with
// "Hex=TRUE" in upper-case hexadecimal with at least 2, 4 or 8 digits, reals with the user's
// decimal separator. Raises the Variant conversion error for a value that is no number.
std::string EditText(const TSchemeNode& field, const Variant& value);
// The values a text box of an integer field accepts, as shown (with "offs"): the values the
// field can hold in the image (FieldValueRange), so that nothing accepted is cut when written.
struct TEditRange {
    int64_t Min = 0;
    int64_t Max = 0;
};
TEditRange EditRange(const TSchemeNode& field);
// "Допустимые значения: 0..255" (hexadecimal bounds for a hex field).
std::string EditRangeText(const TSchemeNode& field);

// The value stored from a text box's text, minus "offs": a real for a Float field (the user's
// decimal separator or the point), else an integer (hexadecimal digits under "Hex=TRUE"). A
// text that is no number, or a value outside the field's range, raises EConvertError with the
// reason and the range ("Значение 300 вне допустимого диапазона. Допустимые значения: 0..255").
Variant EditValue(const TSchemeNode& field, const std::string& text);

// The position of the field's enumeration entry that holds the value, or -1 (Combo, Radio).
int EnumPosition(const TSchemeNode& field, const Variant& value);
// The value of the entry at the position (Combo, Radio); "Нет значения с индексом %d" outside.
Variant EnumPositionValue(const TSchemeNode& field, int position);

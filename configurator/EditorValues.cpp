#include "configurator/EditorValues.h"

#include "Shared/Units/StrRoutines.h"
#include "Shared/Units/SysUtils.h"
#include "Shared/Units/TextLocale.h"
#include "configurator/SchemeModel.h"

namespace {

// A character that is no hex digit counts as 0 in a typed hex text.
int HexDigit(char c) {
    int value = HexDigitValue(c);
    return value < 0 ? 0 : value;
}

// An integer result of an edit: Int32 when it fits, else Int64 (a UInt32 above 2^31 - 1).
Variant IntegerValue(int64_t value) {
    if (value >= INT32_MIN && value <= INT32_MAX)
        return Variant(static_cast<int32_t>(value));
    return Variant(value);
}

int HexDigits(int nodeType) {
    switch (nodeType) {
    case ntUInt8:
        return 2;
    case ntUInt16:
        return 4;
    case ntUInt32:
        return 8;
    default:
        return 0; // signed types show decimal
    }
}

} // namespace

int EditorKind(const TSchemeNode& field) {
    if (field.Ctrl != ckNone)
        return field.Ctrl;
    return field.Field != -1 && field.BitCount == 1 ? ckCheck : ckEdit;
}

int32_t HexToInt(const std::string& text) {
    std::string s = text.size() % 2 ? "0" + text : text;
    uint32_t result = 0;
    int shift = 0;
    // i: the low digit of the pair about to be read.
    for (int i = static_cast<int>(s.size()) - 1; i >= 0; shift += 8) {
        int high = i - 1;
        if (high >= 0 && s[high] == ' ')
            --high;
        int pair = (high >= 0 ? HexDigit(s[high]) : 0) * 16 + HexDigit(s[i]);
        if (shift < 32) // the sum is kept to 32 bits
            result |= static_cast<uint32_t>(pair) << shift;
        i = high - 1;
    }
    return static_cast<int32_t>(result);
}

std::string EditText(const TSchemeNode& field, const Variant& value) {
    if (field.NodeType == ntFloat) {
        double shown = value.AsDouble() + field.Offs;
        // A single read from the image shows with the digits a single holds.
        if (value.Kind() == vkSingle)
            return Variant(static_cast<float>(shown)).AsString();
        return Variant(shown).AsString();
    }
    int64_t shown = value.AsInt64() + field.Offs;
    int digits = IsHexFormat(field) ? HexDigits(field.NodeType) : 0;
    if (digits == 0)
        return std::to_string(shown);
    return Format("%0*X", digits, static_cast<uint32_t>(shown));
}

Variant EditValue(const TSchemeNode& field, const std::string& text) {
    if (field.NodeType == ntFloat) {
        double value = 0;
        if (!TryStrToFloat(text, value))
            value = 0;
        return Variant(value - field.Offs);
    }
    int64_t value = 0;
    if (IsHexFormat(field))
        value = HexToInt(text);
    else if (!TryStrToInt64(text, value))
        value = 0;
    return IntegerValue(value - field.Offs);
}

int EnumPosition(const TSchemeNode& field, const Variant& value) {
    return EnumIndex(field.Enum, value.AsInteger());
}

Variant EnumPositionValue(const TSchemeNode& field, int position) {
    return Variant(EnumValue(field.Enum, position));
}

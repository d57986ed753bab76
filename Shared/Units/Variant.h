#pragma once

// The tagged value of scheme defaults, data-tree values and the expression engine.
//
// Conversion rules (As... and ConvertTo):
// - empty counts as 0, as the empty text and as false;
// - null and error codes convert to nothing: every conversion of them raises EConvertError
//   (ConvertTo the value's own kind excepted);
// - a Boolean counts as -1 (true) or 0 (false), and reads as the text "True" or "False";
// - a text is read as a number in the user's notation (TryStrToFloat; a whole number beyond
//   the precision of a double is read exactly), and as a Boolean by the words True and False
//   in any letter case or, when it is a number, by that number (non-zero is true);
// - a real converts to an integer by rounding to the nearest, halves to the even neighbour;
// - integers and reals read as texts in the general number form (FloatToStr; a single with
//   up to 7 significant digits);
// - a number outside the range of the target kind, a NaN or an infinity converted to an
//   integer, and a text that is not a number raise EConvertError.
// Texts are UTF-8.

#include <cstdint>
#include <string>
#include <variant>

enum TVarKind {
    vkEmpty,
    vkNull,
    vkBoolean,
    vkInt8,
    vkInt16,
    vkInt32,
    vkUInt8,
    vkUInt16,
    vkUInt32,
    vkInt64,
    vkSingle,
    vkDouble,
    vkString,
    vkError,
};

// The name of a kind as error texts show it: "Empty", "Int32", "String", ...
const char* VarKindName(TVarKind kind);

class Variant {
public:
    Variant() = default; // empty
    Variant(bool value) : FValue(value) {}
    Variant(int8_t value) : FValue(value) {}
    Variant(int16_t value) : FValue(value) {}
    Variant(int32_t value) : FValue(value) {}
    Variant(uint8_t value) : FValue(value) {}
    Variant(uint16_t value) : FValue(value) {}
    Variant(uint32_t value) : FValue(value) {}
    Variant(int64_t value) : FValue(value) {}
    Variant(long long value) : FValue(static_cast<int64_t>(value)) {}
    Variant(float value) : FValue(value) {}
    Variant(double value) : FValue(value) {}
    Variant(std::string value) : FValue(std::move(value)) {}
    Variant(const char* value) : FValue(std::string(value)) {}

    static Variant Null();
    static Variant Error(int32_t code);

    TVarKind Kind() const { return static_cast<TVarKind>(FValue.index()); }
    bool IsEmpty() const { return Kind() == vkEmpty; }
    bool IsNull() const { return Kind() == vkNull; }
    bool IsString() const { return Kind() == vkString; }
    // Boolean, the integers and the reals.
    bool IsNumeric() const { return Kind() >= vkBoolean && Kind() <= vkDouble; }
    bool IsInteger() const { return Kind() >= vkInt8 && Kind() <= vkInt64; }
    bool IsReal() const { return Kind() == vkSingle || Kind() == vkDouble; }

    bool AsBoolean() const;
    int32_t AsInteger() const;
    int64_t AsInt64() const;
    double AsDouble() const;
    std::string AsString() const;
    // The code of an error value; raises EConvertError for any other kind.
    int32_t ErrorCode() const;

    // The value converted to the given kind by the rules above. To vkEmpty it always gives
    // empty; to vkNull or vkError only a value of that kind converts.
    Variant ConvertTo(TVarKind kind) const;

    // Same kind and same value (a NaN equals nothing). No conversions.
    bool operator==(const Variant& other) const { return FValue == other.FValue; }

private:
    struct NullTag {
        bool operator==(const NullTag&) const = default;
    };
    struct ErrorTag {
        int32_t Code;
        bool operator==(const ErrorTag&) const = default;
    };
    // In the order of TVarKind.
    using Storage = std::variant<std::monostate, NullTag, bool, int8_t, int16_t, int32_t, uint8_t,
                                 uint16_t, uint32_t, int64_t, float, double, std::string, ErrorTag>;
    explicit Variant(Storage value) : FValue(std::move(value)) {}
    // The value as a whole number; failures name the target kind.
    int64_t WholeValue(TVarKind target) const;

    Storage FValue;
};

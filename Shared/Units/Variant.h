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
#include <memory>
#include <new>
#include <string>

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
    Variant() noexcept : FData{} {} // empty
    Variant(bool value) noexcept : FKind(vkBoolean), FData{.Whole = value} {}
    Variant(int8_t value) noexcept : FKind(vkInt8), FData{.Whole = value} {}
    Variant(int16_t value) noexcept : FKind(vkInt16), FData{.Whole = value} {}
    Variant(int32_t value) noexcept : FKind(vkInt32), FData{.Whole = value} {}
    Variant(uint8_t value) noexcept : FKind(vkUInt8), FData{.Whole = value} {}
    Variant(uint16_t value) noexcept : FKind(vkUInt16), FData{.Whole = value} {}
    Variant(uint32_t value) noexcept : FKind(vkUInt32), FData{.Whole = value} {}
    Variant(int64_t value) noexcept : FKind(vkInt64), FData{.Whole = value} {}
    Variant(long long value) noexcept : FKind(vkInt64), FData{.Whole = value} {}
    Variant(float value) noexcept : FKind(vkSingle), FData{.Single = value} {}
    Variant(double value) noexcept : FKind(vkDouble), FData{.Real = value} {}
    Variant(std::string value) noexcept : FKind(vkString), FText(std::move(value)) {}
    Variant(const char* value) : FKind(vkString), FText(value) {}

    Variant(const Variant& other) : FKind(other.FKind) {
        if (other.FKind == vkString)
            new (&FText) std::string(other.FText);
        else
            FData = other.FData;
    }
    Variant(Variant&& other) noexcept : FKind(other.FKind) {
        if (other.FKind == vkString)
            new (&FText) std::string(std::move(other.FText));
        else
            FData = other.FData;
    }
    ~Variant() {
        if (FKind == vkString)
            std::destroy_at(&FText);
    }
    Variant& operator=(const Variant& other) {
        if (FKind != vkString && other.FKind != vkString) {
            FKind = other.FKind;
            FData = other.FData;
        } else
            AssignText(other);
        return *this;
    }
    Variant& operator=(Variant&& other) noexcept {
        if (FKind != vkString && other.FKind != vkString) {
            FKind = other.FKind;
            FData = other.FData;
        } else
            MoveText(std::move(other));
        return *this;
    }

    static Variant Null() noexcept { return Variant(vkNull, 0); }
    static Variant Error(int32_t code) noexcept { return Variant(vkError, code); }

    TVarKind Kind() const { return static_cast<TVarKind>(FKind); }
    bool IsEmpty() const { return Kind() == vkEmpty; }
    bool IsNull() const { return Kind() == vkNull; }
    bool IsString() const { return Kind() == vkString; }
    // Boolean, the integers and the reals.
    bool IsNumeric() const { return Kind() >= vkBoolean && Kind() <= vkDouble; }
    bool IsInteger() const { return Kind() >= vkInt8 && Kind() <= vkInt64; }
    bool IsReal() const { return Kind() == vkSingle || Kind() == vkDouble; }

    bool AsBoolean() const { return Kind() == vkBoolean ? FData.Whole != 0 : TruthValue(); }
    int32_t AsInteger() const;
    int64_t AsInt64() const { return IsInteger() ? FData.Whole : WholeValue(vkInt64); }
    double AsDouble() const { return Kind() == vkDouble ? FData.Real : RealValue(); }
    std::string AsString() const;
    // The code of an error value; raises EConvertError for any other kind.
    int32_t ErrorCode() const;

    // The value converted to the given kind by the rules above. To vkEmpty it always gives
    // empty; to vkNull or vkError only a value of that kind converts.
    Variant ConvertTo(TVarKind kind) const;

    // Same kind and same value (a NaN equals nothing). No conversions.
    bool operator==(const Variant& other) const {
        if (FKind != other.FKind)
            return false;
        switch (FKind) {
        case vkEmpty:
        case vkNull:
            return true;
        case vkSingle:
            return FData.Single == other.FData.Single;
        case vkDouble:
            return FData.Real == other.FData.Real;
        case vkString:
            return FText == other.FText;
        default:
            return FData.Whole == other.FData.Whole;
        }
    }

private:
    // Boolean (0 or 1), the integers and error codes are kept in Whole.
    union TPayload {
        int64_t Whole;
        float Single;
        double Real;
    };
    Variant(TVarKind kind, int64_t whole) noexcept : FKind(kind), FData{.Whole = whole} {}
    // Assignments where either side is a text.
    void AssignText(const Variant& other);
    void MoveText(Variant&& other) noexcept;
    // The conversions of the kinds that the inline readers leave.
    bool TruthValue() const;
    double RealValue() const;
    // The value as a whole number; failures name the target kind.
    int64_t WholeValue(TVarKind target) const;

    uint8_t FKind = vkEmpty; // TVarKind
    union {
        TPayload FData;
        std::string FText;
    };
};

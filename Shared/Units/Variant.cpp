/*
 * Converts tagged values between kinds and carries out the assignments that involve a text.
 * ConvertTo picks the reader for the target kind: WholeValue, AsDouble, AsBoolean or AsString.
 * Each reader switches on the kind held, and the kinds left to a default branch either go on
 * through AsInt64 or raise. Failures leave as EConvertError. FKind tells which member of the union
 * is alive, so the text has to be constructed and destroyed by hand whenever the kind changes to
 * or from vkString.
 */
#include "Shared/Units/Variant.h"

#include "Shared/Units/SysUtils.h"
#include "Shared/Units/TextLocale.h"

#include <cmath>
#include <limits>

namespace {

// Indexed by the value of TVarKind, so the order must follow the enum: vkString is 12 and finds
// "String".
const char* const KindNames[] = {"Empty",  "Null",   "Boolean", "Int8",   "Int16",
                                 "Int32",  "UInt8",  "UInt16",  "UInt32", "Int64",
                                 "Single", "Double", "String",  "Error"};

[[noreturn]] void RaiseCannotConvert(TVarKind from, TVarKind to) {
    throw EConvertError(Format("Невозможно преобразовать значение типа %s в тип %s",
                               VarKindName(from), VarKindName(to)));
}

[[noreturn]] void RaiseNotANumber(const std::string& text) {
    throw EConvertError(Format("\"%s\" не является правильным числом", text.c_str()));
}

[[noreturn]] void RaiseOutOfRange(const std::string& value, TVarKind to) {
    throw EConvertError(
        Format("Значение %s выходит за пределы типа %s", value.c_str(), VarKindName(to)));
}

// An exact half is halved, rounded and doubled, which always lands on an even number: 2.5 gives 2
// * round(1.25) = 2, and 3.5 gives 2 * round(1.75) = 4.
double RoundHalfEven(double x) {
    double r = std::round(x); // halves away from zero
    if (std::fabs(x - std::trunc(x)) == 0.5)
        r = 2.0 * std::round(x / 2.0);
    return r;
}

// A real rounded to a whole number that int64_t holds.
int64_t RealToInt64(double x, TVarKind to) {
    double r = RoundHalfEven(x);
    // 2^63 is exactly representable; every double below it converts.
    if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0))
        RaiseOutOfRange(FloatToStr(x), to);
    // A NaN fails both comparisons, so the negated test has raised for it as well as for the
    // infinities. Casting any of them would be undefined.
    return static_cast<int64_t>(r);
}

// Works for types whose limits int64_t can hold. The maximum of uint64_t would become -1 here and
// refuse every value.
template <typename T> bool Fits(int64_t value) {
    return value >= static_cast<int64_t>(std::numeric_limits<T>::min()) &&
           value <= static_cast<int64_t>(std::numeric_limits<T>::max());
}

} // namespace

const char* VarKindName(TVarKind kind) {
    return kind >= vkEmpty && kind <= vkError ? KindNames[kind] : "?";
}

// Two texts are assigned in place. Otherwise a temporary copy goes to the move assignment, which
// ends in MoveText because one side is a text.
void Variant::AssignText(const Variant& other) {
    if (this == &other)
        return;
    if (FKind == vkString && other.FKind == vkString) {
        FText = other.FText;
        return;
    }
    // Copied first, so that a failed copy leaves this value as it was.
    *this = Variant(other);
}

// The caller guarantees that at least one side is a text; with none, the last branch would destroy
// a string that was never constructed. A source that held a text keeps its kind, so its own
// destructor still releases the string.
void Variant::MoveText(Variant&& other) noexcept {
    if (this == &other)
        return;
    if (FKind == vkString && other.FKind == vkString)
        FText = std::move(other.FText);
    else if (other.FKind == vkString)
        new (&FText) std::string(std::move(other.FText));
    else {
        // The string must end before FData overwrites its storage, or its buffer would leak.
        std::destroy_at(&FText);
        FData = other.FData;
    }
    // Set last, because the branches above need the old kind.
    FKind = other.FKind;
}

int32_t Variant::ErrorCode() const {
    if (Kind() != vkError)
        RaiseCannotConvert(Kind(), vkError);
    return static_cast<int32_t>(FData.Whole);
}

// The target only names the kind in error texts. Its range is left to the caller: 300 comes back
// unchanged for vkUInt8, and ConvertTo refuses it.
int64_t Variant::WholeValue(TVarKind target) const {
    switch (Kind()) {
    case vkEmpty:
        return 0;
    case vkBoolean:
        // True as -1 fits the signed kinds only, so converting it to vkUInt8 raises.
        return FData.Whole != 0 ? -1 : 0;
    case vkInt8:
    case vkInt16:
    case vkInt32:
    case vkUInt8:
    case vkUInt16:
    case vkUInt32:
    case vkInt64:
        return FData.Whole;
    case vkSingle:
        return RealToInt64(FData.Single, target);
    case vkDouble:
        return RealToInt64(FData.Real, target);
    case vkString: {
        const std::string& text = FText;
        int64_t whole;
        // Tried before the real reading, since a double would turn 9007199254740993 into
        // 9007199254740992.
        if (TryStrToInt64(text, whole))
            return whole;
        double real;
        if (!TryStrToFloat(text, real))
            RaiseNotANumber(text);
        return RealToInt64(real, target);
    }
    default:
        RaiseCannotConvert(Kind(), target);
    }
}

int32_t Variant::AsInteger() const {
    return static_cast<int32_t>(ConvertTo(vkInt32).FData.Whole);
}

double Variant::RealValue() const {
    switch (Kind()) {
    case vkSingle:
        return FData.Single;
    case vkDouble:
        return FData.Real;
    case vkString: {
        const std::string& text = FText;
        double real;
        if (!TryStrToFloat(text, real))
            RaiseNotANumber(text);
        return real;
    }
    case vkNull:
    case vkError:
        RaiseCannotConvert(Kind(), vkDouble);
    default:
        // Empty, Boolean and the integers arrive here. An Int64 beyond 2^53 may lose its lowest
        // digits.
        return static_cast<double>(AsInt64());
    }
}

bool Variant::TruthValue() const {
    switch (Kind()) {
    case vkEmpty:
        return false;
    case vkBoolean:
        return FData.Whole != 0;
    case vkSingle:
    case vkDouble:
        // A NaN differs from 0 and so counts as true.
        return AsDouble() != 0;
    case vkString: {
        const std::string& text = FText;
        if (SameText(text, "True"))
            return true;
        if (SameText(text, "False"))
            return false;
        double real;
        if (!TryStrToFloat(text, real))
            throw EConvertError(
                Format("\"%s\" не является правильным логическим значением", text.c_str()));
        return real != 0;
    }
    case vkNull:
    case vkError:
        RaiseCannotConvert(Kind(), vkBoolean);
    default:
        return AsInt64() != 0;
    }
}

std::string Variant::AsString() const {
    switch (Kind()) {
    case vkEmpty:
        return "";
    case vkBoolean:
        return FData.Whole != 0 ? "True" : "False";
    case vkSingle:
        // Seven digits hide the tail that widening to double exposes: 0.1 held as a single widens
        // to about 0.100000001.
        return FloatToStrPrecision(FData.Single, 7, FormatSettings().DecimalSeparator);
    case vkDouble:
        return FloatToStr(FData.Real);
    case vkString:
        return FText;
    case vkNull:
    case vkError:
        RaiseCannotConvert(Kind(), vkString);
    default:
        return std::to_string(AsInt64());
    }
}

Variant Variant::ConvertTo(TVarKind kind) const {
    // This is the one way for a null or an error code to pass through unharmed.
    if (kind == Kind())
        return *this;
    // The argument serves only to deduce T. For the text "300" and vkUInt8, WholeValue gives 300,
    // which is above 255, and the error shows the source value as text.
    auto narrow = [&]<typename T>(T) -> Variant {
        int64_t value = WholeValue(kind);
        if (!Fits<T>(value))
            RaiseOutOfRange(AsString(), kind);
        return Variant(static_cast<T>(value));
    };
    switch (kind) {
    case vkEmpty:
        return Variant();
    case vkBoolean:
        return Variant(AsBoolean());
    case vkInt8:
        return narrow(int8_t());
    case vkInt16:
        return narrow(int16_t());
    case vkInt32:
        return narrow(int32_t());
    case vkUInt8:
        return narrow(uint8_t());
    case vkUInt16:
        return narrow(uint16_t());
    case vkUInt32:
        return narrow(uint32_t());
    case vkInt64:
        return Variant(WholeValue(kind));
    case vkSingle: {
        double value = AsDouble();
        // Infinities and NaN exist in a single too and pass. Only a finite value beyond its range
        // raises.
        if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<float>::max())
            RaiseOutOfRange(AsString(), kind);
        return Variant(static_cast<float>(value));
    }
    case vkDouble:
        return Variant(AsDouble());
    case vkString:
        return Variant(AsString());
    default:
        RaiseCannotConvert(Kind(), kind);
    }
}

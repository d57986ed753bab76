#include "Shared/Units/Variant.h"

#include "Shared/Units/SysUtils.h"
#include "Shared/Units/TextLocale.h"

#include <cmath>
#include <limits>

namespace {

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
    return static_cast<int64_t>(r);
}

template <typename T> bool Fits(int64_t value) {
    return value >= static_cast<int64_t>(std::numeric_limits<T>::min()) &&
           value <= static_cast<int64_t>(std::numeric_limits<T>::max());
}

} // namespace

const char* VarKindName(TVarKind kind) {
    return kind >= vkEmpty && kind <= vkError ? KindNames[kind] : "?";
}

Variant Variant::Null() {
    return Variant(Storage(NullTag{}));
}

Variant Variant::Error(int32_t code) {
    return Variant(Storage(ErrorTag{code}));
}

int32_t Variant::ErrorCode() const {
    if (Kind() != vkError)
        RaiseCannotConvert(Kind(), vkError);
    return std::get<ErrorTag>(FValue).Code;
}

int64_t Variant::WholeValue(TVarKind target) const {
    switch (Kind()) {
    case vkEmpty:
        return 0;
    case vkBoolean:
        return std::get<bool>(FValue) ? -1 : 0;
    case vkInt8:
        return std::get<int8_t>(FValue);
    case vkInt16:
        return std::get<int16_t>(FValue);
    case vkInt32:
        return std::get<int32_t>(FValue);
    case vkUInt8:
        return std::get<uint8_t>(FValue);
    case vkUInt16:
        return std::get<uint16_t>(FValue);
    case vkUInt32:
        return std::get<uint32_t>(FValue);
    case vkInt64:
        return std::get<int64_t>(FValue);
    case vkSingle:
        return RealToInt64(std::get<float>(FValue), target);
    case vkDouble:
        return RealToInt64(std::get<double>(FValue), target);
    case vkString: {
        const std::string& text = std::get<std::string>(FValue);
        int64_t whole;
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

int64_t Variant::AsInt64() const {
    return WholeValue(vkInt64);
}

int32_t Variant::AsInteger() const {
    return std::get<int32_t>(ConvertTo(vkInt32).FValue);
}

double Variant::AsDouble() const {
    switch (Kind()) {
    case vkSingle:
        return std::get<float>(FValue);
    case vkDouble:
        return std::get<double>(FValue);
    case vkString: {
        const std::string& text = std::get<std::string>(FValue);
        double real;
        if (!TryStrToFloat(text, real))
            RaiseNotANumber(text);
        return real;
    }
    case vkNull:
    case vkError:
        RaiseCannotConvert(Kind(), vkDouble);
    default:
        return static_cast<double>(AsInt64());
    }
}

bool Variant::AsBoolean() const {
    switch (Kind()) {
    case vkEmpty:
        return false;
    case vkBoolean:
        return std::get<bool>(FValue);
    case vkSingle:
    case vkDouble:
        return AsDouble() != 0;
    case vkString: {
        const std::string& text = std::get<std::string>(FValue);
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
        return std::get<bool>(FValue) ? "True" : "False";
    case vkSingle:
        return FloatToStrPrecision(std::get<float>(FValue), 7, FormatSettings().DecimalSeparator);
    case vkDouble:
        return FloatToStr(std::get<double>(FValue));
    case vkString:
        return std::get<std::string>(FValue);
    case vkNull:
    case vkError:
        RaiseCannotConvert(Kind(), vkString);
    default:
        return std::to_string(AsInt64());
    }
}

Variant Variant::ConvertTo(TVarKind kind) const {
    if (kind == Kind())
        return *this;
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

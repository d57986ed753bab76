#pragma once

// What the formula tests and the formula fuzz target both need: a value as text, and a host
// variable for compiled expressions to read.

#include "Shared/Units/Express.h"
#include "Shared/Units/SysUtils.h"

#include <string>
#include <utility>

// "Kind:value" as a user would read it, with the decimal separator in use.
inline std::string Show(const Variant& v) {
    switch (v.Kind()) {
    case vkEmpty:
        return "Empty";
    case vkNull:
        return "Null";
    case vkError:
        return Format("Error:%X", static_cast<unsigned>(v.ErrorCode()));
    default:
        return std::string(VarKindName(v.Kind())) + ":" + v.AsString();
    }
}

// A host's variable: prints as its name, evaluates to the host's current value.
class TNameToken : public IToken {
public:
    TNameToken(std::string name, const Variant* value) : Name(std::move(name)), Value(value) {}
    void Evaluate(Variant& value) override { value = *Value; }
    std::string GetText(uint8_t) override { return Name; }
    bool IsConstant() override { return false; }
    std::string Name;
    const Variant* Value;
};

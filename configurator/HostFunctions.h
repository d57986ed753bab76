#pragma once

// The formulas of the schemes' "onchange" attributes and the two host functions they call to
// reach the editor panel: "SetEnabled"(enabled, name, ...) and "GetValue"(name).

#include "Shared/Units/Variant.h"

#include <functional>
#include <string>
#include <vector>

class TSchemeNode;

// Tags of the host functions on the default expression context.
constexpr int SetEnabledTag = 1;
constexpr int GetValueTag = 2;

// Makes the node's OnChange expression on the default context and compiles `text` into it
// without a name resolver: a formula may call functions but name no bare values. The node owns
// the expression from then on, also when the compile error (EExprException) propagates.
void CompileOnChange(TSchemeNode& node, const std::string& text);

// Registers "SetEnabled" (2 parameters, tag 1) and "GetValue" (1 parameter, tag 2), neither
// pure, on the default context. Runs once; later calls do nothing. LoadScheme calls it before
// it compiles any formula.
void RegisterHostFunctions();

// Answers a host function call: the tag and the call's arguments, all evaluated. The result of
// "SetEnabled" is ignored; "GetValue" returns the editor's value, or empty.
using THostFunctionHandler = std::function<Variant(int tag, const std::vector<Variant>& args)>;
// Installs the window's handler (an empty one removes it). Without a handler both functions
// return empty.
void SetHostFunctionHandler(THostFunctionHandler handler);

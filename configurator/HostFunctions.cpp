/*
 * Links the formulas of scheme nodes to the window: HostFunction serves both function names,
 * evaluates the arguments and passes them with the tag to one shared handler. The handler is
 * looked up at each call, so it may be installed or replaced after the formulas are compiled.
 */
#include "configurator/HostFunctions.h"

#include "Shared/Units/Express.h"
#include "configurator/SchemeModel.h"

#include <utility>

namespace {

THostFunctionHandler& Handler() {
    static THostFunctionHandler handler;
    return handler;
}

void HostFunction(TFunctionParams& params, Variant& result) {
    // Emptied first, so that a call without a handler and SetEnabled both leave an empty result.
    result = Variant();
    if (!Handler())
        return;
    std::vector<Variant> args(params.Count());
    for (int i = 0; i < params.Count(); ++i)
        params.Evaluate(i, args[i]);
    Variant answer = Handler()(params.Tag, args);
    if (params.Tag == GetValueTag)
        result = std::move(answer);
}

} // namespace

void CompileOnChange(TSchemeNode& node, const std::string& text) {
    node.OnChange = std::make_unique<TExpression>();
    node.OnChange->Compile(text);
}

void RegisterHostFunctions() {
    static const bool registered = [] {
        TExpressionContext* context = DefaultContext();
        context->RegisterFunction("SetEnabled", 2, HostFunction, SetEnabledTag, false);
        context->RegisterFunction("GetValue", 1, HostFunction, GetValueTag, false);
        return true;
    }();
    (void)registered;
}

void SetHostFunctionHandler(THostFunctionHandler handler) {
    Handler() = std::move(handler);
}

/*
 * Times the expression engine at compiling and at evaluating, on a piece of arithmetic and on a
 * condition that calls host functions. muParser evaluates the same arithmetic for comparison. The
 * variable is reached through a pointer, so the loops can change it between evaluations without
 * compiling again. The evaluation runs check their outcome after the loop and report an error when
 * it is wrong.
 */
#include "Shared/Units/Express.h"

#include <benchmark/benchmark.h>
#include <muParser.h>

namespace {

const char* const Arithmetic = "(a + 2) * 3 - 4 / 5";
const char* const OnChange =
    "If(GetValue('Режим') = 1, SetEnabled('Скорость', 1), SetEnabled('Скорость', 0))";

// A host variable: the resolver hands out a token that reads the host's current value.
class TVariableToken : public IToken {
public:
    explicit TVariableToken(const double* value) : Value(value) {}
    void Evaluate(Variant& value) override { value = Variant(*Value); }
    void EvaluateFast(TFastValue& value) override { value.SetDouble(*Value); }
    std::string GetText(uint8_t) override { return "a"; }
    bool IsConstant() override { return false; }
    const double* Value;
};

// The token keeps the address of A, so a compiled expression reads correctly only while this
// object stays alive and in place.
class TVariableExpression : public TExpression {
public:
    double A = 1.5;
    bool FindName(const std::string& name, TTokenRef& token) override {
        if (name != "a")
            return false;
        token = TTokenRef(new TVariableToken(&A));
        return true;
    }
};

// The configurator's two host functions, reduced to their cost: one reads a value, the other
// records an enabled state.
int EnabledCount = 0;

// The default context is shared and the benchmarks may enter several times, so the lookup keeps
// the registration to one time.
void RegisterHostFunctions() {
    TExpressionContext* context = DefaultContext();
    if (context->FindFunction("GetValue") != nullptr)
        return;
    // One handler serves both functions and tells them apart by Tag, 1 for SetEnabled and 2 for
    // GetValue. GetValue gives 1 whatever the name, so the condition in OnChange holds.
    auto handler = [](TFunctionParams& params, Variant& result) {
        Variant arg;
        params.Evaluate(0, arg);
        if (params.Tag == 2) {
            result = Variant(int32_t(1));
            return;
        }
        Variant state;
        params.Evaluate(1, state);
        EnabledCount += state.AsBoolean();
        result = Variant();
    };
    context->RegisterFunction("SetEnabled", 2, handler, 1, false);
    context->RegisterFunction("GetValue", 1, handler, 2, false);
}

void BM_CompileArithmetic(benchmark::State& state) {
    TVariableExpression e;
    for (auto _ : state) {
        e.Compile(Arithmetic);
        benchmark::DoNotOptimize(e.Root.get());
    }
}
BENCHMARK(BM_CompileArithmetic);

void BM_EvaluateArithmetic(benchmark::State& state) {
    TVariableExpression e;
    e.Compile(Arithmetic);
    Variant result;
    for (auto _ : state) {
        e.A += 1;
        e.Evaluate(result);
        benchmark::DoNotOptimize(result);
    }
    // Exact comparison works because A stays a whole number plus a half, which keeps the sum and
    // product exact, and 4 / 5 rounds to the same double as 0.8. After one pass A is 2.5 and the
    // result 4.5 * 3 - 0.8 = 12.7.
    if (result.AsDouble() != (e.A + 2) * 3 - 0.8)
        state.SkipWithError("wrong value");
    state.SetLabel("vs BM_MuparserEvaluateArithmetic");
}
BENCHMARK(BM_EvaluateArithmetic);

void BM_MuparserEvaluateArithmetic(benchmark::State& state) {
    mu::Parser parser;
    double a = 1.5;
    // The parser reads a through this address at each Eval, so a must outlive its use.
    parser.DefineVar("a", &a);
    parser.SetExpr(Arithmetic);
    double result = 0;
    for (auto _ : state) {
        a += 1;
        result = parser.Eval();
        benchmark::DoNotOptimize(result);
    }
    if (result != (a + 2) * 3 - 0.8)
        state.SkipWithError("wrong value");
}
BENCHMARK(BM_MuparserEvaluateArithmetic);

void BM_CompileOnChange(benchmark::State& state) {
    RegisterHostFunctions();
    TExpression e;
    for (auto _ : state) {
        e.Compile(OnChange);
        benchmark::DoNotOptimize(e.Root.get());
    }
}
BENCHMARK(BM_CompileOnChange);

void BM_EvaluateOnChange(benchmark::State& state) {
    RegisterHostFunctions();
    TExpression e;
    e.Compile(OnChange);
    Variant result;
    // The counter is global and would otherwise carry over from an earlier run of this function.
    EnabledCount = 0;
    for (auto _ : state) {
        e.Evaluate(result);
        benchmark::DoNotOptimize(result);
    }
    // The true branch adds 1 a pass and the other would add 0, so the count equals the passes only
    // if SetEnabled ran with 1 each time.
    if (EnabledCount != static_cast<int>(state.iterations()))
        state.SkipWithError("wrong branch");
}
BENCHMARK(BM_EvaluateOnChange);

} // namespace

BENCHMARK_MAIN();

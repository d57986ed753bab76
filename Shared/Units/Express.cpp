/*
 * Compiles formula text into a tree of reference-counted tokens and computes its value. A parser
 * borrowed from the context's pool reads the text in a one-byte form, splits it by operator levels
 * and shares equal constants through the context. The first evaluation flattens the finished tree
 * into steps over a stack of unboxed values; the tree itself is walked when the steps cannot
 * serve, so both paths must follow the same rules. A failure under an operator makes that
 * operator's result empty, and one that no operator catches becomes an error value. CollectSymbols
 * must follow the definitions, since the lexer recognises what it collected.
 */
#include "Shared/Units/Express.h"

#include "Shared/Units/TextLocale.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <compare>
#include <limits>

namespace {

// A floating-point operation without a finite result, as the platform's math faults report it.
class EMathError : public Exception {
public:
    using Exception::Exception;
};

const char* const DepthText = "Слишком глубокая вложенность выражения";

// ---- Value rules ----

double CheckReal(double x) {
    // Turns NaN and infinity into an exception, so that a result such as 1e308 * 10 ends as a
    // failed operation instead of travelling on through the formula.
    if (!std::isfinite(x))
        throw EMathError("Недопустимая операция с плавающей точкой");
    return x;
}

// A whole result: a 32-bit integer when it fits, else a 64-bit one.
Variant WholeResult(int64_t x) {
    // 2147483647 stays a 32-bit integer, while 2147483647 + 1 becomes the 64-bit 2147483648.
    if (x >= std::numeric_limits<int32_t>::min() && x <= std::numeric_limits<int32_t>::max())
        return Variant(static_cast<int32_t>(x));
    return Variant(x);
}

// Kinds that compare and combine as exact whole numbers.
bool IsWhole(const Variant& v) {
    // Compare and Negate use this to stay out of reals, in which whole numbers beyond 2^53 lose
    // digits.
    return v.IsInteger() || v.Kind() == vkBoolean || v.Kind() == vkEmpty;
}

// Two texts under + are joined, two integers under +, - or * stay exact, and the remaining pairs
// are computed as reals. Division is kept out of the integer case, so 7 / 2 gives 3.5. Raises for
// a zero divisor and for a result that is not finite.
Variant Arithmetic(uint8_t op, const Variant& a, const Variant& b) {
    if (op == 0 && a.IsString() && b.IsString())
        return Variant(a.AsString() + b.AsString());
    if (op != 3 && a.IsInteger() && b.IsInteger()) {
        int64_t x = a.AsInt64(), y = b.AsInt64(), r;
        // The builtins report an overflow without undefined behaviour. On overflow r is ignored
        // and the operation is repeated below on reals, which gives an approximate result instead
        // of a wrapped one.
        bool overflow = op == 0   ? __builtin_add_overflow(x, y, &r)
                        : op == 1 ? __builtin_sub_overflow(x, y, &r)
                                  : __builtin_mul_overflow(x, y, &r);
        if (!overflow)
            return WholeResult(r);
    }
    double x = a.AsDouble(), y = b.AsDouble();
    switch (op) {
    case 0:
        return Variant(CheckReal(x + y));
    case 1:
        return Variant(CheckReal(x - y));
    case 2:
        return Variant(CheckReal(x * y));
    default:
        if (y == 0)
            throw EMathError("Деление на ноль");
        return Variant(CheckReal(x / y));
    }
}

// Texts compare byte by byte in their Windows-1251 form.
std::strong_ordering CompareTexts(const std::string& a, const std::string& b) {
    // ASCII text has the same bytes in both encodings, so the conversions can be skipped for it.
    // Other text has to be converted, because its UTF-8 bytes need not sort as the Windows-1251
    // codes do.
    auto ascii = [](const std::string& s) {
        return std::all_of(s.begin(), s.end(), [](char c) { return (c & 0x80) == 0; });
    };
    if (ascii(a) && ascii(b))
        return a.compare(b) <=> 0;
    return Utf8ToAnsi(a).compare(Utf8ToAnsi(b)) <=> 0;
}

// The special pairs are settled first and the order of the tests matters: Empty beside a text
// compares as text, but Empty beside a Boolean or an integer as a 64-bit whole number. What is
// left goes through reals, hence the partial ordering, as a NaN has no order.
std::partial_ordering Compare(const Variant& a, const Variant& b) {
    if (a.IsString() && b.IsString())
        return CompareTexts(a.AsString(), b.AsString());
    if ((a.IsString() && b.IsEmpty()) || (a.IsEmpty() && b.IsString()))
        return CompareTexts(a.AsString(), b.AsString());
    if ((a.IsString() && b.Kind() == vkBoolean) || (a.Kind() == vkBoolean && b.IsString()))
        return static_cast<int>(a.AsBoolean()) <=> static_cast<int>(b.AsBoolean());
    if (IsWhole(a) && IsWhole(b))
        return a.AsInt64() <=> b.AsInt64();
    return a.AsDouble() <=> b.AsDouble();
}

// Operator 11, not equal, is served by the default, so callers must pass 6 to 11. For an unordered
// pair the default answers true and the other cases false.
bool Comparison(uint8_t op, std::partial_ordering order) {
    switch (op) {
    case 6:
        return order == 0;
    case 7:
        return order < 0;
    case 8:
        return order > 0;
    case 9:
        return order <= 0;
    case 10:
        return order >= 0;
    default:
        return order != 0;
    }
}

// The power is computed in long double and narrowed before CheckReal, so a result that fits the
// wider type but not a double, such as 10 ^ 400, still counts as failed.
Variant Power(const Variant& a, const Variant& b) {
    long double x = a.AsDouble(), y = b.AsDouble();
    return Variant(CheckReal(static_cast<double>(std::pow(x, y))));
}

Variant Modulo(const Variant& a, const Variant& b) {
    int64_t x = a.AsInt64(), y = b.AsInt64();
    if (y == 0)
        throw EMathError("Деление на ноль");
    // The lowest 64-bit integer divided by -1 overflows, and the remainder for that divisor is 0
    // anyway, so the division is skipped. Otherwise the sign follows the dividend: -7 % 3 gives
    // -1.
    return WholeResult(y == -1 ? 0 : x % y);
}

// Applies the rule for an operator number, as assigned in InitOperators; a number without a rule
// gives Empty. Null operands have to be sorted out by the caller, as ApplyStandardOperator and
// GeneralOperator do.
Variant ApplyOperator(uint8_t op, const Variant& a, const Variant& b) {
    switch (op) {
    case 0:
    case 1:
    case 2:
    case 3:
        return Arithmetic(op, a, b);
    case 4: {
        // Both sides are converted before they are combined, so a right side that cannot become a
        // Boolean raises even when the left one is false.
        bool x = a.AsBoolean(), y = b.AsBoolean();
        return Variant(x && y);
    }
    case 5: {
        bool x = a.AsBoolean(), y = b.AsBoolean();
        return Variant(x || y);
    }
    case 12:
        return Power(a, b);
    case 13:
        return Modulo(a, b);
    default:
        if (op >= 6 && op <= 11)
            return Variant(Comparison(op, Compare(a, b)));
        return Variant();
    }
}

Variant Negate(const Variant& v) {
    if (IsWhole(v)) {
        int64_t x = v.AsInt64();
        // The lowest 64-bit integer has no positive counterpart and goes on to the real branch.
        // Other whole values stay exact and may change size: the negated -2147483648 becomes a
        // 64-bit 2147483648.
        if (x != std::numeric_limits<int64_t>::min())
            return WholeResult(-x);
    }
    return Variant(-v.AsDouble());
}

// True counts as -1, false and Empty as 0, so true + 1 gives 0. A boxed value would come out as 0
// too, which is why callers test for fkBoxed first.
double FastNumber(const TFastValue& v) {
    return v.Kind == TFastValue::fkDouble ? v.D : v.Kind == TFastValue::fkBoolean && v.B ? -1 : 0;
}

// A real is true unless it is 0; Empty is false.
bool FastTruth(const TFastValue& v) {
    return v.Kind == TFastValue::fkDouble ? v.D != 0 : v.Kind == TFastValue::fkBoolean && v.B;
}

// The operators on unboxed operands, by the same rules as ApplyOperator (errors give empty).
// False for the operators that need the general path.
bool FastOperator(uint8_t op, const TFastValue& a, const TFastValue& b, TFastValue& result) {
    // The result may be the same object as an operand, as in GeneralOperator: operands are read
    // before the result is written, and a refused operator leaves the result untouched. Keep that
    // order when adding a case.
    switch (op) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 12: {
        double x = FastNumber(a), y = FastNumber(b), r;
        switch (op) {
        case 0:
            r = x + y;
            break;
        case 1:
            r = x - y;
            break;
        case 2:
            r = x * y;
            break;
        case 3:
            // A zero divisor gets an infinite result by hand, so that the one isfinite test below
            // turns division by zero, overflow and an undefined power into Empty alike.
            r = y == 0 ? HUGE_VAL : x / y;
            break;
        default:
            r = static_cast<double>(
                std::pow(static_cast<long double>(x), static_cast<long double>(y)));
        }
        if (std::isfinite(r))
            result.SetDouble(r);
        else
            result.SetEmpty();
        return true;
    }
    case 4:
        result.SetBoolean(FastTruth(a) && FastTruth(b));
        return true;
    case 5:
        result.SetBoolean(FastTruth(a) || FastTruth(b));
        return true;
    default:
        // The remainder operator (13) is refused here, because it works on 64-bit integers and
        // needs the general path.
        if (op < 6 || op > 11)
            return false;
        // Empty and Booleans are whole numbers and compare exactly; with a real, as reals.
        result.SetBoolean(Comparison(op, FastNumber(a) <=> FastNumber(b)));
        return true;
    }
}

// One operator whose left operand is `a`; a failing operand or operation gives Empty.
void ApplyStandardOperator(const TFastValue& a, IToken* right, uint8_t op, TFastValue& result) {
    // Set before anything else, so that the early return for null operands leaves Empty behind.
    result.SetEmpty();
    try {
        TFastValue b;
        // Inside the try, so that a failing right operand empties this operator alone; the chain
        // then goes on with that Empty as its next left operand. Thus 1 / 0 + 5 gives 5.
        right->EvaluateFast(b);
        if (a.Kind != TFastValue::fkBoxed && b.Kind != TFastValue::fkBoxed &&
            FastOperator(op, a, b, result))
            return;
        Variant x = a.ToVariant(), y = b.ToVariant();
        if (x.IsNull() || y.IsNull())
            return;
        result.Set(ApplyOperator(op, x, y));
    } catch (...) {
        result.SetEmpty();
    }
}

// The handler itself is the mark of standard behaviour: an operator whose definition got another
// handler drops out of the fast paths.
bool IsStandardOperator(IToken* token) {
    auto* oper = dynamic_cast<TExprOper*>(token);
    return oper != nullptr && oper->Def->Handler == StandardOperator;
}

// The left spine of a chain of standard operators is evaluated in a loop, innermost operator
// first, so that a long chain does not recurse once per operand. A left operand that fails
// empties its operator's result without evaluating the right one, as each operator would.
void FastStandardOperator(IToken* left, IToken* right, uint8_t op, TFastValue& result) {
    // The list runs from the outermost operator inwards. For a + b - c it holds (c, -) and then
    // (b, +), and left ends at a; the loop below works through it from the back.
    std::vector<std::pair<IToken*, uint8_t>> operators{{right, op}};
    while (IsStandardOperator(left)) {
        auto* oper = static_cast<TExprOper*>(left);
        operators.emplace_back(oper->Right.get(), oper->Def->Op);
        left = oper->Left.get();
    }
    TFastValue a;
    size_t i = operators.size();
    try {
        left->EvaluateFast(a);
    } catch (...) {
        a.SetEmpty();
        // Skips the innermost operator together with its right operand, as its result is Empty
        // already. For x + 2 - 3 with a failing x the + is skipped and the chain goes on as Empty
        // - 3 = -3.
        --i;
    }
    while (i-- > 0) {
        ApplyStandardOperator(a, operators[i].first, operators[i].second, result);
        a = std::move(result);
    }
    result = std::move(a);
}

// Unlike the operators, a prefix catches nothing: a failing operand or conversion passes to
// whatever encloses the prefix. Number 0 is logical not, 1 is minus; another number leaves Empty.
void FastStandardPrefix(IToken* operand, uint8_t op, TFastValue& result) {
    result.SetEmpty();
    TFastValue a;
    operand->EvaluateFast(a);
    if (a.Kind == TFastValue::fkDouble && op <= 1) {
        if (op == 0)
            result.SetBoolean(a.D == 0);
        else
            result.SetDouble(-a.D);
        return;
    }
    Variant v = a.ToVariant();
    if (v.IsNull())
        return;
    // Not of Empty is true, because Empty compares with 0 as a whole number and equals it.
    if (op == 0)
        result.SetBoolean(Compare(v, Variant(int32_t(0))) == 0);
    else if (op == 1)
        result.Set(Negate(v));
}

// Whether a condition of If and Tame holds: not equal to 0, null included.
bool Holds(const Variant& c) {
    if (c.IsNull())
        return true;
    return Compare(c, Variant(int32_t(0))) != 0;
}

// "0.#########" with a point: up to nine decimals, no trailing zeros.
std::string FixedText(double x) {
    if (!std::isfinite(x))
        return FloatToStr(x, '.');
    // to_chars, unlike printf, ignores the process locale (which Qt's start sets).
    char buffer[400];
    // The largest double has 309 digits before the point, so sign, point and nine decimals bring
    // the text to 320 characters at most, which the buffer holds.
    auto written = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, 9);
    std::string text(buffer, written.ptr);
    // Nine decimals were written, so there is a point and the zeros of the whole part are out of
    // reach: 100.000000000 is cut to "100." and then to 100, and 2.500000000 to 2.5. A tiny
    // negative number such as -1e-10 comes down to -0, which is shown as 0.
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.')
        text.pop_back();
    if (text == "-0")
        text = "0";
    return text;
}

// ---- Built-in functions ----

void OneArgFunction(TFunctionParams& params, Variant& result) {
    // The Tag given at registration picks the function, so the cases here must agree with the
    // table in InitFunctions. A null argument gives Empty. Tag 9 returns text and therefore leaves
    // before the conversion to a number. Results that are not finite raise, as for Sqrt(-1) or
    // Ln(0).
    result = Variant();
    Variant arg;
    params.Evaluate(0, arg);
    if (arg.IsNull())
        return;
    if (params.Tag == 9) {
        result = Variant(arg.AsString());
        return;
    }
    double x = arg.AsDouble(), r;
    switch (params.Tag) {
    case 0:
        r = std::fabs(x);
        break;
    case 1:
        r = std::sin(x);
        break;
    case 2:
        r = std::cos(x);
        break;
    case 3:
        r = std::tan(x);
        break;
    case 4:
        r = std::asin(x);
        break;
    case 5:
        r = std::acos(x);
        break;
    case 6:
        r = std::atan(x);
        break;
    case 7:
        r = std::sqrt(x);
        break;
    case 8:
        r = x * x;
        break;
    case 10:
        r = std::sinh(x);
        break;
    case 11:
        r = std::cosh(x);
        break;
    case 12:
        r = std::tanh(x);
        break;
    case 13:
        r = std::asinh(x);
        break;
    case 14:
        r = std::acosh(x);
        break;
    case 15:
        r = std::atanh(x);
        break;
    case 16:
        r = std::log(x);
        break;
    case 17:
        r = std::log2(x);
        break;
    case 19:
        r = std::log1p(x);
        break;
    default:
        return;
    }
    result = Variant(CheckReal(r));
}

void PiFunction(TFunctionParams&, Variant& result) {
    result = Variant(3.1415926535897932385);
}

// The order is y and then x, as in std::atan2. For finite arguments the result is finite, even for
// 0 and 0, so it goes without CheckReal.
void ATan2Function(TFunctionParams& params, Variant& result) {
    Variant y, x;
    params.Evaluate(0, y);
    params.Evaluate(1, x);
    result = Variant(std::atan2(y.AsDouble(), x.AsDouble()));
}

// Just the chosen branch is evaluated, so a failure in the other one has no effect. A text
// condition counts as not holding, whatever it contains, and a null one as holding.
void IfFunction(TFunctionParams& params, Variant& result) {
    Variant c;
    params.Evaluate(0, c);
    bool holds = !c.IsString() && Holds(c);
    params.Evaluate(holds ? 1 : 2, result);
}

// The parameters are pairs of a condition and a value. Evaluation stops at the first condition
// that holds, so later pairs are not touched. A count of zero or an odd one gives Empty. When no
// condition holds the last value is taken: 0, 10, 0, 20 gives 20.
void TameFunction(TFunctionParams& params, Variant& result) {
    result = Variant();
    int count = params.Count();
    if (count == 0 || count % 2 != 0)
        return;
    for (int i = 0; i < count; i += 2) {
        Variant c;
        params.Evaluate(i, c);
        if (Holds(c)) {
            params.Evaluate(i + 1, result);
            return;
        }
    }
    params.Evaluate(count - 1, result);
}

// Parameter 0 is a zero-based index into the parameters after it. Switch(1, 10, 20) evaluates
// parameter 2 and gives 20; index 2 is past the two choices and gives Empty. A failing index or
// choice is turned into Empty here and does not reach the enclosing operator.
void SwitchFunction(TFunctionParams& params, Variant& result) {
    result = Variant();
    int count = params.Count();
    if (count < 2)
        return;
    int64_t index;
    try {
        Variant i;
        params.Evaluate(0, i);
        index = i.AsInteger();
    } catch (...) {
        return;
    }
    if (index < 0 || index >= count - 1)
        return;
    try {
        params.Evaluate(static_cast<int>(index) + 1, result);
    } catch (...) {
        result = Variant();
    }
}

// The base comes first: base 2 and argument 8 give 3 / 1 = 3. A base of 1 has the logarithm 0, and
// the division by it ends in CheckReal's exception.
void LogFunction(TFunctionParams& params, Variant& result) {
    result = Variant();
    Variant b, x;
    params.Evaluate(0, b);
    params.Evaluate(1, x);
    if (b.IsNull() || x.IsNull())
        return;
    result = Variant(CheckReal(std::log2(x.AsDouble()) / std::log2(b.AsDouble())));
}

// ---- The default context ----

struct TDefaultContextHolder {
    // Filled by DefaultContext. The context's destructor sets it back to null, so a context
    // destroyed by other hands is not deleted again here.
    TExpressionContext* Context = nullptr;
    ~TDefaultContextHolder() {
        // A program ended by exit() from within its event loop (as Qt does when the display
        // connection breaks) never destroys its windows, whose formulas still hold constants
        // of this context. That is no program error, and the memory goes with the process.
        if (Context != nullptr && !Context->Values.IsEmpty())
            return;
        delete Context;
    }
};

// A local static is built at its first use, so the holder is ready even for expressions created
// while other static objects are being initialised.
TDefaultContextHolder& DefaultHolder() {
    static TDefaultContextHolder holder;
    return holder;
}

void AddTexts(THashStringList& list, const std::vector<std::string>& texts) {
    for (const std::string& text : texts)
        list.Add(text);
}

// Definitions keep their texts in UTF-8, while the lexer matches against the parser's one-byte
// Text, so the keys are converted on the way.
void CollectInto(THashStringList& target, const THashStringList& source) {
    std::vector<std::pair<std::string, int32_t>> keys;
    source.GetKeys(keys);
    for (const auto& key : keys)
        target.Add(Utf8ToAnsi(key.first));
}

} // namespace

// ---- Flattened evaluation ----

// A tree of standard operators and prefixes flattened into steps in evaluation order (left
// operand, right operand, operator) over a stack of unboxed values; other tokens are leaves
// evaluated through their EvaluateFast. Operators whose operands are both constants are
// folded. An error in a leaf or a prefix empties the innermost enclosing operator, as it does
// in the tree, and evaluation goes on after that operator.
class TFastProgram {
public:
    // The handlers that lowering finds standard are the ones of this count.
    explicit TFastProgram(IToken* root)
        : FCheckedChanges(HandlerChanges.load(std::memory_order_relaxed)) {
        // Lowering names guards by operator id, since the index of an operator's step is unknown
        // until its operands are written. The ids are then replaced by step indexes. A folded
        // operator has no step, but nothing refers to it any more: the value that replaced it is
        // guarded by the next operator outwards.
        Lower(root, -1, 0);
        std::vector<int32_t> stepOf(FOperators, -1);
        for (size_t i = 0; i < FSteps.size(); ++i)
            if (FSteps[i].Code == fsOper || FSteps[i].Code == fsOperConst)
                stepOf[FSteps[i].Id] = static_cast<int32_t>(i);
        for (TStep& step : FSteps)
            if (step.Guard >= 0)
                step.Guard = stepOf[step.Guard];
        // Counted from the back, so that the next step's count is final when it is read. For (x +
        // 1) * 2 - 3 the steps are x, + 1, * 2 and - 3, with runs of 0, 3, 2 and 1.
        for (size_t i = FSteps.size(); i-- > 0;)
            if (IsRealArithmetic(FSteps[i]))
                FSteps[i].Run = i + 1 < FSteps.size() ? FSteps[i + 1].Run + 1 : 1;
        // True when a single run follows the leaf and reaches the end: in the example above 3 + 1
        // equals the 4 steps.
        FChain = FSteps[0].Code == fsLeaf &&
                 (FSteps.size() == 1 || FSteps[1].Run + 1 == static_cast<int32_t>(FSteps.size()));
        FStack.resize(static_cast<size_t>(FMaxDepth));
    }

    // Null when the program cannot serve this evaluation (it is running already, or a
    // definition's handler has been replaced since): the tree must evaluate instead. Else the
    // value, which the caller may take; it lives until the next run.
    TFastValue* Run();

private:
    enum TCode : uint8_t { fsValue, fsLeaf, fsOper, fsOperConst, fsPrefix };
    // One record serves the five codes, and members that a code does not use hold neutral values.
    // Leaf and Def are plain pointers into the tree and its definitions, so the tree must outlive
    // the program; TExpression keeps a reference to it alongside.
    struct TStep {
        TCode Code;
        uint8_t Op;
        TFastValue::TKind Kind; // fsValue
        bool B;
        double D;
        IToken* Leaf;     // fsLeaf
        TDefinition* Def; // fsOper, fsPrefix
        // The innermost enclosing operator: its id while lowering, then its step index; -1
        // for none.
        int32_t Guard;
        int32_t Id;   // fsOper while lowering
        int32_t Base; // fsOper: stack depth before its left operand
        // fsOperConst of real arithmetic: the steps of real arithmetic with constants that
        // start here; else 0.
        int32_t Run;
    };

    // Appends the steps that leave the token's value on the stack. guard is the id of the operator
    // that an error in the token empties, or -1; depth is the number of values already on the
    // stack below the token's own.
    void Lower(IToken* token, int32_t guard, int32_t depth);
    void LowerOperator(TExprOper* oper, int32_t guard, int32_t depth);
    // The right operand and the step of one operator whose left operand lies in the steps
    // from start.
    void FinishOperator(TExprOper* oper, int32_t guard, int32_t id, size_t start, int32_t depth);
    void LowerPrefix(TExprPrefix* prefix, int32_t guard, int32_t depth);
    void LowerLeaf(IToken* token, int32_t guard, int32_t depth);
    // The highest stack use met while lowering. Folding removes steps without lowering it, so the
    // stack may be larger than needed but not smaller.
    void Push(int32_t depth) { FMaxDepth = std::max(FMaxDepth, depth + 1); }
    static TStep ValueStep(const TFastValue& v, int32_t guard) {
        return TStep{fsValue, 0, v.Kind, v.B, v.D, nullptr, nullptr, guard, -1, 0, 0};
    }
    // Leaves the boxed part of v as it was; Kind tells which field counts.
    static void Load(TFastValue& v, const TStep& s) {
        v.Kind = s.Kind;
        v.B = s.B;
        v.D = s.D;
    }
    // RealRun reads just Op and D of a step, so a run may contain nothing but steps that pass this
    // test.
    static bool IsRealArithmetic(const TStep& s) {
        return s.Code == fsOperConst && s.Kind == TFastValue::fkDouble && s.Op <= 3;
    }
    static TFastValue Unboxed(const TStep& s) {
        TFastValue v;
        Load(v, s);
        return v;
    }
    // The steps from i on, over a stack sp deep.
    void Execute(size_t i, size_t sp);
    bool HasStandardHandlers() const;
    // A program of a leaf and one run of real arithmetic with constants, as Execute runs it.
    void ExecuteChain();
    // The run of real arithmetic with constants [s, end) on a real, up to end or past the first
    // step whose result is not finite, which empties a; gives the step it stopped at.
    static const TStep* RealRun(TFastValue& a, const TStep* s, const TStep* end);
    // After step failed raised: empties its guard's result and goes on after the guard, or
    // raises again when it has none.
    void Recover(const TStep& failed, size_t& i, size_t& sp);

    std::vector<TStep> FSteps;
    std::vector<TFastValue> FStack;
    // The definitions whose standard handlers the steps stand for.
    std::vector<TOperDefinition*> FOperDefs;
    std::vector<TPrefixDefinition*> FPrefixDefs;
    int32_t FMaxDepth = 0;
    int32_t FOperators = 0;
    // HandlerChanges when the definitions last had their standard handlers.
    uint64_t FCheckedChanges;
    // Set while Run is at work. A leaf may lead back to the same expression, and a nested run
    // would overwrite the stack in use, so it is sent to the tree instead.
    bool FRunning = false;
    bool FChain = false;
};

// Brackets leave no step, because the order of the steps already expresses the grouping. An
// operator or prefix with a handler of its own becomes one leaf, operands included, as that
// handler decides how they are evaluated.
void TFastProgram::Lower(IToken* token, int32_t guard, int32_t depth) {
    if (auto* brackets = dynamic_cast<TExprBrackets*>(token))
        Lower(brackets->Inner.get(), guard, depth);
    else if (auto* oper = dynamic_cast<TExprOper*>(token);
             oper != nullptr && oper->Def->Handler == StandardOperator)
        LowerOperator(oper, guard, depth);
    else if (auto* prefix = dynamic_cast<TExprPrefix*>(token);
             prefix != nullptr && prefix->Def->Handler == StandardPrefix)
        LowerPrefix(prefix, guard, depth);
    else
        LowerLeaf(token, guard, depth);
}

// The left spine of a chain of operators is walked in a loop, so that a long chain does not
// recurse once per operand; each operator then takes its right operand, innermost first.
void TFastProgram::LowerOperator(TExprOper* oper, int32_t guard, int32_t depth) {
    struct TSpineOperator {
        TExprOper* Oper;
        int32_t Guard, Id;
    };
    std::vector<TSpineOperator> spine;
    for (;;) {
        // Noted even when the operator is folded later, so that replacing its handler still takes
        // the program out of use.
        if (std::find(FOperDefs.begin(), FOperDefs.end(), oper->Def) == FOperDefs.end())
            FOperDefs.push_back(oper->Def);
        // Ids are given from the outside in, and an inner operator is guarded by the one just
        // outside it. For a + b - c the - gets id 0 and the incoming guard, the + gets id 1 and
        // guard 0; the steps come out as a, b, +, c, -.
        spine.push_back({oper, guard, FOperators++});
        guard = spine.back().Id;
        IToken* left = oper->Left.get();
        while (auto* brackets = dynamic_cast<TExprBrackets*>(left))
            left = brackets->Inner.get();
        auto* next = dynamic_cast<TExprOper*>(left);
        if (next == nullptr || next->Def->Handler != StandardOperator)
            break;
        oper = next;
    }
    // Once finished, an operator is the left operand of the next one outwards, and both begin at
    // the same step, so one start serves the whole spine.
    size_t start = FSteps.size();
    Lower(spine.back().Oper->Left.get(), guard, depth);
    for (auto it = spine.rbegin(); it != spine.rend(); ++it)
        FinishOperator(it->Oper, it->Guard, it->Id, start, depth);
}

void TFastProgram::FinishOperator(TExprOper* oper, int32_t guard, int32_t id, size_t start,
                                  int32_t depth) {
    // The left value occupies one slot, so the right operand begins one deeper.
    Lower(oper->Right.get(), id, depth + 1);
    TFastValue folded;
    // Exactly two value steps from start mean that both operands are constant: 2 * 3 + x begins
    // with the value 6. In x + 2 + 3 nothing is folded, since the left part x + 2 is not a value.
    // An operator that FastOperator refuses keeps its steps.
    if (FSteps.size() == start + 2 && FSteps[start].Code == fsValue &&
        FSteps[start + 1].Code == fsValue &&
        FastOperator(oper->Def->Op, Unboxed(FSteps[start]), Unboxed(FSteps[start + 1]), folded)) {
        FSteps.resize(start);
        FSteps.push_back(ValueStep(folded, guard));
        return;
    }
    TStep step{
        fsOper, oper->Def->Op, TFastValue::fkEmpty, false, 0, nullptr, oper->Def, guard, id, depth,
        0};
    // A constant right operand travels in the operator's step.
    if (FSteps.size() > start + 1 && FSteps.back().Code == fsValue) {
        // A right operand of several steps ends in an operator or a prefix, so a value in last
        // place is the whole right operand. Removing it puts this step directly behind the left
        // operand's steps, which is how runs of arithmetic come about.
        step.Code = fsOperConst;
        step.Kind = FSteps.back().Kind;
        step.B = FSteps.back().B;
        step.D = FSteps.back().D;
        FSteps.pop_back();
    }
    FSteps.push_back(step);
}

void TFastProgram::LowerPrefix(TExprPrefix* prefix, int32_t guard, int32_t depth) {
    if (std::find(FPrefixDefs.begin(), FPrefixDefs.end(), prefix->Def) == FPrefixDefs.end())
        FPrefixDefs.push_back(prefix->Def);
    size_t start = FSteps.size();
    uint8_t op = prefix->Def->Op;
    // The operand takes the incoming guard and depth: a prefix changes its operand in place, and
    // an error in it belongs to the operator around it.
    Lower(prefix->Operand.get(), guard, depth);
    // This reference is good until the push_back below, which may move the steps.
    TStep& operand = FSteps.back();
    if (FSteps.size() == start + 1 && operand.Code == fsValue &&
        operand.Kind == TFastValue::fkDouble && op <= 1) {
        TFastValue folded;
        if (op == 0)
            folded.SetBoolean(operand.D == 0);
        else
            folded.SetDouble(-operand.D);
        operand = ValueStep(folded, guard);
        return;
    }
    FSteps.push_back(
        TStep{fsPrefix, op, TFastValue::fkEmpty, false, 0, nullptr, prefix->Def, guard, -1, 0, 0});
}

void TFastProgram::LowerLeaf(IToken* token, int32_t guard, int32_t depth) {
    Push(depth);
    if (auto* value = dynamic_cast<TExprValue*>(token)) {
        TFastValue v;
        // Constants that are Empty, real or Boolean become value steps, which can be folded. A
        // text or an integer constant is boxed and stays a leaf, fetched when the program runs.
        value->EvaluateFast(v);
        if (v.Kind != TFastValue::fkBoxed) {
            FSteps.push_back(ValueStep(v, guard));
            return;
        }
    }
    FSteps.push_back(
        TStep{fsLeaf, 0, TFastValue::fkEmpty, false, 0, token, nullptr, guard, -1, 0, 0});
}

namespace {

// The four arithmetic operators on two reals; not finite for a division by zero or a result
// out of range, which make the result empty.
inline double RealArithmetic(uint8_t op, double x, double y) {
    // A zero divisor is caught before the division and answered with infinity, so callers need
    // just one isfinite test.
    return op == 0 ? x + y : op == 1 ? x - y : op == 2 ? x * y : y == 0 ? HUGE_VAL : x / y;
}

// a := a op b, for everything but two reals under an arithmetic operator.
[[gnu::noinline]] void GeneralOperator(uint8_t op, TFastValue& a, const TFastValue& b) {
    if (a.Kind != TFastValue::fkBoxed && b.Kind != TFastValue::fkBoxed && FastOperator(op, a, b, a))
        return;
    // Conversion errors end here as Empty, so they cost this operator alone, as in
    // ApplyStandardOperator.
    try {
        Variant x = a.ToVariant(), y = b.ToVariant();
        if (x.IsNull() || y.IsNull())
            a.SetEmpty();
        else
            a.Set(ApplyOperator(op, x, y));
    } catch (...) {
        a.SetEmpty();
    }
}

inline void Operate(uint8_t op, TFastValue& a, const TFastValue& b) {
    // Two reals under arithmetic are handled in place, and a keeps its Kind unless the result is
    // not finite.
    if (a.Kind == TFastValue::fkDouble && b.Kind == TFastValue::fkDouble && op <= 3) {
        double r = RealArithmetic(op, a.D, b.D);
        if (std::isfinite(r))
            a.D = r;
        else
            a.SetEmpty();
    } else
        GeneralOperator(op, a, b);
}

// a := prefix a; raises like the tree's prefix.
[[gnu::noinline]] void GeneralPrefix(uint8_t op, TFastValue& a) {
    // There is no try here on purpose of the error rule: a failed conversion must get through to
    // Recover, which empties the enclosing operator.
    Variant v = a.ToVariant();
    if (v.IsNull())
        a.SetEmpty();
    else if (op == 0)
        a.SetBoolean(Compare(v, Variant(int32_t(0))) == 0);
    else if (op == 1)
        a.Set(Negate(v));
    else
        a.SetEmpty();
}

} // namespace

inline const TFastProgram::TStep* TFastProgram::RealRun(TFastValue& a, const TStep* s,
                                                        const TStep* end) {
    // Expects a real in a and at least one step. The value stays in a local and is stored once, at
    // the end. With 1 in a and the steps / 0 and + 5, the first gives infinity, a becomes Empty
    // and the step + 5 is returned; the general path then computes 0 + 5 = 5.
    double x = a.D;
    do {
        x = RealArithmetic(s->Op, x, s->D);
        ++s;
        if (!std::isfinite(x)) {
            a.SetEmpty();
            return s;
        }
    } while (s != end);
    a.D = x;
    return end;
}

// sp is the number of values on the stack, so the top one is stack[sp - 1]. The try sits inside
// the loop because evaluation goes on after a recovered failure.
void TFastProgram::Execute(size_t i, size_t sp) {
    TFastValue* stack = FStack.data();
    const TStep* steps = FSteps.data();
    for (size_t n = FSteps.size(); i < n; ++i) {
        const TStep& step = steps[i];
        try {
            switch (step.Code) {
            case fsValue:
                Load(stack[sp++], step);
                break;
            case fsLeaf:
                step.Leaf->EvaluateFast(stack[sp]);
                ++sp;
                break;
            case fsOper:
                --sp;
                Operate(step.Op, stack[sp - 1], stack[sp]);
                break;
            case fsOperConst: {
                TFastValue& a = stack[sp - 1];
                // RealRun returns the next step to run, and the - 1 balances the loop's own
                // increment. After a run cut short that is the step behind the failed one, which
                // meets an Empty and takes the general branch.
                if (a.Kind == TFastValue::fkDouble && step.Run > 0)
                    i = static_cast<size_t>(RealRun(a, &step, &step + step.Run) - steps) - 1;
                else {
                    TFastValue b;
                    Load(b, step);
                    GeneralOperator(step.Op, a, b);
                }
                break;
            }
            case fsPrefix: {
                TFastValue& a = stack[sp - 1];
                if (a.Kind == TFastValue::fkDouble && step.Op == 1)
                    a.D = -a.D;
                else
                    GeneralPrefix(step.Op, a);
                break;
            }
            }
        } catch (...) {
            Recover(step, i, sp);
        }
    }
}

void TFastProgram::Recover(const TStep& failed, size_t& i, size_t& sp) {
    // A bare throw raises the current exception again, so Recover has to be called from within a
    // catch block.
    if (failed.Guard < 0)
        throw;
    // Base drops whatever the operands had pushed, and one Empty stands in for the operator's
    // result. For 7 * (y + 1) with a failing y the guard is the + step with Base 1: 7 stays in
    // slot 0, Empty goes to slot 1, and * gives 0.
    sp = static_cast<size_t>(FSteps[failed.Guard].Base);
    FStack[sp++].SetEmpty();
    // This is the guard's own index; the caller moves on by one, through its loop or, in
    // ExecuteChain, by hand.
    i = static_cast<size_t>(failed.Guard);
}

[[gnu::always_inline]] inline void TFastProgram::ExecuteChain() {
    const TStep& leaf = FSteps[0];
    TFastValue& top = FStack[0];
    try {
        leaf.Leaf->EvaluateFast(top);
    } catch (...) {
        size_t i = 0, sp = 1;
        // Sets both variables or raises again. A program of a leaf alone has no guard, so the
        // leaf's error goes up to Evaluate.
        Recover(leaf, i, sp);
        Execute(i + 1, sp);
        return;
    }
    if (FSteps.size() == 1)
        return;
    const TStep* end = FSteps.data() + FSteps.size();
    const TStep* next =
        top.Kind == TFastValue::fkDouble ? RealRun(top, &FSteps[1], end) : &FSteps[1];
    // Steps remain when the leaf gave no real or the run was cut short; Execute finishes them with
    // the one value in slot 0.
    if (next != end)
        Execute(static_cast<size_t>(next - FSteps.data()), 1);
}

bool TFastProgram::HasStandardHandlers() const {
    for (TOperDefinition* def : FOperDefs)
        if (def->Handler != StandardOperator)
            return false;
    for (TPrefixDefinition* def : FPrefixDefs)
        if (def->Handler != StandardPrefix)
            return false;
    return true;
}

[[gnu::always_inline]] inline TFastValue* TFastProgram::Run() {
    if (FRunning)
        return nullptr;
    uint64_t changes = HandlerChanges.load(std::memory_order_relaxed);
    // A changed count tells that some handler was replaced, perhaps in definitions this program
    // does not use. If its own are still standard the new count is kept and the check is not
    // repeated. If not, the old count stays, so the next run looks again and a restored handler
    // brings the program back.
    if (changes != FCheckedChanges) {
        if (!HasStandardHandlers())
            return nullptr;
        FCheckedChanges = changes;
    }
    // The initialiser sets FRunning and binds Flag to it; the destructor clears it, so an
    // exception from a leaf cannot leave the program marked as running.
    struct TRunning {
        bool& Flag;
        ~TRunning() { Flag = false; }
    } running{FRunning = true};
    if (FChain)
        ExecuteChain();
    else
        Execute(0, 0);
    // When the steps are done a single value is left, in slot 0.
    return &FStack[0];
}

// ---- Errors ----

std::string ExprErrorText(uint16_t code) {
    static const char* const Texts[] = {
        "Неверная лексема",
        "Неверный разделитель параметров функции",
        "Неверное число параметров функции",
        "Отсутствует закрывающая кавычка",
        "Неверное первичное выражение",
        "Отсутствует закрывающая скобка",
        "Отсутствует закрывающий символ",
        "Неверное имя функции",
        "Ожидается конец выражения",
        "Неверное имя переменной",
        "Неверный формат числа",
    };
    // The code is an index into the table, so the entries must keep their places: 5 is the missing
    // closing bracket, 10 the bad number.
    return code < std::size(Texts) ? Texts[code] : "Неизвестный код ошибки";
}

// An empty message is replaced by the standard text of the code.
EExprException::EExprException(const std::string& message, uint16_t code, int32_t tokenStart,
                               int32_t position)
    : Exception(message.empty() ? ExprErrorText(code) : message), Code(code),
      TokenStart(tokenStart), Position(position) {}

// ---- Tokens ----

IToken* TFunctionParams::Token(int index) const {
    SUITE_ASSERT(index >= 0 && index < Count());
    return Items[index].get();
}

void TFunctionParams::Evaluate(int index, Variant& value) const {
    Token(index)->Evaluate(value);
}

// A word gets spaces around it, since it would otherwise merge with a neighbouring name when the
// text is read back; a symbol needs none.
std::string TDefinition::DisplayText() const {
    std::string text;
    if (Symbols.FirstKey(text))
        return text;
    if (Words.FirstKey(text))
        return " " + text + " ";
    return text;
}

// The queue owns its definitions, so tokens that refer to them must not be used after it is gone.
TDefinitionQueue::~TDefinitionQueue() {
    while (!Definitions.IsEmpty())
        delete Definitions.Pop();
}

// The next level binds tighter than this one. A repeated call returns the level that already
// exists.
TDefinitionQueue* TDefinitionQueue::AddLevel() {
    if (!Next)
        Next = std::make_unique<TDefinitionQueue>();
    return Next.get();
}

// Searches this level alone, as the parser walks the levels itself. If a symbol is defined twice
// in a level, the first definition in the queue wins.
TDefinition* TDefinitionQueue::FindBySymbol(const std::string& text) const {
    for (auto pos = Definitions.First; pos != nullptr;) {
        TDefinition* def = Definitions.Next(pos);
        if (def->Symbols.Contains(text))
            return def;
    }
    return nullptr;
}

TDefinition* TDefinitionQueue::FindByWord(const std::string& text) const {
    for (auto pos = Definitions.First; pos != nullptr;) {
        TDefinition* def = Definitions.Next(pos);
        if (def->Words.Contains(text))
            return def;
    }
    return nullptr;
}

// Besides computing a value, this function serves as a mark: the fast paths apply where a
// definition's Handler equals it.
void StandardOperator(IToken* left, IToken* right, uint8_t op, Variant& result) {
    TFastValue value;
    FastStandardOperator(left, right, op, value);
    result = value.ToVariant();
}

void StandardPrefix(IToken* operand, uint8_t op, Variant& result) {
    TFastValue value;
    FastStandardPrefix(operand, op, value);
    result = value.ToVariant();
}

// Empty, double and Boolean are unpacked. Other kinds, integers and texts among them, stay boxed
// whole, so that integer arithmetic remains exact.
void TFastValue::Set(Variant value) {
    switch (value.Kind()) {
    case vkEmpty:
        SetEmpty();
        break;
    case vkDouble:
        SetDouble(value.AsDouble());
        break;
    case vkBoolean:
        SetBoolean(value.AsBoolean());
        break;
    default:
        Kind = fkBoxed;
        Boxed = std::move(value);
    }
}

// The general path evaluates into a Variant and unpacks it, so a token class has to supply just
// Evaluate to take part in fast evaluation.
void IToken::EvaluateFast(TFastValue& value) {
    Variant v;
    Evaluate(v);
    value.Set(std::move(v));
}

void TExprOper::EvaluateFast(TFastValue& value) {
    // The handler is tested at evaluation time, so replacing it takes effect on trees that are
    // already compiled.
    if (Def->Handler == StandardOperator)
        FastStandardOperator(Left.get(), Right.get(), Def->Op, value);
    else
        IToken::EvaluateFast(value);
}

void TExprPrefix::EvaluateFast(TFastValue& value) {
    if (Def->Handler == StandardPrefix)
        FastStandardPrefix(Operand.get(), Def->Op, value);
    else
        IToken::EvaluateFast(value);
}

// The token refers back to this definition for its name and purity, so the definition must outlive
// it.
TTokenRef TFunctionDef::CreateToken(std::unique_ptr<TFunctionParams> params) {
    return TTokenRef(new TExprFun(std::move(params), this));
}

TExprValue::TExprValue(const Variant& value, TExpressionContext* context, int32_t key)
    : Value(value), Context(context), Key(key) {
    // Unpacked once, so that evaluating the constant copies three plain fields unless its kind has
    // to be boxed.
    FFast.Set(value);
}

void TExprValue::EvaluateFast(TFastValue& value) {
    if (FFast.Kind == TFastValue::fkBoxed)
        value.Set(Value);
    else {
        value.Kind = FFast.Kind;
        value.D = FFast.D;
        value.B = FFast.B;
    }
}

// A constant takes itself out of both tables of its context, which hold it without owning it.
// Context is null when there is no context to tell, as after ~TExpressionContext has cut the link.
TExprValue::~TExprValue() {
    if (Context == nullptr)
        return;
    Context->Values.Remove(Key, this);
    // Several constants may share a hash, so the entry is found by the token's address. IndexKey
    // is the hash that ValueToken stored.
    auto [first, last] = Context->ValueIndex.equal_range(IndexKey);
    for (auto it = first; it != last; ++it)
        if (it->second == this) {
            Context->ValueIndex.erase(it);
            break;
        }
}

// Quotes inside a text are doubled, the form ReadDoubleQuoted takes back: a"b is written "a""b". A
// value that cannot be turned into a number gives an empty string.
std::string TExprValue::GetText(uint8_t) {
    if (Value.IsString())
        return "\"" + ReplaceAll(Value.AsString(), "\"", "\"\"") + "\"";
    try {
        return FixedText(Value.AsDouble());
    } catch (const std::exception&) {
        return std::string();
    }
}

// Joining the parts is enough to keep the grouping, because brackets from the source are tokens of
// their own.
std::string TExprOper::GetText(uint8_t flags) {
    return Left->GetText(flags) + Def->DisplayText() + Right->GetText(flags);
}

std::string TExprPrefix::GetText(uint8_t flags) {
    return Def->DisplayText() + Operand->GetText(flags);
}

std::string TExprFun::GetText(uint8_t flags) {
    // Bit 0 of flags asks for function names in upper case.
    std::string text = (flags & 1) != 0 ? UpperCaseText(Def->Name) : Def->Name;
    text += "(";
    for (int i = 0; i < Params->Count(); ++i) {
        if (i > 0)
            text += ",";
        text += Params->Token(i)->GetText(flags);
    }
    return text + ")";
}

// A function call is constant when its definition is Pure and no parameter varies; Pi(), without
// parameters, needs just the first.
bool TExprFun::IsConstant() {
    if (!Def->Pure)
        return false;
    for (const TTokenRef& item : Params->Items)
        if (!item->IsConstant())
            return false;
    return true;
}

// ---- Lexer ----

void TParser::Init(TExpression* expression, const std::string& text) {
    Expression = expression;
    // One byte per character, so Cursor and TokenStart count characters and the character sets can
    // be indexed directly by a byte.
    Text = Utf8ToAnsi(text);
    Cursor = 0;
    TokenKind = tkEnd;
    TokenValue = Variant();
    TokenText.clear();
    TokenStart = 0;
    // The parser is reused from the pool, so the nesting count has to start again along with the
    // rest of the state.
    FNesting = 0;
}

void TParser::Reset() {
    // Called before the parser returns to the pool, so that an idle parser keeps no pointer to an
    // expression or resolver that may be destroyed meanwhile.
    Expression = nullptr;
    Resolver = nullptr;
    Text.clear();
    TokenValue = Variant();
    TokenText.clear();
}

void TParser::RaiseError(const std::string& message, uint16_t code) {
    // The exception carries the start of the current token and the place reading had reached, both
    // as offsets into the one-byte text.
    throw EExprException(message, code, TokenStart, static_cast<int32_t>(Cursor));
}

void TParser::RaiseErrorFmt(const char* format, const std::string& argument, uint16_t code) {
    RaiseError(Format(format, argument.c_str()), code);
}

bool TParser::NextChar(char& c) {
    if (Cursor >= Text.size())
        return false;
    c = Text[Cursor++];
    return true;
}

// Undoes one NextChar; at the start of the text there is nothing to undo.
void TParser::StepBack() {
    SUITE_ASSERT(Cursor > 0);
    --Cursor;
}

std::string TParser::ReadUntil(const TCharSet& set) {
    size_t start = Cursor;
    // The cast matters: where char is signed, bytes from 128 up are negative and would index
    // outside the set. Reaching the end of the text is no error here; callers that need a closing
    // character check for it.
    while (Cursor < Text.size() && !set[static_cast<unsigned char>(Text[Cursor])])
        ++Cursor;
    return Text.substr(start, Cursor - start);
}

std::string TParser::ReadWhile(const TCharSet& set) {
    size_t start = Cursor;
    while (Cursor < Text.size() && set[static_cast<unsigned char>(Text[Cursor])])
        ++Cursor;
    return Text.substr(start, Cursor - start);
}

TTokenKind TParser::NextToken() {
    while (Cursor < Text.size() && WhiteSpace[static_cast<unsigned char>(Text[Cursor])])
        ++Cursor;
    TokenStart = static_cast<int32_t>(Cursor);
    TokenText.clear();
    if (Cursor >= Text.size())
        return TokenKind = tkEnd;
    TExpressionContext* context = Expression->Context;
    // Symbols are tried before brackets, numbers and names, and the longest match wins, so <= is
    // read as one symbol and not as < followed by =.
    size_t n = context->Symbols.LongestPrefix(Text.data() + Cursor, Text.size() - Cursor);
    if (n > 0) {
        // Back to UTF-8, the form in which definitions keep their symbols and in which
        // FindDefinition looks them up.
        TokenText = AnsiToUtf8(Text.substr(Cursor, n));
        Cursor += n;
        return TokenKind = tkSymbol;
    }
    char c = Text[Cursor];
    switch (c) {
    case '(':
        ++Cursor;
        return TokenKind = tkOpen;
    case ')':
        ++Cursor;
        return TokenKind = tkClose;
    case ',':
        ++Cursor;
        return TokenKind = tkComma;
    case '"':
        ReadDoubleQuoted();
        return TokenKind = tkValue;
    case '\'':
        ReadSingleQuoted();
        return TokenKind = tkValue;
    default:
        break;
    }
    if (c >= '0' && c <= '9') {
        ReadNumber();
        return TokenKind = tkValue;
    }
    std::string name;
    if (!Expression->ScanName(*this, name))
        RaiseError("Неверная лексема", 0);
    // The complete name was read before this lookup, so a word operator is not split off a longer
    // name: order stays one name although it begins with or.
    TokenKind = context->Words.Contains(name) ? tkWord : tkName;
    TokenText = AnsiToUtf8(name);
    return TokenKind;
}

void TParser::ReadDoubleQuoted() {
    static const TCharSet Quote = TCharSet().set('"');
    ++Cursor;
    std::string value = ReadUntil(Quote);
    char c;
    if (!NextChar(c))
        RaiseError("Ожидается закрывающая двойная кавычка", 5);
    // A quote directly after the closing one stands for a quote character. For "a""b" the first
    // read gives a, this loop adds the quote and then b, and the value is a"b.
    while (Cursor < Text.size() && Text[Cursor] == '"') {
        ++Cursor;
        value += '"';
        value += ReadUntil(Quote);
        if (!NextChar(c))
            RaiseError("Ожидается закрывающая двойная кавычка", 5);
    }
    TokenValue = Variant(AnsiToUtf8(value));
}

void TParser::ReadSingleQuoted() {
    static const TCharSet Quote = TCharSet().set('\'');
    ++Cursor;
    // Quotes are not doubled in this form: the first single quote ends the text.
    std::string value = ReadUntil(Quote);
    char c;
    if (!NextChar(c))
        RaiseError("Ожидается закрывающая одинарная кавычка", 5);
    TokenValue = Variant(AnsiToUtf8(value));
}

void TParser::ReadNumber() {
    // 0x3FF is ten one bits; shifted by the code of '0', 48, they cover 48 to 57, the ten digits.
    static const TCharSet NumberChars = TCharSet().set('.') | TCharSet(0x3FFULL << '0');
    std::string text = ReadWhile(NumberChars);
    if (std::count(text.begin(), text.end(), '.') > 1)
        RaiseError("Неверный формат числа", 10);
    // A trailing point is dropped, so "5." reads as 5. The text cannot become empty, because
    // NextToken comes here on a digit.
    if (text.back() == '.')
        text.pop_back();
    double value = 0;
    // from_chars does not depend on the locale. Signs and exponents are not among the number
    // characters, so -5 arrives as a prefix and a number. A value too large for a double is
    // reported as a bad number.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        RaiseError("Неверный формат числа", 10);
    TokenValue = Variant(value);
}

// ---- Parser ----

// A chain of operators nests nothing, but every operand adds a level to the tree that
// evaluation walks: past the bound the formula is too long, not too deep.
void TParser::CheckHeight(const THeight& height) {
    if (height.Nesting > MaxDepth)
        RaiseError(DepthText, 4);
    if (height.Tree > MaxTreeHeight)
        RaiseError(Format("Слишком длинная формула: больше %d операндов в цепочке операторов",
                          MaxTreeHeight),
                   4);
}

// Other token kinds have no definition, and the null tells the caller that neither an operator nor
// a prefix stands here.
TDefinition* TParser::FindDefinition(TDefinitionQueue* level) const {
    if (TokenKind == tkSymbol)
        return level->FindBySymbol(TokenText);
    if (TokenKind == tkWord)
        return level->FindByWord(TokenText);
    return nullptr;
}

void TParser::ParseExpression(TTokenRef& tree) {
    // The first level binds loosest, so starting there takes in the whole expression.
    ParseLevelHeight(Expression->Context->Operators.get(), tree);
}

void TParser::ParseLevel(TDefinitionQueue* level, TTokenRef& tree) {
    ParseLevelHeight(level, tree);
}

void TParser::ParsePrimary(TTokenRef& tree) {
    ParsePrimaryHeight(tree);
}

void TParser::ParsePrefix(TDefinitionQueue* level, TTokenRef& tree) {
    ParsePrefixHeight(level, tree);
}

void TParser::ParseName(const std::string& name, TTokenRef& tree) {
    ParseNameHeight(name, tree);
}

// A chain of operators grows the tree but nests nothing.
TParser::THeight TParser::ParseLevelHeight(TDefinitionQueue* level, TTokenRef& tree) {
    // Below the tightest level an operand is a primary. Both sides of an operator are parsed one
    // level tighter, and the loop groups operators of one level to the left: 10 - 4 - 3 is (10 -
    // 4) - 3 = 3.
    if (level == nullptr)
        return ParsePrimaryHeight(tree);
    THeight height = ParseLevelHeight(level->Next.get(), tree);
    while (TokenKind == tkWord || TokenKind == tkSymbol) {
        // An operator of another level is not found here; it stays the current token for the loop
        // of an outer call.
        auto* def = dynamic_cast<TOperDefinition*>(FindDefinition(level));
        if (def == nullptr)
            break;
        NextToken();
        TTokenRef right;
        THeight rightHeight = ParseLevelHeight(level->Next.get(), right);
        // The new node stands one above its taller operand, while nesting does not grow: a + b + c
        // has tree height 3 and nesting 1.
        height = {std::max(height.Nesting, rightHeight.Nesting),
                  std::max(height.Tree, rightHeight.Tree) + 1};
        CheckHeight(height);
        tree = TTokenRef(new TExprOper(def, std::move(tree), std::move(right)));
    }
    return height;
}

TParser::THeight TParser::ParsePrimaryHeight(TTokenRef& tree) {
    // Counts the primaries under way, so that deep nesting is stopped while the parser is still
    // descending; the heights are known too late for that, once an inner part is complete. The
    // destructor takes the count back on an exception as well.
    struct TNestingGuard {
        int& Nesting;
        ~TNestingGuard() { --Nesting; }
    } guard{++FNesting};
    if (FNesting > MaxDepth)
        RaiseError(DepthText, 4);
    TExpressionContext* context = Expression->Context;
    switch (TokenKind) {
    case tkOpen: {
        NextToken();
        TTokenRef inner;
        THeight height = ParseLevelHeight(context->Operators.get(), inner).Nested();
        if (TokenKind != tkClose)
            RaiseError("Ожидается закрывающая скобка", 5);
        CheckHeight(height);
        tree = TTokenRef(new TExprBrackets(std::move(inner)));
        NextToken();
        return height;
    }
    case tkValue:
        tree = context->ValueToken(TokenValue);
        NextToken();
        return {1, 1};
    case tkName: {
        // A copy is needed: ParseNameHeight takes its name by reference and moves to the next
        // token first, which clears TokenText.
        std::string name = TokenText;
        return ParseNameHeight(name, tree);
    }
    case tkWord:
    case tkSymbol: {
        THeight height = ParsePrefixHeight(context->Prefixes.get(), tree);
        // The token is a symbol or word that is no prefix, as in a formula that begins with *.
        if (!tree)
            RaiseError("Ожидается префикс", 4);
        return height;
    }
    default:
        RaiseError("Неверное первичное выражение", 4);
    }
}

TParser::THeight TParser::ParsePrefixHeight(TDefinitionQueue* level, TTokenRef& tree) {
    // A null tree is the answer that no prefix stands here; in that case no token has been
    // consumed, so an outer level can try the same one.
    tree = nullptr;
    if (level == nullptr)
        return {};
    if (level->Next) {
        THeight height = ParsePrefixHeight(level->Next.get(), tree);
        if (tree)
            return height;
    }
    auto* def = dynamic_cast<TPrefixDefinition*>(FindDefinition(level));
    if (def == nullptr)
        return {};
    NextToken();
    TTokenRef operand;
    // The operand is a primary, not a chain of operators, so a prefix binds tighter than they do:
    // -2 ^ 2 is (-2) ^ 2 = 4.
    THeight height = ParsePrimaryHeight(operand).Nested();
    CheckHeight(height);
    tree = TTokenRef(new TExprPrefix(std::move(operand), def));
    return height;
}

TParser::THeight TParser::ParseNameHeight(const std::string& name, TTokenRef& tree) {
    // Looks one token ahead: after an opening bracket the name is a function, otherwise a constant
    // or a name for the resolver. GetConstant is asked first, so a constant hides a resolved name
    // spelt the same.
    NextToken();
    if (TokenKind != tkOpen) {
        Variant value;
        if (Expression->GetConstant(name, value)) {
            tree = Expression->Context->ValueToken(value);
            return {1, 1};
        }
        SUITE_ASSERT(Resolver != nullptr);
        TTokenRef token;
        Resolver->Resolve(name, token);
        if (!token)
            RaiseErrorFmt("Имя %s не определено", name, 9);
        tree = std::move(token);
        return {1, 1};
    }
    TExpressionContext* context = Expression->Context;
    TFunctionDef* def = context->FindFunction(name);
    // The default context is consulted if it exists already, so parsing in another context does
    // not create it. The context's own functions take precedence.
    TExpressionContext* fallback = ExistingDefaultContext();
    if (def == nullptr && fallback != nullptr && fallback != context)
        def = fallback->FindFunction(name);
    if (def == nullptr)
        RaiseErrorFmt("Неверное имя функции %s", name, 7);
    auto params = std::make_unique<TFunctionParams>(Expression, def->Tag);
    THeight height;
    // An empty list, as in Pi(), skips the loop. A parameter is parsed from the loosest level and
    // ends at the comma or bracket that no operator claims.
    if (NextToken() != tkClose) {
        for (;;) {
            TTokenRef arg;
            THeight argHeight = ParseLevelHeight(context->Operators.get(), arg);
            height = {std::max(height.Nesting, argHeight.Nesting),
                      std::max(height.Tree, argHeight.Tree)};
            params->Add(std::move(arg));
            if (TokenKind == tkClose)
                break;
            if (TokenKind != tkComma)
                RaiseError("Ожидается разделитель параметров или закрывающая скобка", 1);
            NextToken();
        }
    }
    NextToken();
    // A ParamCount of -1 accepts any number of parameters; handlers such as TameFunction and
    // SwitchFunction check the count themselves.
    if (def->ParamCount != -1 && params->Count() != def->ParamCount)
        RaiseErrorFmt("Неверное число параметров функции %s", name, 2);
    height = height.Nested();
    CheckHeight(height);
    tree = def->CreateToken(std::move(params));
    return height;
}

// ---- Context ----

TExpressionContext::TExpressionContext() = default;

TExpressionContext::~TExpressionContext() noexcept(false) {
    // Clears the holder, so that a later DefaultContext builds a new context instead of returning
    // this one.
    if (DefaultHolder().Context == this)
        DefaultHolder().Context = nullptr;
    while (!Functions.IsEmpty())
        delete Functions.Pop();
    while (TParser* parser = ParserPool.Get())
        delete parser;
    Operators.reset();
    Prefixes.reset();
    // A constant removes itself from Values when its last reference goes, so an empty table means
    // that none is left in use.
    if (Values.IsEmpty())
        return;
    // Constants that outlive their context must not reach back into it when released.
    for (auto* head = Values.First; head != nullptr; head = head->NextKey)
        for (auto* entry = head; entry != nullptr; entry = entry->Next)
            entry->Value->Context = nullptr;
    SUITE_ASSERT(Values.IsEmpty());
}

void TExpressionContext::InitOperators() {
    // There are two levels, and within a level operators work from left to right, ^ and the
    // comparisons included. So 2 * 3 ^ 2 is (2 * 3) ^ 2 = 36, and 1 + 2 = 3 is 1 + (2 = 3) = 1 + 0
    // = 1.
    SUITE_ASSERT(!Operators);
    Operators = std::make_unique<TDefinitionQueue>();
    TDefinitionQueue* level = Operators.get();
    AddOperator(level, {"+"}, {}, StandardOperator, 0);
    AddOperator(level, {"-"}, {}, StandardOperator, 1);
    AddOperator(level, {"|"}, {"or"}, StandardOperator, 5);
    level = level->AddLevel();
    AddOperator(level, {"*"}, {}, StandardOperator, 2);
    AddOperator(level, {"/"}, {}, StandardOperator, 3);
    AddOperator(level, {"%"}, {"mod"}, StandardOperator, 13);
    AddOperator(level, {"&"}, {"and"}, StandardOperator, 4);
    AddOperator(level, {"="}, {}, StandardOperator, 6);
    AddOperator(level, {"<"}, {}, StandardOperator, 7);
    AddOperator(level, {">"}, {}, StandardOperator, 8);
    AddOperator(level, {"<="}, {}, StandardOperator, 9);
    AddOperator(level, {">="}, {}, StandardOperator, 10);
    AddOperator(level, {"<>"}, {}, StandardOperator, 11);
    AddOperator(level, {"!="}, {}, StandardOperator, 11);
    AddOperator(level, {"^"}, {}, StandardOperator, 12);
}

void TExpressionContext::InitPrefixes() {
    SUITE_ASSERT(!Prefixes);
    Prefixes = std::make_unique<TDefinitionQueue>();
    // The minus is defined as an operator too. The parser's position decides which is meant: after
    // an operand it looks in Operators, at the start of one in Prefixes.
    AddPrefix(Prefixes.get(), {"!"}, {"not"}, StandardPrefix, 0);
    AddPrefix(Prefixes.get(), {"-"}, {}, StandardPrefix, 1);
}

void TExpressionContext::InitFunctions() {
    // The numbers are the tags that OneArgFunction switches on; the two lists have to be changed
    // together.
    static const std::pair<const char*, int32_t> OneArg[] = {
        {"Abs", 0},    {"Sin", 1},    {"Cos", 2},    {"Tan", 3},    {"SinH", 10},
        {"CosH", 11},  {"TanH", 12},  {"ASin", 4},   {"ACos", 5},   {"ATan", 6},
        {"ASinH", 13}, {"ACosH", 14}, {"ATanH", 15}, {"Sqrt", 7},   {"Sqr", 8},
        {"Str", 9},    {"Ln", 16},    {"Log2", 17},  {"LnXP1", 19},
    };
    for (const auto& [name, tag] : OneArg)
        RegisterFunction(name, 1, OneArgFunction, tag, true);
    RegisterFunction("Pi", 0, PiFunction, 0, true);
    RegisterFunction("ATan2", 2, ATan2Function, 0, true);
    RegisterFunction("If", 3, IfFunction, 0, true);
    RegisterFunction("Tame", -1, TameFunction, 0, true);
    RegisterFunction("Switch", -1, SwitchFunction, 0, true);
    RegisterFunction("Log", 2, LogFunction, 0, true);
}

void TExpressionContext::CollectSymbols() {
    // Has to run after the operators and prefixes are added: NextToken recognises symbols and
    // words from these joined lists, and a definition missing from them would be read as something
    // else or rejected.
    auto collect = [this](const TDefinitionQueue* first) {
        for (const TDefinitionQueue* level = first; level != nullptr; level = level->Next.get())
            for (auto pos = level->Definitions.First; pos != nullptr;) {
                TDefinition* def = level->Definitions.Next(pos);
                CollectInto(Symbols, def->Symbols);
                CollectInto(Words, def->Words);
            }
    };
    collect(Operators.get());
    collect(Prefixes.get());
}

template <class TDef, class THandler>
TDef* TExpressionContext::AddDefinition(TDefinitionQueue* level,
                                        const std::vector<std::string>& symbols,
                                        const std::vector<std::string>& words, THandler handler,
                                        uint8_t op) {
    SUITE_ASSERT(level != nullptr);
    auto* def = new TDef;
    AddTexts(def->Symbols, symbols);
    AddTexts(def->Words, words);
    def->Handler = handler;
    def->Op = op;
    // The level takes ownership and deletes the definition in its destructor.
    level->Definitions.Add(def);
    return def;
}

TOperDefinition* TExpressionContext::AddOperator(TDefinitionQueue* level,
                                                 const std::vector<std::string>& symbols,
                                                 const std::vector<std::string>& words,
                                                 TOperHandler handler, uint8_t op) {
    return AddDefinition<TOperDefinition>(level, symbols, words, handler, op);
}

TPrefixDefinition* TExpressionContext::AddPrefix(TDefinitionQueue* level,
                                                 const std::vector<std::string>& symbols,
                                                 const std::vector<std::string>& words,
                                                 TPrefixHandler handler, uint8_t op) {
    return AddDefinition<TPrefixDefinition>(level, symbols, words, handler, op);
}

TFunctionDef* TExpressionContext::RegisterFunction(const std::string& name, int32_t paramCount,
                                                   TFunctionHandler handler, int32_t tag,
                                                   bool pure) {
    // A name registered again changes the existing definition in place, so compiled tokens that
    // point to it stay valid. Their parameters keep the tag they were given when they were parsed.
    TFunctionDef* def = FindFunction(name);
    if (def == nullptr) {
        def = new TFunctionDef;
        Functions.Add(def);
    }
    def->Handler = std::move(handler);
    def->Tag = tag;
    def->ParamCount = paramCount;
    def->Name = name;
    def->Pure = pure;
    return def;
}

TFunctionDef* TExpressionContext::FindFunction(const std::string& name) const {
    for (auto pos = Functions.First; pos != nullptr;) {
        TFunctionDef* def = Functions.Next(pos);
        if (SameText(def->Name, name))
            return def;
    }
    return nullptr;
}

namespace {

// A hash that equal values (Variant ==) share: the kind and the exact value.
size_t ExactValueHash(const Variant& value) {
    // The kind is mixed in so that values of different kinds, such as the integer 1 and the real
    // 1, tend to fall into separate places.
    size_t kind = std::hash<int>()(value.Kind());
    switch (value.Kind()) {
    case vkString:
        return kind ^ std::hash<std::string>()(value.AsString()) * 31;
    case vkSingle:
    case vkDouble:
        return kind ^ std::hash<double>()(value.AsDouble()) * 31; // 0 and -0 hash alike
    case vkBoolean:
    case vkInt8:
    case vkInt16:
    case vkInt32:
    case vkInt64:
    case vkUInt8:
    case vkUInt16:
    case vkUInt32:
        return kind ^ std::hash<int64_t>()(value.AsInt64()) * 31;
    default:
        // Kinds without a case share one hash per kind and are told apart by the comparison in
        // ValueToken.
        return kind;
    }
}

} // namespace

TTokenRef TExpressionContext::ValueToken(const Variant& value) {
    size_t indexKey = ExactValueHash(value);
    // Returns the existing constant for an equal value, so formulas of one context share tokens. A
    // matching hash may be a coincidence, hence the comparison of the values themselves.
    auto [first, last] = ValueIndex.equal_range(indexKey);
    for (auto it = first; it != last; ++it)
        if (it->second->Value == value)
            return TTokenRef(it->second);
    int32_t key = ValueKey(value);
    auto* token = new TExprValue(value, this, key);
    // Kept for the destructor, which looks up its ValueIndex entry by this hash.
    token->IndexKey = indexKey;
    Values.Add(key, token);
    ValueIndex.emplace(indexKey, token);
    return TTokenRef(token);
}

TExpressionContext* DefaultContext() {
    TDefaultContextHolder& holder = DefaultHolder();
    // Built at the first request. CollectSymbols comes last, because it copies what the Init calls
    // have added.
    if (holder.Context == nullptr) {
        holder.Context = new TExpressionContext;
        holder.Context->InitOperators();
        holder.Context->InitPrefixes();
        holder.Context->InitFunctions();
        holder.Context->CollectSymbols();
    }
    return holder.Context;
}

TExpressionContext* ExistingDefaultContext() {
    // Null until DefaultContext has run, and again once that context has been destroyed.
    return DefaultHolder().Context;
}

// ---- Expressions ----

TExpression::TExpression(TExpressionContext* context)
    : Context(context != nullptr ? context : DefaultContext()) {}

TExpression::~TExpression() = default;

void TExpression::Compile(const std::string& text, INameResolver* resolver) {
    Clear();
    // An override of Clear may leave the flattened program behind.
    FProgram.reset();
    FProgramRoot = nullptr;
    // Without a resolver the expression resolves names itself, through FindName.
    if (resolver == nullptr)
        resolver = this;
    // A compilation started while another is running gets a parser of its own, because the first
    // one is out of the pool.
    TParser* parser = Context->ParserPool.Get();
    if (parser == nullptr)
        parser = new TParser;
    // Returns the parser when the function is left, also through an exception from a syntax error.
    struct TPutBack {
        TPool<TParser>& Pool;
        TParser* Parser;
        ~TPutBack() {
            Parser->Reset();
            Pool.Put(Parser);
        }
    } putBack{Context->ParserPool, parser};

    parser->Init(this, text);
    InitCharSets(*parser);
    SUITE_ASSERT(parser->Expression != nullptr && !Root && resolver != nullptr);
    parser->Resolver = resolver;
    TTokenRef tree;
    // A text without tokens is no error: Root stays null and Evaluate gives Empty.
    if (parser->NextToken() != tkEnd)
        parser->ParseExpression(tree);
    parser->Resolver = nullptr;
    // Parsing stops at the first token that cannot continue the expression, such as the second
    // number in "1 2", and that token is reported here.
    if (parser->TokenKind != tkEnd)
        parser->RaiseError("Ожидается конец выражения", 8);
    // Assigned last, so a failed compilation leaves the expression cleared rather than half built.
    Root = std::move(tree);
}

void TExpression::Evaluate(Variant& result) {
    if (!Root) {
        result = Variant();
        return;
    }
    try {
        // The program is built at the first evaluation and again when Root has become another
        // tree, which is recognised by its address.
        if (FProgramRoot.get() != Root.get())
            BuildProgram();
        // A null from Run means that the steps cannot serve this time, and the tree is walked
        // instead; the result is the same by design of the shared rules.
        if (TFastValue* top = FProgram->Run())
            top->MoveTo(result);
        else
            EvaluateTree(result);
    } catch (...) {
        // Errors do not leave as exceptions: a failure that no operator turned into Empty is
        // handed to the caller as an error value.
        result = Variant::Error(ExprErrorCode);
    }
}

void TExpression::BuildProgram() {
    FProgram = std::make_unique<TFastProgram>(Root.get());
    // This reference keeps the tokens that the steps point to alive. It also keeps their address
    // from being reused, on which the comparison in Evaluate relies.
    FProgramRoot = Root;
}

void TExpression::EvaluateTree(Variant& result) {
    // Works without shared state of the program, so it can run while the same expression's program
    // is in use.
    TFastValue value;
    Root->EvaluateFast(value);
    value.MoveTo(result);
}

std::string TExpression::GetText(uint8_t flags) const {
    return Root ? Root->GetText(flags) : "";
}

void TExpression::InitCharSets(TParser& parser) {
    // A pooled parser still has the sets of the expression it served before, so they are cleared
    // first.
    parser.WhiteSpace.reset();
    parser.NameStart.reset();
    for (unsigned char c : {'\n', '\r', ' '})
        parser.WhiteSpace.set(c);
    for (int c = 'A'; c <= 'Z'; ++c)
        parser.NameStart.set(c).set(c + ('a' - 'A'));
    parser.NameStart.set('_');
    // Codes 192 to 255 are the Cyrillic letters from А to я in Windows-1251.
    for (int c = 192; c <= 255; ++c)
        parser.NameStart.set(c);
    parser.NameChars = parser.NameStart;
    for (int c = '0'; c <= '9'; ++c)
        parser.NameChars.set(c);
    // Digits, the point and the backslash may continue a name but not begin it, so a leading digit
    // is read as a number.
    parser.NameChars.set('.').set('\\');
}

void TExpression::Resolve(const std::string& name, TTokenRef& token) {
    // token stays untouched when the name is unknown; the parser sees the null reference and
    // reports the undefined name.
    TTokenRef found;
    if (FindName(name, found))
        token = std::move(found);
}

bool TExpression::FindName(const std::string&, TTokenRef&) {
    // The base class knows no names. An override fills the token and returns true.
    return false;
}

bool TExpression::GetConstant(const std::string&, Variant&) {
    // The base class has no named constants, so names go on to the resolver.
    return false;
}

bool TExpression::ScanName(TParser& parser, std::string& name) {
    name.clear();
    char c;
    // The first character is consumed even when it cannot begin a name; NextToken raises in that
    // case, so the cursor is not needed again.
    if (!parser.NextChar(c) || !parser.NameStart[static_cast<unsigned char>(c)])
        return false;
    name = c + parser.ReadWhile(parser.NameChars);
    return true;
}

void TExpression::Clear() {
    // After this Evaluate gives Empty until the next successful Compile.
    Root = nullptr;
    // The flattened program holds the tree too; the tree must go with Root.
    FProgram.reset();
    FProgramRoot = nullptr;
}

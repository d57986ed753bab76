/*
 * Checks the expression engine from its lexer to evaluation, printing and the lifetime of shared
 * tokens. Table cases compile a text and compare the result, written by Show as kind and value,
 * with the expected string; Eval also evaluates the token tree directly and demands the same
 * answer. The default context keeps the test functions for the whole process, while the fixture
 * resets the format settings and the Hits counter before a test. Tests that change operators,
 * replace built-in functions or count live constants build a context of their own.
 */
#include "Shared/Units/Express.h"
#include "Shared/Units/TextLocale.h"
#include "TestHelpers.h"
#include "tests/Shared/Units/ExpressionProbes.h"

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <map>

namespace {

// Host functions for the tests, registered once on the default context.
int Hits = 0;

// The default context outlives a single test, so finding Hit means that the whole set is already
// there. The last argument of RegisterFunction marks a function as pure. Hit and Fail are not,
// which keeps a formula that calls them from counting as constant.
void RegisterTestFunctions() {
    TExpressionContext* c = DefaultContext();
    if (c->FindFunction("Hit") != nullptr)
        return;
    // The counter is raised before it is returned, so the first call after a reset gives 1.
    c->RegisterFunction(
        "Hit", 0, [](TFunctionParams&, Variant& r) { r = Variant(int32_t(++Hits)); }, 0, false);
    c->RegisterFunction(
        "Nul", 0, [](TFunctionParams&, Variant& r) { r = Variant::Null(); }, 0, true);
    c->RegisterFunction(
        "Fail", 0, [](TFunctionParams&, Variant&) { throw Exception("сбой"); }, 0, false);
    // 4000000000 fits uint32 but not int32, so arithmetic on it shows when a result has to widen
    // to Int64.
    c->RegisterFunction(
        "U32", 0, [](TFunctionParams&, Variant& r) { r = Variant(uint32_t(4000000000u)); }, 0,
        true);
    // 2^62 fits int64 but its square does not, which forces the product into a Double.
    c->RegisterFunction(
        "I64", 0, [](TFunctionParams&, Variant& r) { r = Variant(int64_t(1) << 62); }, 0, true);
}

class ExpressTest : public ::testing::Test {
protected:
    // Expected values are written with a decimal comma, and a string such as '1,5' is converted by
    // these same settings, so a change left by another test would spoil both.
    void SetUp() override {
        FormatSettings() = TFormatSettings();
        RegisterTestFunctions();
        Hits = 0;
    }
    // Evaluates once, without the second pass over the tree that Eval makes. Tests that count
    // calls of Hit need this, since Eval would count them twice.
    static std::string EvalOnce(const std::string& text) {
        TExpression e;
        e.Compile(text);
        return Show(e.Evaluate());
    }
    // The value through Evaluate; the tree's own evaluation must give the same.
    static std::string Eval(const std::string& text) {
        TExpression e;
        e.Compile(text);
        std::string value = Show(e.Evaluate());
        // An empty or blank formula compiles to no tree, so there is nothing to compare.
        if (e.Root) {
            Variant tree;
            try {
                e.Root->Evaluate(tree);
            } catch (const std::exception&) {
                // The tree throws where Evaluate returns an error value. Mapping the exception to
                // that value lets a case such as Fail() expect Error:80004005 both ways.
                tree = Variant::Error(ExprErrorCode);
            }
            EXPECT_EQ(value, Show(tree)) << text << ": evaluated as a tree";
        }
        return value;
    }
};

// Names for the tests: Constants through GetConstant, Variables and "z" (another compiled
// expression) through FindName.
class TNamedExpression : public TExpression {
public:
    using TExpression::TExpression;
    std::map<std::string, Variant> Constants;
    std::map<std::string, Variant> Variables;
    TExpression* Z = nullptr;
    bool GetConstant(const std::string& name, Variant& value) override {
        auto it = Constants.find(name);
        if (it == Constants.end())
            return false;
        value = it->second;
        return true;
    }
    bool FindName(const std::string& name, TTokenRef& token) override {
        if (name == "z" && Z != nullptr) {
            // Shares the root of the other expression instead of copying it, so that tree becomes
            // part of the formula being compiled, and its names go on reading the variables of Z.
            token = Z->Root;
            return true;
        }
        auto it = Variables.find(name);
        if (it == Variables.end())
            return false;
        // The token holds the address of the map's value, so a later assignment to the variable is
        // seen without compiling again. Adding entries to a std::map does not move the others, but
        // erasing this one while the tree lives would leave the token with a dangling pointer.
        token = TTokenRef(new TNameToken(name, &it->second));
        return true;
    }
};

// The token stream of a text as "Kind:text" items.
std::string Tokens(const std::string& text) {
    // Indexed by TTokenKind, so the order must match that enum.
    static const char* const Kinds[] = {"Open", "Close", "Value", "Name",
                                        "End",  "Comma", "Word",  "Symbol"};
    TExpression e;
    TParser p;
    p.Init(&e, text);
    e.InitCharSets(p);
    std::string result;
    for (;;) {
        TTokenKind kind = p.NextToken();
        if (!result.empty())
            result += " ";
        result += Kinds[kind];
        if (kind == tkValue)
            result += ":" + Show(p.TokenValue);
        else if (kind == tkName || kind == tkWord || kind == tkSymbol)
            result += ":" + p.TokenText;
        // The start offset follows the text: "a," gives "Name:a@0 Comma@1 End@2".
        result += "@" + std::to_string(p.TokenStart);
        if (kind == tkEnd)
            return result;
    }
}

std::string Repeat(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i)
        r += s;
    return r;
}

} // namespace

// Symbols are matched by the longest form: "<=" is one token, but "<<" is two. A doubled double
// quote stands for one quote inside the string, while single quotes have no such escape, so 'a''b'
// gives two values. The words and, or, mod and not count as words in lower case only; AND is a
// name. Offsets count characters, not UTF-8 bytes: the 18 Cyrillic and other characters before the
// space put _y at 19.
TEST_F(ExpressTest, LexerReadsTokens) {
    struct Case {
        const char *text, *tokens;
    } cases[] = {
        {"", "End@0"},
        {" \r\n ", "End@4"},
        {"<=<>>=!=", "Symbol:<=@0 Symbol:<>@2 Symbol:>=@4 Symbol:!=@6 End@8"},
        {"!a", "Symbol:!@0 Name:a@1 End@2"},
        {"<<", "Symbol:<@0 Symbol:<@1 End@2"},
        {"(a,b)", "Open@0 Name:a@1 Comma@2 Name:b@3 Close@4 End@5"},
        {"\"a\"\"b\"", "Value:String:a\"b@0 End@6"},
        {"\"\"\"\"", "Value:String:\"@0 End@4"},
        {"\"x\"y", "Value:String:x@0 Name:y@3 End@4"},
        {"'a''b'", "Value:String:a@0 Value:String:b@3 End@6"},
        {"'a\"b'", "Value:String:a\"b@0 End@5"},
        {"1.", "Value:Double:1@0 End@2"},
        {"12ab", "Value:Double:12@0 Name:ab@2 End@4"},
        {"0.25", "Value:Double:0,25@0 End@4"},
        {"AND Or and or mod not", "Name:AND@0 Name:Or@4 Word:and@7 Word:or@11 Word:mod@14 "
                                  "Word:not@18 End@21"},
        {"Группа.Значение2\\Я _y", "Name:Группа.Значение2\\Я@0 Name:_y@19 End@21"},
        {"а + 'б'", "Name:а@0 Symbol:+@2 Value:String:б@4 End@7"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.tokens, Tokens(c.text)) << c.text;
}

// Names and strings of 1000 characters must come back uncut. The quotes add two characters, hence
// End@1002. The number has 300 digits and stays below the largest double, so it reads as 1E299.
TEST_F(ExpressTest, LexerKeepsLongRunsWhole) {
    std::string name(1000, 'n'), text(1000, 't');
    EXPECT_EQ("Name:" + name + "@0 End@1000", Tokens(name));
    EXPECT_EQ("Value:String:" + text + "@0 End@1002", Tokens("'" + text + "'"));
    EXPECT_EQ("Value:Double:1E299@0 End@300", Tokens("1" + std::string(299, '0')));
}

TEST_F(ExpressTest, StepBackAtTheFirstCharacterIsAnAssertion) {
    TExpression e;
    TParser p;
    p.Init(&e, "ab");
    try {
        p.StepBack();
        ADD_FAILURE() << "no assertion";
    } catch (const EAssertionFailed& error) {
        // Position 0 means that the message begins with this text; the line number after it is
        // left open.
        EXPECT_EQ(0u, std::string(error.what()).find("Assertion failure (Shared/Units/Express.cpp"))
            << error.what();
    }
    // After one character the cursor is at 1, so the step back is allowed and returns it to 0.
    char c;
    ASSERT_TRUE(p.NextChar(c));
    p.StepBack();
    EXPECT_EQ(0u, p.Cursor);
}

// An empty message is replaced by the text for its code, and a code without a text, such as 11,
// gets the one for unknown errors. A message that was given is kept whatever the code.
TEST_F(ExpressTest, ExceptionTakesTheDefaultTextOfItsCode) {
    EXPECT_STREQ("Отсутствует закрывающая кавычка", EExprException("", 3, 0, 0).what());
    EXPECT_STREQ("Неверное имя переменной", EExprException("", 9, 0, 0).what());
    EXPECT_STREQ("Неизвестный код ошибки", EExprException("", 11, 0, 0).what());
    EXPECT_STREQ("свой текст", EExprException("свой текст", 3, 0, 0).what());
}

// TokenStart is where the offending token begins, and Position is how far the parser had read. In
// "1 2" the second number starts at 2 and ends at 3; an unclosed quote starts at 0 and is read to
// the end of the text. A tab is an invalid character although space, CR and LF are skipped. An
// unknown function is reported after its opening bracket has been read, so "Foo(1)" gives 3 and 4.
TEST_F(ExpressTest, CompileErrorsCarryCodeTextAndOffsets) {
    struct Case {
        std::string text;
        uint16_t code;
        std::string message;
        int32_t tokenStart, position;
    } cases[] = {
        {"1 +\t2", 0, "Неверная лексема", 3, 4},
        {".", 0, "Неверная лексема", 0, 1},
        {"#", 0, "Неверная лексема", 0, 1},
        {"a$", 0, "Неверная лексема", 1, 2},
        {"\"abc", 5, "Ожидается закрывающая двойная кавычка", 0, 4},
        {"\"a\"\"b", 5, "Ожидается закрывающая двойная кавычка", 0, 5},
        {"'abc", 5, "Ожидается закрывающая одинарная кавычка", 0, 4},
        {"1.2.3", 10, "Неверный формат числа", 0, 5},
        {"Abs(1 2)", 1, "Ожидается разделитель параметров или закрывающая скобка", 6, 7},
        {"atan2(1)", 2, "Неверное число параметров функции atan2", 8, 8},
        {"Abs(1,)", 4, "Неверное первичное выражение", 6, 7},
        {"* 2", 4, "Ожидается префикс", 0, 1},
        {")", 4, "Неверное первичное выражение", 0, 1},
        {"1 <", 4, "Неверное первичное выражение", 3, 3},
        {"(1 + 2", 5, "Ожидается закрывающая скобка", 6, 6},
        {"Foo(1)", 7, "Неверное имя функции Foo", 3, 4},
        {"1 + 2)", 8, "Ожидается конец выражения", 5, 6},
        {"1 2", 8, "Ожидается конец выражения", 2, 3},
        {"x", 9, "Имя x не определено", 1, 1},
        {"Имя + 1", 9, "Имя Имя не определено", 4, 5},
    };
    for (const auto& c : cases) {
        TExpression e;
        try {
            e.Compile(c.text);
            ADD_FAILURE() << c.text << ": compiled";
        } catch (const EExprException& error) {
            EXPECT_EQ(c.message, error.what()) << c.text;
            EXPECT_EQ(c.code, error.Code) << c.text;
            EXPECT_EQ(c.tokenStart, error.TokenStart) << c.text;
            EXPECT_EQ(c.position, error.Position) << c.text;
        }
        // A failed compile must leave no partial tree behind.
        EXPECT_FALSE(e.Root) << c.text;
    }
}

// Brackets, prefixes, the word not and function arguments each nest in their own way, and 100000
// levels of any of them must end in an exception instead of exhausting the stack. The unclosed
// brackets show that the limit strikes before the missing end is noticed.
TEST_F(ExpressTest, DeepNestingIsRefusedNotRecursedInto) {
    const std::string texts[] = {
        Repeat("(", 100000) + "1" + Repeat(")", 100000),
        Repeat("-", 100000) + "1",
        Repeat("not ", 100000) + "1",
        Repeat("Abs(", 100000) + "1" + Repeat(")", 100000),
        Repeat("(", 100000),
    };
    for (const std::string& text : texts) {
        TExpression e;
        EXPECT_THROW_MSG(e.Compile(text), EExprException, "Слишком глубокая вложенность выражения");
        // Compiled a second time to read the code, which the macro above does not check; the
        // expression has to stay usable after the first failure.
        try {
            e.Compile(text);
        } catch (const EExprException& error) {
            EXPECT_EQ(4, error.Code);
        }
    }
    // Nesting well within the limit still compiles.
    TExpression e;
    // 100 brackets around 1 and then 300 additions give 1 + 300 = 301.
    e.Compile(Repeat("(", 100) + "1" + Repeat(")", 100) + Repeat("+1", 300));
    EXPECT_EQ("Double:301", Show(e.Evaluate()));
}

// A chain of operators is long, not deep: 501 and 10,000 operands compile, evaluate (also as
// a tree) and print back; nesting inside the chain still counts on its own.
TEST_F(ExpressTest, LongFlatChainsCompile) {
    EXPECT_EQ("Double:501", Eval("1" + Repeat("+1", 500)));
    EXPECT_EQ("Double:10000", Eval("1" + Repeat("+1", 9999)));
    // The tallest tree allowed still fits the stack of every walk, also under the sanitizers;
    // one operand more is a formula too long, not one nested too deep.
    EXPECT_EQ("Double:" + std::to_string(TParser::MaxTreeHeight),
              Eval("1" + Repeat("+1", TParser::MaxTreeHeight - 1)));
    // One first operand plus operands - 1 repeats make exactly that many operands. The expected
    // message spells out 20000, so it has to change together with MaxTreeHeight.
    for (const int operands : {TParser::MaxTreeHeight + 1, 100000}) {
        TExpression chain;
        EXPECT_THROW_MSG(chain.Compile("1" + Repeat("+1", operands - 1)), EExprException,
                         "Слишком длинная формула: больше 20000 операндов в цепочке операторов");
    }
    // The chain gives 1 - 9999 = -9998, times a 1 inside 400 brackets. The long chain on the left
    // must not use up the nesting allowed on the right.
    EXPECT_EQ("Double:-9998",
              Eval("(1" + Repeat("-1", 9999) + ")*" + Repeat("(", 400) + "1" + Repeat(")", 400)));
    TExpression e;
    e.Compile("2" + Repeat("*2", 14));
    EXPECT_EQ("2" + Repeat("*2", 14), e.GetText());
    // The short chain after the brackets must not turn the nesting error into the one about
    // length.
    EXPECT_THROW_MSG(e.Compile(Repeat("(", 501) + "1" + Repeat(")", 501) + Repeat("+1", 10)),
                     EExprException, "Слишком глубокая вложенность выражения");
}

// The point, whatever the process's numeric locale (Qt's start sets the user's).
TEST_F(ExpressTest, PrintedNumbersUseThePointInAnyLocale) {
    char folder[] = "/tmp/express-locale-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    std::string command =
        std::string("localedef -i ru_RU -f UTF-8 ") + folder + "/ru_RU.UTF-8 >/dev/null 2>&1";
    if (std::system(command.c_str()) > 1) // 1: warnings only
        GTEST_SKIP() << "localedef cannot build ru_RU";
    // Makes setlocale look in the temporary folder, so it has to be set before the locale is
    // chosen.
    setenv("LOCPATH", folder, 1);
    ASSERT_NE(nullptr, setlocale(LC_NUMERIC, "ru_RU.UTF-8"));
    // Without a comma here the test would pass even if printing followed the locale.
    ASSERT_STREQ(",", localeconv()->decimal_point);
    TExpression e;
    e.Compile("2.5 + 0.125");
    // Printed while the comma is in force. The locale, the variable and the folder are put back
    // before the comparison, so that later tests start from the plain "C" locale.
    std::string printed = e.GetText();
    setlocale(LC_NUMERIC, "C");
    unsetenv("LOCPATH");
    std::filesystem::remove_all(folder);
    EXPECT_EQ("2.5+0.125", printed);
}

// Operators of one level group from the left: 2 ^ 3 ^ 2 is 8 ^ 2 = 64. A prefix binds tighter than
// a power, so -2 ^ 2 is 4. Comparisons bind tighter than addition, and true counts as -1, so 2 = 2
// + 1 is -1 + 1 = 0. mod rounds its operands first: 7.6 mod 2 is 8 mod 2 = 0, where truncation
// would give 1. Integer results take a kind that holds them: U32() - U32() fits Int32, while the
// sum needs Int64.
TEST_F(ExpressTest, EvaluatesByTheValueRules) {
    // An operator whose own operand is null or fails gives Empty, and the operator around it takes
    // that Empty as 0. So Fail() + 1 is Empty, but Fail() * 2 + 1 is 0 + 1 = 1. Division by zero
    // and text that is no number empty an operator in the same way. A failure with no binary
    // operator around it, as in -Fail(), comes out as an error value.
    struct Case {
        const char *text, *value;
    } cases[] = {
        {"", "Empty"},
        {" \r\n", "Empty"},
        {"1 + 2 * 3", "Double:7"},
        {"4 / 5", "Double:0,8"},
        {"2 ^ 3 ^ 2", "Double:64"},
        {"-2 ^ 2", "Double:4"},
        {"-8 ^ 0.5", "Empty"},
        {"0 ^ 0", "Double:1"},
        {"2 ^ -1", "Double:0,5"},
        {"7 mod 3", "Int32:1"},
        {"7 % 3", "Int32:1"},
        {"-7 mod 3", "Int32:-1"},
        {"7.6 mod 2", "Int32:0"},
        {"1 / 0", "Empty"},
        {"5 mod 0", "Empty"},
        {"\"ab\" + 'cd'", "String:abcd"},
        {"\"ab\" + 1", "Empty"},
        {"'1,5' + 1", "Double:2,5"},
        {"'2' * '3'", "Double:6"},
        {"7 > 1 and 7 < 5", "Boolean:True"},  // ((7 > 1) and 7) < 5
        {"7 > 1 & (7 < 5)", "Boolean:False"}, // bracketed as meant
        {"1 or 0 and 0", "Boolean:True"},     // 1 or (0 and 0)
        {"2 = 2 + 1", "Double:0"},            // (2 = 2) + 1
        {"not 0", "Boolean:True"},
        {"not 2", "Boolean:False"},
        {"not (1 = 1)", "Boolean:False"},
        {"not 1 = 0", "Boolean:True"}, // (not 1) = 0
        {"not 'abc'", "Error:80004005"},
        {"--3", "Double:3"},
        {"'abc' < 'abd'", "Boolean:True"},
        {"'ab' < 'abc'", "Boolean:True"},
        {"'B' < 'a'", "Boolean:True"},
        {"'ё' < 'а'", "Boolean:True"}, // by Windows-1251 codes
        {"'10' = 10", "Boolean:True"},
        {"'x' = 10", "Empty"},
        {"'TRUE' = (1 = 1)", "Boolean:True"},
        {"(1 = 1) = -1", "Boolean:True"},
        {"1 <> 2", "Boolean:True"},
        {"1 != 1", "Boolean:False"},
        {"2 <= 2", "Boolean:True"},
        {"3 >= 4", "Boolean:False"},
        {"U32() + U32()", "Int64:8000000000"},
        {"U32() - U32()", "Int32:0"},
        {"I64() * I64()", "Double:2,12676479325587E37"},
        {"-U32()", "Int64:-4000000000"},
        {"Nul() + 1", "Empty"},
        {"Nul() = Nul()", "Empty"},
        {"-Nul()", "Empty"},
        {"Fail() + 1", "Empty"},
        {"Fail() * 2 + 1", "Double:1"},
        {"Nul() * 2 + 1", "Double:1"},
        {"1 + 2 * -Fail()", "Double:1"},
        {"(Fail() + Nul()) * 2 - 1", "Double:-1"},
        {"(1 + Fail()) * 2 + 2 ^ 3", "Double:8"},
        {"(1 + Fail()) * 2 + 2 ^ 3 - -Fail()", "Empty"},
        {"Abs(2 + 1) * (U32() - 1) / 3 - 'a' + 'b'", "Empty"},
        {"2 * 3 - 'x' + U32()", "Double:4000000000"},
        {"-(3 > 2) - -(1 = 2)", "Int32:1"},
        {"-Fail()", "Error:80004005"},
        {"Fail()", "Error:80004005"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.value, Eval(c.text)) << c.text;
}

// Log takes the base first: Log(2, 8) is 3. If treats a null condition as true and text that is no
// number as false. Tame reads pairs of condition and value and falls back on the last value when
// no condition holds, so Tame(0, 1, 0, 2) is 2. Switch counts its choices from 0 and rounds halves
// to even: 1.5 and 2.5 both become 2 and pick the third choice, 30. An index outside the choices
// gives Empty.
TEST_F(ExpressTest, BuiltInFunctions) {
    struct Case {
        const char *text, *value;
    } cases[] = {
        {"Pi()", "Double:3,14159265358979"},
        {"pi()", "Double:3,14159265358979"},
        {"PI()", "Double:3,14159265358979"},
        {"Abs(-3)", "Double:3"},
        {"Sqr(3)", "Double:9"},
        {"Sqrt(2.25)", "Double:1,5"},
        {"Sqrt(-1)", "Error:80004005"},
        {"Sqrt(Nul())", "Empty"},
        {"Sin(0) + Cos(0) + Tan(0)", "Double:1"},
        {"SinH(0) + CosH(0) + TanH(0)", "Double:1"},
        {"ASin(1) * 2", "Double:3,14159265358979"},
        {"ACos(1) + ATan(0)", "Double:0"},
        {"ASinH(0) + ACosH(1) + ATanH(0)", "Double:0"},
        {"Ln(1) + Log2(8) + LnXP1(0)", "Double:3"},
        {"Abs('-2,5')", "Double:2,5"},
        {"Abs('x')", "Error:80004005"},
        {"Str(1.5)", "String:1,5"},
        {"Str(1 = 1)", "String:True"},
        {"Str('x')", "String:x"},
        {"Str(7 mod 4)", "String:3"},
        {"Str(Nul())", "Empty"},
        {"ATan2(1, 1) * 4", "Double:3,14159265358979"},
        {"ATan2(1, -1)", "Double:2,35619449019234"},
        {"ATan2(Nul(), 1)", "Error:80004005"},
        {"Log(2, 8)", "Double:3"},
        {"Log(10, 0.01)", "Double:-2"},
        {"Log(Nul(), 8)", "Empty"},
        {"If(0, 1/0, 5)", "Double:5"},
        {"If(1, 'a', 'b')", "String:a"},
        {"If('abc', 1, 2)", "Double:2"},
        {"If(Nul(), 1, 2)", "Double:1"},
        {"Tame(0, 1, 1, 2)", "Double:2"},
        {"Tame(0, 1, 0, 2)", "Double:2"},
        {"Tame(1, 'a', 0, 'b')", "String:a"},
        {"Tame(1)", "Empty"},
        {"Tame()", "Empty"},
        {"Switch(1, 10, 20, 30)", "Double:20"},
        {"Switch(3, 10, 20, 30)", "Empty"},
        {"Switch(-1, 10)", "Empty"},
        {"Switch(1.5, 10, 20, 30)", "Double:30"},
        {"Switch(2.5, 10, 20, 30)", "Double:30"},
        {"Switch('x', 10, 20)", "Empty"},
        {"Switch(0, Fail())", "Empty"},
        {"Switch(0)", "Empty"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.value, Eval(c.text)) << c.text;
}

// If, Tame and Switch evaluate the chosen argument and leave the others alone, so a side effect in
// an unused branch does not happen. The operators do not cut short: 0 and Hit() still calls Hit. A
// count too high means that an argument was evaluated needlessly or twice.
TEST_F(ExpressTest, ArgumentsAreEvaluatedOnDemand) {
    struct Case {
        const char* text;
        int hits;
    } cases[] = {
        {"If(1, Hit(), Hit())", 1},  {"If(0, Hit(), 5)", 0},     {"Tame(0, Hit(), 1, 5)", 0},
        {"Tame(0, 1, 0, Hit())", 1}, {"Switch(0, 1, Hit())", 0}, {"Switch(5, Hit())", 0},
        {"0 and Hit()", 1},          {"Hit() + Hit()", 2},       {"Str(Hit())", 1},
    };
    for (const auto& c : cases) {
        Hits = 0;
        EvalOnce(c.text);
        EXPECT_EQ(c.hits, Hits) << c.text;
    }
    Hits = 0;
    TExpression e;
    e.Compile("Hit() * 10");
    // Hit is not pure, so its result must not be kept between evaluations: the first gives 1 * 10,
    // the second 2 * 10.
    EXPECT_EQ("Double:10", Show(e.Evaluate()));
    EXPECT_EQ("Double:20", Show(e.Evaluate()));
}

TEST_F(ExpressTest, NamesComeFromTheHooks) {
    // Declared before e, so it is destroyed after it; the tree of e reads the variables of z
    // through the shared root. With a = 1 the inner formula is 2, and z * 3 is 6.
    TNamedExpression z;
    z.Variables = {{"a", Variant(1.0)}};
    z.Compile("a + 1");
    TNamedExpression e;
    e.Constants = {{"k", Variant(3.0)}, {"Группа.Значение", Variant(int32_t(5))}};
    e.Variables = {{"a", Variant(1.0)}, {"b", Variant(2.0)}};
    e.Z = &z;
    struct Case {
        const char *text, *value;
    } cases[] = {
        {"k * 2", "Double:6"},
        {"a + b", "Double:3"},
        {"z * 3", "Double:6"},
        {"Группа.Значение + 1", "Double:6"},
    };
    for (const auto& c : cases) {
        e.Compile(c.text);
        EXPECT_EQ(c.value, Show(e.Evaluate())) << c.text;
    }
    e.Compile("a * 10");
    // The value changes in kind as well as in size after compiling. The formula reads the variable
    // afresh and gives 4 * 10 = 40.
    e.Variables["a"] = Variant(int32_t(4));
    EXPECT_EQ("Double:40", Show(e.Evaluate()));
    EXPECT_THROW_MSG(e.Compile("q"), EExprException, "Имя q не определено");

    // A resolver given to Compile takes the place of the expression's own hooks.
    TNamedExpression other;
    other.Variables = {{"q", Variant("из другого")}};
    // The variable stays in the map of other, which therefore has to outlive the evaluation below.
    e.Compile("q + '!'", &other);
    EXPECT_EQ("String:из другого!", Show(e.Evaluate()));
}

// Words come out as symbols, brackets written in the text are kept even where they are redundant,
// and numbers keep nine significant digits. A named constant prints as its value, with true as -1.
// Flag 1 puts function names in upper case. A spliced expression gets no brackets of its own, so z
// * 2 prints as a+1*2, which would not compile back to the same formula.
TEST_F(ExpressTest, PrintsTrees) {
    TNamedExpression z;
    z.Variables = {{"a", Variant(1.0)}};
    z.Compile("a + 1");
    struct Case {
        const char* text;
        uint8_t flags;
        const char* printed;
    } cases[] = {
        {"not (a or b)", 0, "!(a|b)"},
        {"a mod 2 + -b", 0, "a%2+-b"},
        {"a and b <> c", 0, "a&b<>c"},
        {"'a\"b' + \"c\"\"d\"", 0, "\"a\"\"b\"+\"c\"\"d\""},
        {"0.1234567891234 + 2.50 + 1000000", 0, "0.123456789+2.5+1000000"},
        {"(1 = 1) + k + t", 0, "(1=1)+3+-1"},
        {"abs(1)", 0, "Abs(1)"},
        {"abs(1) + atan2(1, 2) + Pi()", 1, "ABS(1)+ATAN2(1,2)+PI()"},
        {"z * 2", 0, "a+1*2"},
    };
    for (const auto& c : cases) {
        TNamedExpression e;
        e.Constants = {{"k", Variant(3.0)}, {"t", Variant(true)}};
        // Empty values are enough, because printing uses the names of the variables and not what
        // they hold.
        e.Variables = {{"a", Variant()}, {"b", Variant()}, {"c", Variant()}};
        e.Z = &z;
        e.Compile(c.text);
        EXPECT_EQ(c.printed, e.GetText(c.flags)) << c.text;
    }
}

namespace {

// A context with the built-in operators and prefixes; functions only when asked.
// One compiled formula evaluated again as its variable changes kind and value: each result as
// the tree gives it.
TEST_F(ExpressTest, CompiledFormulasFollowTheKindOfTheirVariables) {
    struct Case {
        const char* text;
        Variant a;
        const char* value;
    } cases[] = {
        {"(a + 2) * 3 - 4 / 5", Variant(1.5), "Double:9,7"},
        {"(a + 2) * 3 - 4 / 5", Variant(int32_t(3)), "Double:14,2"},
        {"(a + 2) * 3 - 4 / 5", Variant(true), "Double:2,2"},
        {"(a + 2) * 3 - 4 / 5", Variant("4"), "Double:17,2"},
        {"(a + 2) * 3 - 4 / 5", Variant(), "Double:5,2"},
        {"(a + 2) * 3 - 4 / 5", Variant::Null(), "Double:-0,8"},
        {"(a + 2) * 3 - 4 / 5", Variant("x"), "Double:-0,8"},
        {"(a + 2) * 3 - 4 / 5", Variant(uint32_t(4000000000u)), "Double:12000000005,2"},
        // Overflow empties the innermost operator; the ones around it go on with 0.
        {"(a + 2) * 3 - 4 / 5", Variant(1e308), "Double:-0,8"},
        {"(a + 2) * 3 - 4 / 5", Variant(2.5), "Double:12,7"},
        {"a / 0 + 1", Variant(2.0), "Double:1"},
        {"a / 0", Variant(2.0), "Empty"},
        {"a", Variant("текст"), "String:текст"},
        {"a + a", Variant(int32_t(2147483647)), "Int64:4294967294"},
        {"a * a", Variant(int64_t(1) << 62), "Double:2,12676479325587E37"},
        {"a - a", Variant(1.5), "Double:0"},
        {"-a * 2", Variant(true), "Double:2"},
    };
    TNamedExpression e;
    e.Variables = {{"a", Variant()}};
    std::string compiled;
    for (const auto& c : cases) {
        // Neighbouring rows with the same text share one compilation, so the kind of the variable
        // changes under a formula that has already run. Rows of one formula must stay together for
        // this to be tested.
        if (compiled != c.text)
            e.Compile(compiled = c.text);
        e.Variables["a"] = c.a;
        EXPECT_EQ(c.value, Show(e.Evaluate())) << c.text << " with " << Show(c.a);
        Variant tree;
        e.Root->Evaluate(tree);
        EXPECT_EQ(c.value, Show(tree)) << c.text << " with " << Show(c.a) << " as a tree";
    }
}

// The symbols are collected last, once the operators and prefixes are in place. Without functions
// of its own, such a context still lets a formula use those of the default context.
std::unique_ptr<TExpressionContext> NewContext(bool functions) {
    auto context = std::make_unique<TExpressionContext>();
    context->InitOperators();
    context->InitPrefixes();
    if (functions)
        context->InitFunctions();
    context->CollectSymbols();
    return context;
}

// Walks two linked levels: heads joined by NextKey, and the entries under each head joined by
// Next. The head is itself an entry, so the inner loop starts from it.
int LiveValues(const TExpressionContext& context) {
    int n = 0;
    for (auto* head = context.Values.First; head != nullptr; head = head->NextKey)
        for (auto* e = head; e != nullptr; e = e->Next)
            ++n;
    return n;
}

} // namespace

TEST_F(ExpressTest, EqualConstantsShareOneTokenUntilTheLastTreeGoes) {
    auto context = NewContext(false);
    {
        auto first = std::make_unique<TExpression>(context.get());
        auto second = std::make_unique<TExpression>(context.get());
        first->Compile("2.5 + 1");
        second->Compile("3 * 2.5 + '2.5'");
        // The casts rely on the shape of the trees: the first is 2.5 + 1, the second (3 * 2.5) +
        // '2.5', so the product is the left side of the second root.
        auto* sum = static_cast<TExprOper*>(first->Root.get());
        auto* product =
            static_cast<TExprOper*>(static_cast<TExprOper*>(second->Root.get())->Left.get());
        EXPECT_EQ(sum->Left.get(), product->Right.get());
        // One reference from each tree. The text '2.5' is a separate constant, because its kind
        // differs.
        EXPECT_EQ(2, sum->Left->RefCount());
        EXPECT_EQ(4, LiveValues(*context)); // 2.5, 1, 3 and the text '2.5'
        // Takes the 1 away, which no other tree uses; 2.5 lives on through the second tree.
        first.reset();
        EXPECT_EQ(1, product->Right->RefCount());
        EXPECT_EQ(3, LiveValues(*context));
        // Replacing the formula releases 3 and the text, and leaves 2.5 alone.
        second->Compile("2.5");
        EXPECT_EQ(1, LiveValues(*context));
        // An evaluated formula lets its tree go when cleared, while the expression lives on.
        EXPECT_EQ("Double:2,5", Show(second->Evaluate()));
        second->Clear();
        EXPECT_EQ(0, LiveValues(*context));
        EXPECT_EQ("Empty", Show(second->Evaluate()));
    }
    EXPECT_TRUE(context->Values.IsEmpty());
}

TEST_F(ExpressTest, ContextPreconditionsAreAssertions) {
    auto context = NewContext(false);
    // The operators and prefixes may be set up once per context; NewContext has already done it.
    EXPECT_THROW(context->InitOperators(), EAssertionFailed);
    EXPECT_THROW(context->InitPrefixes(), EAssertionFailed);

    // Destroyed while a constant lives: an assertion, and the constant can still be released.
    auto* doomed = new TExpressionContext;
    // Keeps a constant alive past its context. No expression is involved, so the reference alone
    // decides when it goes.
    TTokenRef orphan = doomed->ValueToken(Variant(1.0));
    try {
        delete doomed;
        ADD_FAILURE() << "no assertion";
    } catch (const EAssertionFailed& error) {
        EXPECT_EQ(0u,
                  std::string(error.what()).find("Assertion failure (Shared/Units/Express.cpp"));
    }
    // The dying context has to detach the constant. Otherwise the release below would reach into
    // freed memory to take it off the list.
    EXPECT_EQ(nullptr, static_cast<TExprValue*>(orphan.get())->Context);
    orphan = nullptr;
}

// Which characters are operators depends on the context, so here + and - are invalid characters
// and not a missing operator. Brackets, numbers and names are still read.
TEST_F(ExpressTest, ContextWithoutOperatorsKnowsNoOperatorCharacters) {
    TExpressionContext bare;
    TExpression e(&bare);
    EXPECT_THROW_MSG(e.Compile("1 + 2"), EExprException, "Неверная лексема");
    e.Compile("(Abs(0))"); // functions come from the default context
    EXPECT_THROW_MSG(e.Compile("-1"), EExprException, "Неверная лексема");
    e.Compile("Abs(1)");
    EXPECT_EQ("Double:1", Show(e.Evaluate()));
    e.Clear();
}

TEST_F(ExpressTest, RegisteringAgainReplacesAndNamesIgnoreLetterCase) {
    auto context = NewContext(true);
    auto answer = [](TFunctionParams&, Variant& r) { r = Variant(int32_t(42)); };
    TFunctionDef* abs = context->FindFunction("abs");
    // The definition is changed in place and the same pointer comes back, so a pointer obtained
    // earlier stays good. Its name takes the new spelling, which is also the one printed below.
    EXPECT_EQ(abs, context->RegisterFunction("ABS", 1, answer, 7, false));
    EXPECT_EQ("ABS", abs->Name);
    // Letter case is ignored for Cyrillic names too, as the calls in upper and lower case show.
    context->RegisterFunction("Функция", 0, answer, 0, true);
    TExpression e(context.get());
    struct Case {
        const char *text, *value;
    } cases[] = {
        {"abs(-1)", "Int32:42"}, {"ФУНКЦИЯ() + 1", "Double:43"}, {"функция()", "Int32:42"}};
    for (const auto& c : cases) {
        e.Compile(c.text);
        EXPECT_EQ(c.value, Show(e.Evaluate())) << c.text;
    }
    e.Compile("Abs(1)");
    EXPECT_EQ("ABS(1)", e.GetText());
    e.Clear();
}

// The list shows name, tag and parameter count, with an exclamation mark after a function that is
// not pure; none is expected. A count of -1 stands for a varying number of arguments. The order is
// that of registration, so adding or moving a built-in changes this text.
TEST_F(ExpressTest, BuiltInsInRegistrationOrderWithTheirTags) {
    auto context = NewContext(true);
    std::string list;
    for (auto pos = context->Functions.First; pos != nullptr;) {
        // Next returns the entry at pos and moves pos on, which is why the loop header has no
        // step.
        TFunctionDef* def = context->Functions.Next(pos);
        list += Format("%s/%d/%d%s ", def->Name.c_str(), def->Tag, def->ParamCount,
                       def->Pure ? "" : "!");
    }
    EXPECT_EQ("Abs/0/1 Sin/1/1 Cos/2/1 Tan/3/1 SinH/10/1 CosH/11/1 TanH/12/1 ASin/4/1 ACos/5/1 "
              "ATan/6/1 ASinH/13/1 ACosH/14/1 ATanH/15/1 Sqrt/7/1 Sqr/8/1 Str/9/1 Ln/16/1 "
              "Log2/17/1 LnXP1/19/1 Pi/0/0 ATan2/0/2 If/0/3 Tame/0/-1 Switch/0/-1 Log/0/2 ",
              list);
}

TEST_F(ExpressTest, HostFunctionsSeeTheirTagAndExpression) {
    auto context = NewContext(false);
    std::string calls;
    TExpression e(context.get());
    // Captures calls and e by reference, so both are declared before it and must outlive the
    // evaluation.
    auto handler = [&](TFunctionParams& params, Variant& r) {
        Variant arg;
        // Arguments arrive unevaluated, and the handler evaluates the one it wants. The second
        // argument of SetEnabled is left alone.
        params.Evaluate(0, arg);
        calls += Format("%d:%s:%d ", params.Tag, arg.AsString().c_str(), params.Expression == &e);
        // GetValue has tag 2 and returns 1, so the condition holds and SetEnabled runs next. Its
        // true becomes the value of the whole formula, and the log shows the condition first.
        r = params.Tag == 2 ? Variant(1.0) : Variant(true);
    };
    context->RegisterFunction("SetEnabled", 2, handler, 1, false);
    context->RegisterFunction("GetValue", 1, handler, 2, false);
    e.Compile("If(GetValue('Режим') = 1, SetEnabled('Скорость', 1), 0)");
    EXPECT_EQ("Boolean:True", Show(e.Evaluate()));
    EXPECT_EQ("2:Режим:1 1:Скорость:1 ", calls);
    EXPECT_FALSE(e.Root->IsConstant());
    EXPECT_THROW_MSG(e.Compile("SetEnabled(1)"), EExprException,
                     "Неверное число параметров функции SetEnabled");
}

// A tree is constant when it has no variable and calls pure functions only. It need not have a
// usable value: -'a' fails when evaluated and is constant all the same.
TEST_F(ExpressTest, ConstancyOfTrees) {
    TNamedExpression e;
    e.Variables = {{"v", Variant(1.0)}};
    struct Case {
        const char* text;
        bool constant;
    } cases[] = {
        {"1 + Abs(-2) * (3)", true}, {"-'a'", true},       {"v + 1", false},
        {"Abs(v)", false},           {"Hit() + 1", false}, {"If(1, 2, 3)", true},
    };
    for (const auto& c : cases) {
        e.Compile(c.text);
        EXPECT_EQ(c.constant, e.Root->IsConstant()) << c.text;
    }
}

TEST_F(ExpressTest, ReplacedOperatorHandlersTakeEffectInCompiledFormulas) {
    auto context = NewContext(false);
    auto* plus = dynamic_cast<TOperDefinition*>(context->Operators->FindBySymbol("+"));
    // The operators are kept in linked groups: + is in the first and * in the one after it.
    auto* times = dynamic_cast<TOperDefinition*>(context->Operators->Next->FindBySymbol("*"));
    ASSERT_TRUE(plus != nullptr && times != nullptr);
    TNamedExpression e(context.get());
    // The variable keeps the whole formula from being constant, while 2 * 3 inside it still is.
    // Both kinds of operator are therefore exercised below.
    e.Variables = {{"a", Variant(1.0)}};
    e.Compile("a + 2 * 3");
    EXPECT_EQ("Double:7", Show(e.Evaluate()));
    // No new compile follows, so the formula must notice the changed handler by itself. Putting
    // StandardOperator back has to restore 7 as well.
    plus->Handler = [](IToken*, IToken*, uint8_t, Variant& r) { r = Variant("плюс"); };
    EXPECT_EQ("String:плюс", Show(e.Evaluate()));
    plus->Handler = StandardOperator;
    EXPECT_EQ("Double:7", Show(e.Evaluate()));
    // An operator folded away at the first evaluation still answers to its handler.
    times->Handler = [](IToken*, IToken*, uint8_t, Variant& r) { r = Variant(int32_t(10)); };
    // The product is now 10, so 1 + 10 = 11; a stored 6 would still give 7.
    EXPECT_EQ("Double:11", Show(e.Evaluate()));
    times->Handler = StandardOperator;
    EXPECT_EQ("Double:7", Show(e.Evaluate()));
}

TEST_F(ExpressTest, ParserObjectsAreReusedThroughThePool) {
    auto context = NewContext(false);
    TExpression e(context.get());
    e.Compile("1");
    // Takes the parser that the compile returned. Its expression is cleared, so an idle parser
    // does not point at an expression that may be gone.
    TParser* parser = context->ParserPool.Get();
    ASSERT_NE(nullptr, parser);
    EXPECT_EQ(nullptr, parser->Expression);
    // Put back so that the failing compile below has this same parser to use.
    context->ParserPool.Put(parser);
    EXPECT_THROW(e.Compile("("), EExprException);
    EXPECT_EQ(parser, context->ParserPool.Get()); // back in the pool after a failed compile
    // The pool held a single parser, so the second request finds nothing.
    EXPECT_EQ(nullptr, context->ParserPool.Get());
    // A parser taken with Get belongs to the caller.
    delete parser;
}

// Joins random pieces into formulas and checks that a text either compiles or raises
// EExprException; another kind of exception would escape and fail the test. What compiles must
// give the same value from Evaluate and from the tree. Hit is left out of the pieces, since a
// function that changes with each call would make the two results differ.
TEST_F(ExpressTest, ArbitraryTextCompilesOrRaisesAndEvaluatesAlikeBothWays) {
    static const char* const Pieces[] = {
        "1",     "0",     "2.5",    "7",     ".",     "a",    "b",   "s",     "+",
        "-",     "*",     "/",      "%",     "^",     "&",    "|",   "=",     "<",
        ">",     "<=",    "<>",     "!",     "(",     ")",    ",",   " ",     "'x'",
        "\"2\"", "not ",  " and ",  " or ",  " mod ", "Abs(", "If(", "Tame(", "Switch(",
        "Sqrt(", "Nul()", "Fail()", "U32()", "Str(",  "\t",   "\"",  "'",     "Я",
    };
    TNamedExpression e;
    e.Variables = {{"a", Variant(int32_t(3))}, {"b", Variant(true)}, {"s", Variant("4")}};
    // A fixed seed gives the same texts in each run, so a failure can be repeated.
    uint32_t seed = 12345;
    // The product wraps modulo 2^32, which is well defined for unsigned numbers. The shift drops
    // the low bits, which repeat after short periods in this kind of generator.
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    int compiled = 0;
    for (int n = 0; n < 100000; ++n) {
        std::string text;
        // Between one and eight pieces, since the remainder runs from 0 to 7.
        for (uint32_t k = next() % 8 + 1; k > 0; --k)
            text += Pieces[next() % std::size(Pieces)];
        try {
            e.Compile(text);
        } catch (const EExprException& error) {
            EXPECT_GE(error.TokenStart, 0) << text;
            continue;
        }
        ++compiled;
        Variant fast;
        // A failure during evaluation has to come back as a value, not as an exception.
        EXPECT_NO_THROW(e.Evaluate(fast)) << text;
        if (!e.Root)
            continue;
        Variant tree;
        try {
            e.Root->Evaluate(tree);
        } catch (const std::exception&) {
            tree = Variant::Error(ExprErrorCode);
        }
        EXPECT_EQ(Show(tree), Show(fast)) << text;
    }
    // Guards the test itself: if nearly all the texts were refused, the comparison above would
    // hardly run and prove little.
    EXPECT_GT(compiled, 3000); // enough of the texts exercise evaluation
}

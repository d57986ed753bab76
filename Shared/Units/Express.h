#pragma once

// The formula language of the schemes: a lexer and a recursive-descent parser that turn a text
// into a tree of reference-counted tokens, the context that holds the operators, prefixes and
// functions a compile consults, and TExpression, one compiled formula.
//
// Formulas arrive as UTF-8 and are scanned as Windows-1251 characters (bytes 192 to 255 are
// letters), so a character offset equals a byte offset of the scanned text. Every text handed
// out (token texts, values, error messages, printed trees) is UTF-8.

#include "Shared/Units/Lists.h"
#include "Shared/Units/SysUtils.h"
#include "Shared/Units/Variant.h"

#include <atomic>
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class TExpression;
class TExpressionContext;
class TFunctionDef;
class TFastProgram;
class TParser;

enum TTokenKind : uint8_t {
    tkOpen,
    tkClose,
    tkValue,
    tkName,
    tkEnd,
    tkComma,
    tkWord,
    tkSymbol,
};

// A compile error: the message, its code and where the lexer stood (0-based character offsets).
class EExprException : public Exception {
public:
    // An empty message stands for the default text of the code.
    EExprException(const std::string& message, uint16_t code, int32_t tokenStart, int32_t position);
    uint16_t Code;
    int32_t TokenStart;
    int32_t Position;
};

// The default text of an error code.
std::string ExprErrorText(uint16_t code);

// The code of the error value that Evaluate gives when evaluation fails.
constexpr int32_t ExprErrorCode = static_cast<int32_t>(0x80004005u);

// ---- Tokens ----

// A value on the evaluation path: reals, Booleans and empty travel unboxed, every other kind
// in Boxed. Evaluating through it gives exactly the values of Evaluate(Variant&).
struct TFastValue {
    enum TKind : uint8_t { fkEmpty, fkDouble, fkBoolean, fkBoxed };
    TKind Kind = fkEmpty;
    bool B = false;
    double D = 0;
    std::optional<Variant> Boxed;

    void SetEmpty() { Kind = fkEmpty; }
    void SetDouble(double x) {
        Kind = fkDouble;
        D = x;
    }
    void SetBoolean(bool b) {
        Kind = fkBoolean;
        B = b;
    }
    void Set(Variant value);
    Variant ToVariant() const {
        switch (Kind) {
        case fkDouble:
            return Variant(D);
        case fkBoolean:
            return Variant(B);
        case fkBoxed:
            return *Boxed;
        default:
            return Variant();
        }
    }
    // The value into result; a boxed value is moved out.
    void MoveTo(Variant& result) {
        if (Kind == fkBoxed)
            result = std::move(*Boxed);
        else
            result = ToVariant();
    }
};

// A node of a compiled tree. Tokens count their references; a token may be shared by several
// trees, and trees are immutable once built.
class IToken {
public:
    IToken() = default;
    IToken(const IToken&) = delete;
    IToken& operator=(const IToken&) = delete;
    virtual ~IToken() = default;

    virtual void Evaluate(Variant& value) = 0;
    // Bit 0 of flags: function names in upper case.
    virtual std::string GetText(uint8_t flags) = 0;
    virtual bool IsConstant() = 0;
    // Evaluate through a TFastValue; by default through Evaluate.
    virtual void EvaluateFast(TFastValue& value);

    void AddRef() noexcept { ++FRefCount; }
    void Release() noexcept {
        if (--FRefCount == 0)
            delete this;
    }
    int RefCount() const noexcept { return FRefCount; }

private:
    int FRefCount = 0;
};

// A counted reference to a token.
template <typename T> class TRef {
public:
    TRef() = default;
    TRef(std::nullptr_t) {}
    TRef(T* token) : FToken(token) {
        if (FToken != nullptr)
            FToken->AddRef();
    }
    TRef(const TRef& other) : TRef(other.FToken) {}
    TRef(TRef&& other) noexcept : FToken(std::exchange(other.FToken, nullptr)) {}
    template <typename U> TRef(const TRef<U>& other) : TRef(other.get()) {}
    ~TRef() {
        if (FToken != nullptr)
            FToken->Release();
    }
    TRef& operator=(TRef other) noexcept {
        std::swap(FToken, other.FToken);
        return *this;
    }

    T* get() const noexcept { return FToken; }
    T* operator->() const noexcept { return FToken; }
    T& operator*() const noexcept { return *FToken; }
    explicit operator bool() const noexcept { return FToken != nullptr; }

private:
    T* FToken = nullptr;
};

using TTokenRef = TRef<IToken>;

// The argument list of a call; arguments are evaluated on demand by the function's handler.
class TFunctionParams {
public:
    TFunctionParams(TExpression* expression, int32_t tag) : Expression(expression), Tag(tag) {}
    ~TFunctionParams() { Clear(); }

    void Add(TTokenRef token) { Items.push_back(std::move(token)); }
    void Clear() { Items.clear(); }
    int Count() const { return static_cast<int>(Items.size()); }
    IToken* Token(int index) const;
    // Evaluates argument index into value (value is not cleared first).
    void Evaluate(int index, Variant& value) const;

    std::vector<TTokenRef> Items;
    // The expression being compiled when the call was parsed.
    TExpression* Expression;
    // The Tag of the function's definition.
    int32_t Tag;
};

// ---- Definitions ----

using TOperHandler = void (*)(IToken* left, IToken* right, uint8_t op, Variant& result);
using TPrefixHandler = void (*)(IToken* operand, uint8_t op, Variant& result);
using TFunctionHandler = std::function<void(TFunctionParams& params, Variant& result)>;

// The texts that name an operator or a prefix: symbols ("+") and words ("or"), in UTF-8.
class TDefinition {
public:
    TDefinition() = default;
    TDefinition(const TDefinition&) = delete;
    TDefinition& operator=(const TDefinition&) = delete;
    virtual ~TDefinition() = default;
    // The first symbol, or the first word between blanks when there is no symbol.
    std::string DisplayText() const;

    THashStringList Symbols;
    THashStringList Words;
};

// Counts every setting of an operator's or a prefix's handler, so that a compiled formula can
// tell at the cost of one read that none has been replaced since it last looked.
inline std::atomic<uint64_t> HandlerChanges{0};

// A handler field: assigned, called and compared as the plain function pointer F.
template <typename F> class THandler {
public:
    THandler() = default;
    THandler(const THandler&) = delete;
    THandler& operator=(F handler) noexcept {
        FHandler = handler;
        HandlerChanges.fetch_add(1, std::memory_order_relaxed);
        return *this;
    }
    THandler& operator=(const THandler& other) noexcept { return *this = other.FHandler; }
    operator F() const noexcept { return FHandler; }

private:
    F FHandler = nullptr;
};

class TOperDefinition : public TDefinition {
public:
    THandler<TOperHandler> Handler;
    uint8_t Op = 0;
};

class TPrefixDefinition : public TDefinition {
public:
    THandler<TPrefixHandler> Handler;
    uint8_t Op = 0;
};

// One precedence level; Next binds more tightly. Owns its definitions and the following levels.
class TDefinitionQueue {
public:
    TDefinitionQueue() = default;
    TDefinitionQueue(const TDefinitionQueue&) = delete;
    TDefinitionQueue& operator=(const TDefinitionQueue&) = delete;
    ~TDefinitionQueue();

    TDefinitionQueue* AddLevel();
    TDefinition* FindBySymbol(const std::string& text) const;
    TDefinition* FindByWord(const std::string& text) const;

    std::unique_ptr<TDefinitionQueue> Next;
    TLinkedList<TDefinition> Definitions;
};

// The standard handlers of the default operators and prefixes. Operator codes: 0 +, 1 -, 2 *,
// 3 /, 4 and, 5 or, 6 =, 7 <, 8 >, 9 <=, 10 >=, 11 <>, 12 ^, 13 mod. Prefix codes: 0 not, 1 -.
void StandardOperator(IToken* left, IToken* right, uint8_t op, Variant& result);
void StandardPrefix(IToken* operand, uint8_t op, Variant& result);

// A registered function. Name matches without regard to letter case (Cyrillic too).
class TFunctionDef {
public:
    TFunctionDef() = default;
    TFunctionDef(const TFunctionDef&) = delete;
    TFunctionDef& operator=(const TFunctionDef&) = delete;
    virtual ~TFunctionDef() = default;
    // The call token; by default a TExprFun owning params.
    virtual TTokenRef CreateToken(std::unique_ptr<TFunctionParams> params);

    int32_t Tag = 0;
    TFunctionHandler Handler;
    // Required number of arguments; -1 accepts any number.
    int32_t ParamCount = 0;
    std::string Name;
    // The result depends only on the arguments.
    bool Pure = false;
};

class TExprValue : public IToken {
public:
    TExprValue(const Variant& value, TExpressionContext* context, int32_t key);
    // Leaves its context's value pool.
    ~TExprValue() override;
    void Evaluate(Variant& value) override { value = Value; }
    std::string GetText(uint8_t flags) override;
    bool IsConstant() override { return true; }
    void EvaluateFast(TFastValue& value) override;

    Variant Value;
    TExpressionContext* Context; // null once its context is gone
    int32_t Key;
    size_t IndexKey = 0; // its key in the context's ValueIndex

private:
    TFastValue FFast; // Value unboxed, when it can be
};

class TExprOper : public IToken {
public:
    TExprOper(TOperDefinition* def, TTokenRef left, TTokenRef right)
        : Def(def), Left(std::move(left)), Right(std::move(right)) {}
    void Evaluate(Variant& value) override {
        Def->Handler(Left.get(), Right.get(), Def->Op, value);
    }
    std::string GetText(uint8_t flags) override;
    bool IsConstant() override { return Left->IsConstant() && Right->IsConstant(); }
    void EvaluateFast(TFastValue& value) override;

    TOperDefinition* Def;
    TTokenRef Left;
    TTokenRef Right;
};

class TExprPrefix : public IToken {
public:
    TExprPrefix(TTokenRef operand, TPrefixDefinition* def)
        : Operand(std::move(operand)), Def(def) {}
    void Evaluate(Variant& value) override { Def->Handler(Operand.get(), Def->Op, value); }
    std::string GetText(uint8_t flags) override;
    bool IsConstant() override { return Operand->IsConstant(); }
    void EvaluateFast(TFastValue& value) override;

    TTokenRef Operand;
    TPrefixDefinition* Def;
};

class TExprBrackets : public IToken {
public:
    explicit TExprBrackets(TTokenRef inner) : Inner(std::move(inner)) {}
    void Evaluate(Variant& value) override { Inner->Evaluate(value); }
    std::string GetText(uint8_t flags) override { return "(" + Inner->GetText(flags) + ")"; }
    bool IsConstant() override { return Inner->IsConstant(); }
    void EvaluateFast(TFastValue& value) override { Inner->EvaluateFast(value); }

    TTokenRef Inner;
};

class TExprFun : public IToken {
public:
    TExprFun(std::unique_ptr<TFunctionParams> params, TFunctionDef* def)
        : Params(std::move(params)), Def(def) {}
    // The value is handed to the handler as it is (not cleared).
    void Evaluate(Variant& value) override { Def->Handler(*Params, value); }
    std::string GetText(uint8_t flags) override;
    bool IsConstant() override;

    std::unique_ptr<TFunctionParams> Params;
    TFunctionDef* Def;
};

// ---- Lexer and parser ----

using TCharSet = std::bitset<256>;

// Gives meaning to the bare names of a formula. A resolver that means a compiled expression
// hands out that expression's Root.
class INameResolver {
public:
    virtual ~INameResolver() = default;
    // Leaves token empty when the name means nothing.
    virtual void Resolve(const std::string& name, TTokenRef& token) = 0;
};

// The state of one compile: the lexer over the Windows-1251 form of the text and the parser.
class TParser {
public:
    // Deeper nesting of brackets, prefixes and calls is refused (code 4); a chain of operators
    // does not nest. The tree's height has its own, far larger bound, which keeps the recursive
    // walks of a tree (evaluation, printing, release) within the stack.
    static constexpr int MaxDepth = 500;
    static constexpr int MaxTreeHeight = 20000;

    void Init(TExpression* expression, const std::string& text);
    // Drops what the compile left behind.
    void Reset();

    TTokenKind NextToken();
    [[noreturn]] void RaiseError(const std::string& message, uint16_t code);
    [[noreturn]] void RaiseErrorFmt(const char* format, const std::string& argument, uint16_t code);

    // False at the end of the text; otherwise the character, and the cursor moves past it.
    bool NextChar(char& c);
    void StepBack();
    // Characters up to, not including, the first one in set (or to the end).
    std::string ReadUntil(const TCharSet& set);
    // Characters while they are in set.
    std::string ReadWhile(const TCharSet& set);

    void ParseExpression(TTokenRef& tree);
    void ParseLevel(TDefinitionQueue* level, TTokenRef& tree);
    void ParsePrimary(TTokenRef& tree);
    void ParsePrefix(TDefinitionQueue* level, TTokenRef& tree);
    void ParseName(const std::string& name, TTokenRef& tree);

    TExpression* Expression = nullptr;
    std::string Text; // Windows-1251
    size_t Cursor = 0;
    TTokenKind TokenKind = tkEnd;
    Variant TokenValue;
    std::string TokenText; // UTF-8
    TCharSet WhiteSpace;
    TCharSet NameChars;
    TCharSet NameStart;
    INameResolver* Resolver = nullptr;
    int32_t TokenStart = 0;

private:
    void ReadDoubleQuoted();
    void ReadSingleQuoted();
    void ReadNumber();
    TDefinition* FindDefinition(TDefinitionQueue* level) const;
    // The nesting and the tree height of a parsed subtree, for the depth limits.
    struct THeight {
        int Nesting = 0;
        int Tree = 0;
        // The height of a node that nests its operands one level deeper.
        THeight Nested() const { return {Nesting + 1, Tree + 1}; }
    };
    THeight ParseLevelHeight(TDefinitionQueue* level, TTokenRef& tree);
    THeight ParsePrimaryHeight(TTokenRef& tree);
    THeight ParsePrefixHeight(TDefinitionQueue* level, TTokenRef& tree);
    THeight ParseNameHeight(const std::string& name, TTokenRef& tree);
    void CheckHeight(const THeight& height);

    int FNesting = 0;
};

// ---- Context and expressions ----

// Everything a compile consults. Expressions compiled against a context must be freed before
// it: a context destroyed while constant tokens of it live is an assertion failure.
class TExpressionContext {
public:
    TExpressionContext();
    TExpressionContext(const TExpressionContext&) = delete;
    TExpressionContext& operator=(const TExpressionContext&) = delete;
    ~TExpressionContext() noexcept(false);

    void InitOperators();
    void InitPrefixes();
    void InitFunctions();
    // The lexer's symbol and word sets, from every operator and prefix definition.
    void CollectSymbols();

    TOperDefinition* AddOperator(TDefinitionQueue* level, const std::vector<std::string>& symbols,
                                 const std::vector<std::string>& words, TOperHandler handler,
                                 uint8_t op);
    TPrefixDefinition* AddPrefix(TDefinitionQueue* level, const std::vector<std::string>& symbols,
                                 const std::vector<std::string>& words, TPrefixHandler handler,
                                 uint8_t op);
    // Registering a name again replaces its meaning, the built-in ones included.
    TFunctionDef* RegisterFunction(const std::string& name, int32_t paramCount,
                                   TFunctionHandler handler, int32_t tag, bool pure);
    TFunctionDef* FindFunction(const std::string& name) const;
    // The constant token for a value, shared with every live tree that holds an equal one.
    TTokenRef ValueToken(const Variant& value);

    std::unique_ptr<TDefinitionQueue> Operators;
    std::unique_ptr<TDefinitionQueue> Prefixes;
    TPool<TParser> ParserPool;
    TLinkedList<TFunctionDef> Functions; // owned
    THashList<TExprValue> Values;        // live constants, not owned
    // The same constants by a hash of their exact value, so that finding an equal one does not
    // walk a long chain of one pool key (the pool's keys collide often for texts and reals).
    std::unordered_multimap<size_t, TExprValue*> ValueIndex;
    THashStringList Symbols; // Windows-1251, for the lexer
    THashStringList Words;   // Windows-1251, for the lexer

private:
    template <class TDef, class THandler>
    TDef* AddDefinition(TDefinitionQueue* level, const std::vector<std::string>& symbols,
                        const std::vector<std::string>& words, THandler handler, uint8_t op);
};

// The process-wide context with the built-in operators, prefixes and functions, created on
// first use.
TExpressionContext* DefaultContext();
// The default context when it has been created, else null.
TExpressionContext* ExistingDefaultContext();

// One compiled formula. Its owner creates and frees it; hosts give meaning to names by
// overriding the hooks.
class TExpression : public INameResolver {
public:
    // A null context means the default context.
    explicit TExpression(TExpressionContext* context = nullptr);
    TExpression(const TExpression&) = delete;
    TExpression& operator=(const TExpression&) = delete;
    ~TExpression() override;

    // Raises EExprException; a failed compile leaves no tree. A null resolver means this
    // expression. An empty text compiles to no tree.
    void Compile(const std::string& text, INameResolver* resolver = nullptr);
    // Never raises: an empty formula gives empty, a failure the error value ExprErrorCode.
    void Evaluate(Variant& result);
    Variant Evaluate() {
        Variant result;
        Evaluate(result);
        return result;
    }
    // The printed tree; empty without one.
    std::string GetText(uint8_t flags = 0) const;

    virtual void InitCharSets(TParser& parser);
    void Resolve(const std::string& name, TTokenRef& token) override;
    virtual bool FindName(const std::string& name, TTokenRef& token);
    virtual bool GetConstant(const std::string& name, Variant& value);
    // Reads one name from the parser's Windows-1251 text into name (Windows-1251 bytes).
    virtual bool ScanName(TParser& parser, std::string& name);
    virtual void Clear();

    TTokenRef Root;
    TExpressionContext* Context;

private:
    // Kept out of line, off the path of a program that serves.
    void BuildProgram();
    void EvaluateTree(Variant& result);

    // Root flattened into steps at the first evaluation; FProgramRoot is the tree it was made of.
    std::unique_ptr<TFastProgram> FProgram;
    TTokenRef FProgramRoot;
};

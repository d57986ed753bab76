// Formulas: every text either compiles or is refused with its position; a compiled one
// evaluates through the flattened program exactly as through the plain tree.
#include "FuzzSupport.h"
#include "Shared/Units/Express.h"
#include "Shared/Units/TextLocale.h"
#include "tests/Shared/Units/ExpressionProbes.h"

#include <map>

namespace {

// Names as a scheme's host gives them: a few variables of different kinds and one constant.
class THostExpression : public TExpression {
public:
    std::map<std::string, Variant> Variables{{"a", Variant(int32_t(3))},
                                             {"b", Variant(true)},
                                             {"s", Variant("4")},
                                             {"f", Variant(2.5)},
                                             {"u", Variant(uint32_t(4000000000u))}};
    bool GetConstant(const std::string& name, Variant& value) override {
        if (name != "k")
            return false;
        value = Variant(int32_t(-7));
        return true;
    }
    bool FindName(const std::string& name, TTokenRef& token) override {
        auto it = Variables.find(name);
        if (it == Variables.end())
            return false;
        token = TTokenRef(new TNameToken(name, &it->second));
        return true;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool formats = [] {
        FormatSettings().DecimalSeparator = ',';
        return true;
    }();
    (void)formats;
    const std::string text(reinterpret_cast<const char*>(data), size);
    THostExpression e;
    try {
        e.Compile(text);
    } catch (const EExprException& error) {
        if (error.TokenStart < 0)
            Finding("a refusal without a position: " + std::string(error.what()));
        return 0;
    }
    Variant fast;
    e.Evaluate(fast);
    if (!e.Root)
        return 0;
    Variant tree;
    try {
        e.Root->Evaluate(tree);
    } catch (const std::exception&) {
        tree = Variant::Error(ExprErrorCode);
    }
    if (Show(tree) != Show(fast))
        Finding("the flattened program gives " + Show(fast) + ", the tree " + Show(tree));
    // A second evaluation runs the program already built.
    Variant again;
    e.Evaluate(again);
    if (Show(again) != Show(fast))
        Finding("the second evaluation gives " + Show(again) + ", the first " + Show(fast));
    return 0;
}

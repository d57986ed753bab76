#include "configurator/CommandLine.h"

#include "Shared/Units/Express.h"
#include "Shared/Units/Lists.h"
#include "configurator/SchemeModes.h"

#include <ostream>

namespace {

// The value as a scheme author reads it: texts quoted as in a formula, then the kind.
std::string ValueText(const Variant& value) {
    switch (value.Kind()) {
    case vkEmpty:
        return "(Empty)";
    case vkNull:
        return "(Null)";
    case vkError:
        return Format("%08X (Error)", static_cast<unsigned>(value.ErrorCode()));
    case vkString:
        return "\"" + ReplaceAll(value.AsString(), "\"", "\"\"") + "\" (String)";
    default:
        return value.AsString() + " (" + VarKindName(value.Kind()) + ")";
    }
}

// --eval TEXT: compiles TEXT on the default context and prints its value and kind.
int RunEval(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.size() != 1) {
        err << "Использование: configurator --eval \"ФОРМУЛА\"\n";
        return 2;
    }
    TExpression expression;
    try {
        expression.Compile(args[0]);
    } catch (const EExprException& e) {
        err << Format("Ошибка компиляции %u в позиции %d: %s\n", e.Code, e.TokenStart, e.what());
        return 1;
    }
    Variant value = expression.Evaluate();
    out << ValueText(value) << "\n";
    return value.Kind() == vkError ? 1 : 0;
}

struct TCommandLineMode {
    const char* Name;
    int (*Run)(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
};

const TCommandLineMode Modes[] = {
    {"--eval", RunEval},
};

} // namespace

std::optional<int> RunCommandLine(const std::vector<std::string>& args, std::ostream& out,
                                  std::ostream& err) {
    if (args.empty())
        return std::nullopt;
    // --layout, --new and --dump: the scheme modes.
    if (std::optional<int> status = RunSchemeMode(args, out, err))
        return status;
    for (const TCommandLineMode& mode : Modes)
        if (args[0] == mode.Name)
            return mode.Run(std::vector<std::string>(args.begin() + 1, args.end()), out, err);
    return std::nullopt;
}

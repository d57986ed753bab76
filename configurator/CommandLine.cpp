/*
 * Decides from the arguments whether the program runs a console mode or starts its window.
 * RunCommandLine() offers them to the scheme modes first, then to the table of modes here, then to
 * help and version, and last checks whether a window could accept them. An empty result means
 * "start the window"; a number is the exit status. Results go to the output stream, while usage
 * errors and formula compile errors go to the error stream.
 */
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
        // The error code is printed as eight hexadecimal digits, padded with zeros.
        return Format("%08X (Error)", static_cast<unsigned>(value.ErrorCode()));
    case vkString:
        // Quotes inside the text are doubled, as in a formula: a"b is printed as "a""b" (String).
        return "\"" + ReplaceAll(value.AsString(), "\"", "\"\"") + "\" (String)";
    default:
        return value.AsString() + " (" + VarKindName(value.Kind()) + ")";
    }
}

// --eval TEXT: compiles TEXT on the default context and prints its value and kind.
int RunEval(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // The mode name is already removed, so exactly one argument must remain; a formula with spaces
    // has to be quoted in the shell to arrive as one.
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
    // A formula that compiles but evaluates to an error still prints that value on the normal
    // output; only the exit status tells a script that it failed.
    return value.Kind() == vkError ? 1 : 0;
}

// Ties an option to its handler. The handler gets the arguments after the option and returns the
// exit status.
struct TCommandLineMode {
    const char* Name;
    int (*Run)(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
};

const TCommandLineMode Modes[] = {
    {"--eval", RunEval},
};

const char* const UsageText =
    "Использование: configurator [параметр Qt...] [ФАЙЛ]\n"
    "               configurator --layout СХЕМА\n"
    "               configurator --new СХЕМА -o ФАЙЛ.hex\n"
    "               configurator --dump ФАЙЛ.hex [--scheme СХЕМА]\n"
    "               configurator --diff ФАЙЛ1.hex ФАЙЛ2.hex [--scheme СХЕМА]\n"
    "               configurator --check СХЕМА [ФАЙЛ.hex]\n"
    "               configurator --eval \"ФОРМУЛА\"\n"
    "               configurator --help | --version\n"
    "\n"
    "Без параметров открывается окно конфигуратора с последней схемой, с ФАЙЛОМ - окно\n"
    "с этим файлом: схема (.scm) открывается как новый файл параметров, файл\n"
    "параметров (.hex) - со своей схемой.\n"
    "  --layout  все поля новой области параметров по схеме, по строке на поле:\n"
    "            путь, тип, адрес, размер, биты, группа, значение по умолчанию\n"
    "  --new     файл параметров, который создают \"Создать\" и \"Сохранить\"\n"
    "  --dump    активные поля файла параметров с их значениями; схема по имени\n"
    "            файла, если она не задана\n"
    "  --diff    поля, значения которых в двух файлах различаются: путь, значение\n"
    "            в первом файле, значение во втором; код 0 - файлы равны, 1 - различаются\n"
    "  --check   все ошибки и предупреждения схемы: ФАЙЛ:СТРОКА: путь: текст;\n"
    "            с файлом параметров - и чего в нём нет; код 0 - ошибок нет, 1 - есть\n"
    "  --eval    значение формулы и его тип\n"
    "  --help    эта справка\n"
    "  --version название и версия программы\n"
    "Параметры Qt: -platform, -style, -stylesheet, -reverse и другие параметры\n"
    "приложений Qt.\n";

// The options that every Qt program takes, with a value or without; the window's application
// object reads them.
bool IsQtOption(const std::string& arg, bool& takesValue) {
    static const char* const valued[] = {
        "platform",    "platformpluginpath", "platformtheme", "plugin",     "qwindowgeometry",
        "qwindowicon", "qwindowtitle",       "style",         "stylesheet", "session",
        "display",     "geometry",           "title",         "name",       "qmljsdebugger"};
    static const char* const flags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};
    // A lone "-" is too short to be an option and is refused here.
    if (arg.size() < 2 || arg[0] != '-')
        return false;
    // One dash or two are accepted, so "-style" and "--style" are the same option.
    std::string name = arg.substr(arg[1] == '-' ? 2 : 1);
    const size_t equals = name.find('=');
    const bool inlineValue = equals != std::string::npos;
    name = name.substr(0, equals);
    for (const char* option : valued)
        if (name == option) {
            // "-style fusion" needs the next argument as its value, while "-style=fusion" carries
            // it already and must not swallow what follows.
            takesValue = !inlineValue;
            return true;
        }
    // A flag takes no value, so "-reverse=1" is not recognised.
    for (const char* option : flags)
        if (name == option && !inlineValue) {
            takesValue = false;
            return true;
        }
    return false;
}

// True when every option is one of Qt's and at most one file is given, so that the window may
// start; the window opens that file and takes no options of its own.
bool AreWindowArguments(const std::vector<std::string>& args) {
    int files = 0;
    for (size_t i = 0; i < args.size(); ++i) {
        bool takesValue = false;
        // An empty argument counts as a file too, and so uses up the one file allowed.
        if (args[i].empty() || args[i][0] != '-') {
            if (++files > 1)
                return false;
            continue;
        }
        if (!IsQtOption(args[i], takesValue))
            return false;
        // Steps over the option's value so that it is not counted as a file: "-style fusion a.hex"
        // holds one file. An option whose value is missing at the end is refused.
        if (takesValue && ++i >= args.size())
            return false;
    }
    return true;
}

} // namespace

std::optional<int> RunCommandLine(const std::vector<std::string>& args, std::ostream& out,
                                  std::ostream& err) {
    if (args.empty())
        return std::nullopt;
    // --layout, --new, --dump, --diff and --check: the scheme modes.
    if (std::optional<int> status = RunSchemeMode(args, out, err))
        return status;
    // Only the first argument can name a mode; the same word further on is not looked for.
    for (const TCommandLineMode& mode : Modes)
        if (args[0] == mode.Name)
            return mode.Run(std::vector<std::string>(args.begin() + 1, args.end()), out, err);
    // Help must stand alone. "--help" with anything after it is no window argument either, so it
    // ends with the usage on the error stream and status 2.
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        out << UsageText;
        return 0;
    }
    if (args.size() == 1 && args[0] == "--version") {
        out << "configurator " SUITE_VERSION "\n";
        return 0;
    }
    // Tested last, after the modes have had their chance. What passes is left for the window to
    // read.
    if (AreWindowArguments(args))
        return std::nullopt;
    err << UsageText;
    return 2;
}

#include "configurator/SchemeModes.h"

#include "Shared/Units/SysUtils.h"
#include "configurator/ParamDiff.h"
#include "configurator/ParamFiles.h"
#include "configurator/SchemeCheck.h"

#include <exception>

namespace {

const char* const UsageText =
    "Использование: configurator --layout СХЕМА\n"
    "               configurator --new СХЕМА -o ФАЙЛ.hex\n"
    "               configurator --dump ФАЙЛ.hex [--scheme СХЕМА]\n"
    "               configurator --diff ФАЙЛ1.hex ФАЙЛ2.hex [--scheme СХЕМА]\n"
    "               configurator --check СХЕМА [ФАЙЛ.hex]\n";

struct TModeArgs {
    std::vector<std::string> Positional;
    std::string Output; // -o
    std::string Scheme; // --scheme
};

// Splits the arguments after the mode; false on an option without its value or an unknown one.
bool ParseModeArgs(const std::vector<std::string>& args, TModeArgs& parsed) {
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-o" || arg == "--scheme") {
            if (i + 1 >= args.size())
                return false;
            (arg == "-o" ? parsed.Output : parsed.Scheme) = args[++i];
        } else if (arg.size() > 1 && arg[0] == '-') {
            return false;
        } else {
            parsed.Positional.push_back(arg);
        }
    }
    return true;
}

// Without a window nobody can be asked for a scheme: the file name rule must find it, and
// when it does not, the error says where it looked.
std::string SchemeForFile(const TParamDocument& document, const std::string& file,
                          const std::string& given) {
    if (!given.empty())
        return given;
    try {
        return SchemeFileForParamFile(document.SchemeDir, file);
    } catch (const Exception& e) {
        throw Exception(e.Message() + " (схему задаёт параметр --scheme)");
    }
}

std::string FieldPrefix(const TDataNode& field) {
    return NodePath(field) + "\t" + NodeTypeName(field.Scheme->NodeType) + "\t" +
           Format("%04X", static_cast<unsigned>(field.Addr));
}

void WriteLayoutOf(const TDataNode& node, std::ostream& out) {
    if (node.IsLeaf()) {
        const TSchemeNode& scheme = *node.Scheme;
        const std::string bits =
            scheme.Field == -1 ? "-"
                               : Format("%d..%lld", scheme.Bit,
                                        static_cast<long long>(scheme.Bit) + scheme.BitCount - 1);
        const std::string group = scheme.Group == -1 ? "-" : Format("%d", scheme.Group);
        const std::string line = FieldPrefix(node) + '\t' +
                                 std::to_string(NodeTypeSize(scheme.NodeType)) + '\t' + bits +
                                 '\t' + group + '\t' + node.Value.AsString() + '\n';
        out << line;
    }
    if (node.Children)
        for (const auto& child : *node.Children)
            WriteLayoutOf(*child, out);
}

// The value as the enumeration looks it up; a default is still the "def" text.
std::optional<int32_t> EnumLookupValue(const Variant& value) {
    if (!value.IsNumeric() && !value.IsString())
        return std::nullopt;
    try {
        return value.AsInteger();
    } catch (const EConvertError&) {
        return std::nullopt;
    }
}

std::string ValueText(const TDataNode& field) {
    std::string text = field.Value.AsString();
    const TSchemeNode& scheme = *field.Scheme;
    const std::optional<int32_t> value = EnumLookupValue(field.Value);
    if (!scheme.Enum.empty() && value) {
        const int position = EnumIndex(scheme.Enum, *value);
        if (position >= 0)
            text += "\t" + *EnumName(scheme.Enum, position);
    }
    return text;
}

int RunLayout(const TModeArgs& args, std::ostream& out) {
    TParamDocument document;
    document.Scheme.LoadLibraries = false;
    document.NewFromScheme(args.Positional[0]);
    WriteLayout(*document.DataRoot, out);
    return 0;
}

int RunNew(const TModeArgs& args) {
    TParamDocument document;
    document.Scheme.LoadLibraries = false;
    document.NewFromScheme(args.Positional[0]);
    document.SaveParamFile(args.Output);
    return 0;
}

int RunDump(const TModeArgs& args, std::ostream& out) {
    TParamDocument document;
    document.Scheme.LoadLibraries = false;
    const std::string& file = args.Positional[0];
    document.OpenParamFile(file, SchemeForFile(document, file, args.Scheme));
    WriteValues(*document.DataRoot, out);
    return 0;
}

// Both files are read with the given scheme, else each with the one its own name names.
int RunDiff(const TModeArgs& args, std::ostream& out) {
    TParamDocument a, b;
    a.Scheme.LoadLibraries = b.Scheme.LoadLibraries = false;
    a.OpenParamFile(args.Positional[0], SchemeForFile(a, args.Positional[0], args.Scheme));
    b.OpenParamFile(args.Positional[1], SchemeForFile(b, args.Positional[1], args.Scheme));
    const std::vector<TFieldDifference> differences = CompareDataTrees(*a.DataRoot, *b.DataRoot);
    for (const TFieldDifference& difference : differences)
        out << difference.Path << '\t' << difference.ValueA << '\t' << difference.ValueB << '\n';
    return differences.empty() ? 0 : 1;
}

// A finding as --check prints it: an error in the words the load refuses the scheme with, a
// warning marked as one.
void WriteFinding(std::ostream& out, const std::string& file, TSchemeFinding finding) {
    if (!finding.Error)
        finding.Text = "предупреждение: " + finding.Text;
    out << FindingLine(file, finding) << '\n';
}

// The scheme with every rule (the plug-in's own included: its library is loaded, never asked to
// reach a device); with a parameter file, also whether the file fits the scheme.
int RunCheck(const TModeArgs& args, std::ostream& out) {
    const std::string& schemeFile = args.Positional[0];
    TScheme scheme;
    const std::vector<TSchemeFinding> findings = CheckSchemeFile(scheme, schemeFile);
    bool error = false;
    for (const TSchemeFinding& finding : findings) {
        WriteFinding(out, schemeFile, finding);
        error = error || finding.Error;
    }
    if (error || args.Positional.size() < 2)
        return error ? 1 : 0;
    const std::string& hexFile = args.Positional[1];
    std::vector<TSchemeFinding> fields, bytes;
    CheckParamFile(scheme, hexFile, fields, bytes);
    for (const TSchemeFinding& finding : fields)
        WriteFinding(out, schemeFile, finding);
    for (const TSchemeFinding& finding : bytes)
        WriteFinding(out, hexFile, finding);
    return 0;
}

} // namespace

void WriteLayout(const TDataNode& root, std::ostream& out) {
    WriteLayoutOf(root, out);
}

void WriteValues(const TDataNode& root, std::ostream& out) {
    // Each line is made whole before it is written, so that an error never follows half a line.
    ForEachActiveField(root, [&out](const TDataNode& field) {
        const std::string line = FieldPrefix(field) + '\t' + ValueText(field) + '\n';
        out << line;
    });
}

std::optional<int> RunSchemeMode(const std::vector<std::string>& args, std::ostream& out,
                                 std::ostream& err) {
    if (args.empty())
        return std::nullopt;
    const std::string& mode = args[0];
    if (mode != "--layout" && mode != "--new" && mode != "--dump" && mode != "--diff" &&
        mode != "--check")
        return std::nullopt;
    TModeArgs parsed;
    // --diff reports "equal" and "different" as 0 and 1, so trouble is 2, as diff tools do.
    const int failure = mode == "--diff" ? 2 : 1;
    const size_t files = mode == "--diff" ? 2 : 1;
    const bool valid = ParseModeArgs(args, parsed) &&
                       (parsed.Positional.size() == files ||
                        (mode == "--check" && parsed.Positional.size() == 2)) &&
                       (mode == "--new" ? !parsed.Output.empty() && parsed.Scheme.empty()
                                        : parsed.Output.empty()) &&
                       (mode == "--dump" || mode == "--diff" || parsed.Scheme.empty());
    if (!valid) {
        err << UsageText;
        return 2;
    }
    try {
        if (mode == "--layout")
            return RunLayout(parsed, out);
        if (mode == "--new")
            return RunNew(parsed);
        if (mode == "--diff")
            return RunDiff(parsed, out);
        if (mode == "--check")
            return RunCheck(parsed, out);
        return RunDump(parsed, out);
    } catch (const std::exception& e) {
        err << e.what() << '\n';
        return failure;
    }
}

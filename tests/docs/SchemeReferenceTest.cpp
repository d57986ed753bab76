// The scheme reference (docs/scheme-format.md) against the configurator: every example file
// that it shows is the file as it lies in docs/examples, every command it shows prints what the
// document says, and every name the code knows (attributes, tags, editor kinds, functions,
// operators, error codes) has its place in the reference.

#include "DocTestHelpers.h"

#include "Shared/Units/Express.h"
#include "Shared/Units/TextLocale.h"
#include "configurator/HostFunctions.h"
#include "configurator/SchemeModel.h"

#include <filesystem>
#include <set>

namespace {

const std::string ReferenceFile = "docs/scheme-format.md";

struct TBlock {
    std::string Language; // the word after the opening fence
    std::vector<std::string> Lines;
    int Line = 0; // of the opening fence, for the messages
};

std::vector<TBlock> FencedBlocks(const std::string& text) {
    std::vector<TBlock> blocks;
    const std::vector<std::string> lines = SplitLines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind("```", 0) != 0)
            continue;
        TBlock block{lines[i].substr(3), {}, static_cast<int>(i + 1)};
        // The inner loop stops on the closing fence and the outer ++i steps past it, so it is not
        // taken for the opening of another block. An unclosed block runs to the end of the text.
        for (++i; i < lines.size() && lines[i].rfind("```", 0) != 0; ++i)
            block.Lines.push_back(lines[i]);
        blocks.push_back(block);
    }
    return blocks;
}

struct TShownCommand {
    std::string Arguments; // after "$ configurator "
    std::string Expected;
    int Line = 0;
};

// The commands of a console block, each with the lines that follow it up to the next one.
std::vector<TShownCommand> ShownCommands(const TBlock& block) {
    const std::string prompt = "$ configurator ";
    std::vector<TShownCommand> commands;
    for (size_t i = 0; i < block.Lines.size(); ++i) {
        const std::string& line = block.Lines[i];
        if (line.rfind("$ ", 0) == 0) {
            EXPECT_EQ(0u, line.rfind(prompt, 0)) << "line " << block.Line + 1 + i << ": " << line;
            commands.push_back({line.substr(prompt.size()), "", block.Line + 1 + int(i)});
        } else if (!commands.empty()) {
            // Lines ahead of the first command are dropped. Every output line gets its newline
            // back, so the command's real output must end with one too.
            commands.back().Expected += line + "\n";
        }
    }
    return commands;
}

// The example file that a command lays out, or empty.
std::string LaidOutFile(const TShownCommand& command) {
    // All that follows the mode is taken as the name: "--layout examples/a.scm" gives
    // "examples/a.scm".
    const std::string mode = "--layout ";
    return command.Arguments.rfind(mode, 0) == 0 ? command.Arguments.substr(mode.size()) : "";
}

// A scheme's text as the reader sees it: Windows-1251 files in UTF-8.
std::string SchemeText(const std::string& path) {
    const std::string bytes = ReadFile(path);
    // The declaration is plain ASCII, so it can be searched for in the raw bytes before the
    // encoding is known.
    const bool windows1251 = bytes.find("encoding=\"windows-1251\"") != std::string::npos;
    return windows1251 ? AnsiToUtf8(bytes) : bytes;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

class SchemeReferenceTest : public ::testing::Test {
protected:
    // Text has to stay declared before Blocks: members are initialised in that order, and Blocks
    // is cut from Text.
    std::string Text = ReadFile(SourceDir() + "/" + ReferenceFile);
    std::vector<TBlock> Blocks = FencedBlocks(Text);

    bool Contains(const std::string& s) const { return Text.find(s) != std::string::npos; }
};

TEST_F(SchemeReferenceTest, EveryShownCommandPrintsWhatTheDocumentShows) {
    int run = 0;
    for (const TBlock& block : Blocks) {
        if (block.Language != "console")
            continue;
        for (const TShownCommand& command : ShownCommands(block)) {
            // The C locale: reals print with a point, as the document says.
            const TCommandResult result =
                RunShell("cd " + SourceDir() + "/docs && LC_ALL=C.UTF-8 " + BinDir() +
                         "/configurator " + command.Arguments);
            EXPECT_EQ(command.Expected, result.Output)
                << ReferenceFile << ", line " << command.Line << ": " << command.Arguments;
            // Status 1 is accepted as well as 0; any other ending fails even when the output
            // matches.
            EXPECT_TRUE(result.Status == 0 || result.Status == 1)
                << command.Arguments << " ended with " << result.Status;
            ++run;
        }
    }
    EXPECT_GT(run, 20);
}

TEST_F(SchemeReferenceTest, EveryShownSchemeIsTheExampleFileItsLayoutReads) {
    int compared = 0;
    // Written as i + 1 < size() because size() - 1 would wrap around with no blocks; the body
    // looks at the block after the current one.
    for (size_t i = 0; i + 1 < Blocks.size(); ++i) {
        if (Blocks[i].Language != "xml")
            continue;
        ASSERT_EQ("console", Blocks[i + 1].Language)
            << "line " << Blocks[i].Line << ": a scheme without its layout";
        const std::vector<TShownCommand> commands = ShownCommands(Blocks[i + 1]);
        // An assertion, not an expectation: the next line takes commands[0], which an empty list
        // does not have.
        ASSERT_FALSE(commands.empty());
        const std::string file = LaidOutFile(commands[0]);
        ASSERT_NE("", file) << "line " << Blocks[i].Line;
        EXPECT_EQ(SchemeText(SourceDir() + "/docs/" + file), Joined(Blocks[i].Lines))
            << ReferenceFile << ", line " << Blocks[i].Line << " shows " << file;
        ++compared;
    }
    EXPECT_GT(compared, 5);
}

TEST_F(SchemeReferenceTest, EveryExampleFileIsShownAndLaidOut) {
    // Commands other than a layout put in an empty string, which matches no file, as each name
    // below starts with examples/.
    std::set<std::string> laidOut;
    for (const TBlock& block : Blocks)
        if (block.Language == "console")
            for (const TShownCommand& command : ShownCommands(block))
                laidOut.insert(LaidOutFile(command));
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(SourceDir() + "/docs/examples")) {
        const std::string name = "examples/" + entry.path().filename().string();
        EXPECT_TRUE(laidOut.count(name)) << name << " is not laid out in " << ReferenceFile;
        EXPECT_TRUE(Contains("](" + name + ")")) << name << " is not linked";
        ++files;
    }
    EXPECT_GT(files, 5);
}

TEST_F(SchemeReferenceTest, EveryAttributeHasItsRow) {
    const std::vector<std::string> names = SchemeAttributeNames();
    EXPECT_GE(names.size(), 19u);
    // The leading newline ties the match to the first column of a table row, so a mention in the
    // prose is not enough.
    for (const std::string& name : names)
        EXPECT_TRUE(Contains("\n| \"" + name + "\" |")) << "attribute " << name;
}

TEST_F(SchemeReferenceTest, EveryNodeTypeAndEditorKindIsListed) {
    for (int type = 1; NodeTypeName(type) != std::string("???"); ++type)
        EXPECT_TRUE(Contains("\n| `" + std::string(NodeTypeName(type)) + "` |"))
            << "type " << NodeTypeName(type);
    for (int ctrl = 1; *CtrlName(ctrl) != '\0'; ++ctrl)
        EXPECT_TRUE(Contains("\n| \"" + std::string(CtrlName(ctrl)) + "\" |"))
            << "editor " << CtrlName(ctrl);
}

TEST_F(SchemeReferenceTest, EveryFunctionOfTheSchemesIsDescribed) {
    RegisterHostFunctions(); // as every scheme load does
    TExpressionContext* context = DefaultContext();
    int functions = 0;
    // Next returns the entry at pos and moves pos on, so the loop has no step of its own.
    for (auto pos = context->Functions.First; pos != nullptr;) {
        const TFunctionDef* def = context->Functions.Next(pos);
        // Backtick and parenthesis enclose the whole name, so a longer name that contains it does
        // not count.
        EXPECT_TRUE(Contains("`" + def->Name + "(")) << "function " << def->Name;
        ++functions;
    }
    EXPECT_GE(functions, 26);
}

TEST_F(SchemeReferenceTest, EveryOperatorSymbolAndWordIsDescribed) {
    TExpressionContext* context = DefaultContext();
    std::vector<std::pair<std::string, int32_t>> keys;
    context->Symbols.GetKeys(keys);
    context->Words.GetKeys(keys);
    EXPECT_GE(keys.size(), 20u);
    for (const auto& [key, value] : keys) {
        // Inside a table a "|" is written "\|".
        const std::string shown = key == "|" ? "\\|" : AnsiToUtf8(key);
        EXPECT_TRUE(Contains("`" + shown + "`")) << "operator " << key;
    }
}

TEST_F(SchemeReferenceTest, EveryErrorCodeTextIsListed) {
    // The text for 0xFFFF stands for any code without its own; the loop below stops at the first
    // code that gets it.
    const std::string unknown = ExprErrorText(0xFFFF);
    EXPECT_TRUE(Contains("\n| any other | \"" + unknown + "\" |"));
    uint16_t code = 0;
    for (; ExprErrorText(code) != unknown; ++code)
        EXPECT_TRUE(
            Contains("\n| " + std::to_string(code) + " | \"" + ExprErrorText(code) + "\" |"))
            << "code " << code;
    // The loop starts at 0, so a final value of 11 means that codes 0 to 10 were looked up.
    EXPECT_GE(code, 11);
}

} // namespace

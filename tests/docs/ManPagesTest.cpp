// The manual pages render without a warning and name every option their program's --help
// lists; --help of each program prints its usage, in Russian, and --version its name and
// version, each exiting 0 with no display at all.

#include "DocTestHelpers.h"

#include <filesystem>
#include <regex>
#include <set>

namespace {

const char* const Programs[] = {"configurator", "metrology", "tavrio", "devsim"};

std::string ManPage(const std::string& program) {
    return SourceDir() + "/docs/man/" + program + ".1";
}

// Without a display and without Qt's offscreen platform: a program that opened a window for
// --help would fail here.
TCommandResult RunHelp(const std::string& program) {
    return RunShell("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + BinDir() + "/" +
                    program + " --help");
}

// The long options a text names: "--layout", "--voltage-ratio".
std::set<std::string> LongOptions(const std::string& text) {
    static const std::regex option("--[a-z][a-z-]*[a-z]");
    std::set<std::string> options;
    for (std::sregex_iterator i(text.begin(), text.end(), option), end; i != end; ++i)
        options.insert(i->str());
    return options;
}

// The page's text as a reader sees it: "\-" is a minus sign.
std::string PageText(const std::string& program) {
    return std::regex_replace(ReadFile(ManPage(program)), std::regex(R"(\\-)"), "-");
}

TEST(ManPagesTest, RenderWithoutWarnings) {
    for (const char* program : Programs) {
        const TCommandResult result = RunShell("groff -man -ww -z " + ManPage(program));
        EXPECT_EQ(0, result.Status) << program;
        EXPECT_EQ("", result.Output) << program;
    }
}

// Installed compressed, as Debian wants them (InstallTest checks where); the build compresses
// each page as it is.
TEST(ManPagesTest, AreCompressedForInstalling) {
    for (const char* program : Programs) {
        const std::string packed = BinDir() + "/../docs/man/" + program + ".1.gz";
        const TCommandResult result = RunShell("gzip -dc " + packed);
        EXPECT_EQ(0, result.Status) << packed;
        EXPECT_EQ(ReadFile(ManPage(program)), result.Output) << packed;
    }
}

TEST(ManPagesTest, NameEveryOptionOfTheUsage) {
    for (const char* program : Programs) {
        if (!std::filesystem::exists(BinDir() + "/" + program))
            continue; // HelpTest says which
        const std::set<std::string> documented = LongOptions(PageText(program));
        for (const std::string& option : LongOptions(RunHelp(program).Output))
            EXPECT_TRUE(documented.count(option)) << program << ".1 lacks " << option;
    }
}

class HelpTest : public ::testing::TestWithParam<const char*> {};

TEST_P(HelpTest, PrintsTheUsageAndExitsZeroWithoutADisplay) {
    const std::string program = GetParam();
    if (!std::filesystem::exists(BinDir() + "/" + program))
        GTEST_SKIP() << program << " is not built";
    const TCommandResult result = RunHelp(program);
    EXPECT_EQ(0, result.Status) << result.Output;
    const std::vector<std::string> lines = SplitLines(result.Output);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(std::string::npos, lines[0].find(program)) << result.Output;
    EXPECT_GT(lines.size(), 1u) << result.Output;
}

// The usage speaks the operator's language, as the windows do; what stays in Latin letters is
// what is typed: program, operation and option names, values, paths. A line with three English
// words in a row ("how long a") is a description left untranslated.
TEST_P(HelpTest, IsInRussian) {
    const std::string program = GetParam();
    if (!std::filesystem::exists(BinDir() + "/" + program))
        GTEST_SKIP() << program << " is not built";
    std::string usage = RunHelp(program).Output;
    if (program == "tavrio")
        usage += RunShell(BinDir() + "/tavrio scan --help").Output;
    EXPECT_EQ(0u, usage.find("Использование: " + program + " ")) << usage;
    static const std::regex english(R"((^|[ (;,])[a-z]+ [a-z]+ [a-z]+([ ,.;)]|$))");
    for (const std::string& line : SplitLines(usage))
        EXPECT_FALSE(std::regex_search(line, english)) << program << ": " << line;
}

// The name and the suite's version as CMake holds it, with no display either.
TEST_P(HelpTest, VersionPrintsTheNameAndTheSuitesVersionWithoutADisplay) {
    const std::string program = GetParam();
    if (!std::filesystem::exists(BinDir() + "/" + program))
        GTEST_SKIP() << program << " is not built";
    const TCommandResult result = RunShell("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " +
                                           BinDir() + "/" + program + " --version");
    EXPECT_EQ(0, result.Status) << result.Output;
    EXPECT_EQ(program + " " SUITE_VERSION "\n", result.Output);
}

INSTANTIATE_TEST_SUITE_P(Programs, HelpTest, ::testing::ValuesIn(Programs),
                         [](const auto& info) { return std::string(info.param); });

} // namespace

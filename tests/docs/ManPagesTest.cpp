// The manual pages render without a warning and name every option their program's --help
// lists; --help of each program prints its usage and exits 0 with no display at all.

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

TEST(ManPagesTest, AreInstalled) {
    const std::string rules = ReadFile(SourceDir() + "/docs/CMakeLists.txt");
    for (const char* program : Programs)
        EXPECT_NE(std::string::npos, rules.find("man/" + std::string(program) + ".1")) << program;
    EXPECT_NE(std::string::npos, rules.find("DESTINATION share/man/man1"));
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

INSTANTIATE_TEST_SUITE_P(Programs, HelpTest, ::testing::ValuesIn(Programs),
                         [](const auto& info) { return std::string(info.param); });

} // namespace

/*
 * Tests the configurator's command line at two levels. RunMode calls RunCommandLine inside the
 * test process and catches its two streams, which is quick and shows when no mode was chosen and
 * the window should start. RunProgram starts the built executable with a small environment of its
 * own, which shows that evaluation and help need no display. Both return a TRun, so exit status,
 * output and error text are checked in the same way. The exit status is 0 for success, 1 for a
 * formula that fails and 2 for wrong usage.
 */
#include "configurator/CommandLine.h"

#include "Shared/Units/TextLocale.h"
#include "TestHelpers.h"

#include <cstdlib>
#include <sstream>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// An empty Status means that the command line asked for no mode and the window is to start;
// RunProgram always fills it. Comparing a number with an empty Status fails, so a missing mode
// cannot pass for 0.
struct TRun {
    std::optional<int> Status;
    std::string Out, Err;
};

TRun RunMode(const std::vector<std::string>& args) {
    // The settings are global to the process; resetting them keeps a separator chosen by another
    // test out of the printed numbers.
    FormatSettings() = TFormatSettings();
    std::ostringstream out, err;
    TRun run;
    run.Status = RunCommandLine(args, out, err);
    run.Out = out.str();
    run.Err = err.str();
    return run;
}

// Takes over the descriptor and closes it. An error ends the loop just as the end of the file
// does, so a file that could not be opened gives empty text.
std::string ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    close(fd);
    return text;
}

// Runs the built program with the C locale and no display; stdout and stderr go to files.
TRun RunProgram(const std::vector<std::string>& args) {
    // SUITE_BIN_DIR must be set before the tests run, since a string cannot be built from a null
    // pointer.
    std::string program = std::string(std::getenv("SUITE_BIN_DIR")) + "/configurator";
    char folder[] = "/tmp/cmdlineXXXXXX";
    EXPECT_NE(nullptr, mkdtemp(folder));
    // Files, unlike pipes, need no reader while the program runs, so long output cannot block it.
    std::string outPath = std::string(folder) + "/out", errPath = std::string(folder) + "/err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT, 0600);
    std::vector<char*> argv{program.data()};
    // posix_spawn wants pointers to mutable characters, which the caller's constant strings do not
    // give. The copies must stay alive and unchanged until the call.
    std::vector<std::string> copies = args;
    for (std::string& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // This replaces the inherited environment, so DISPLAY is absent and the locale is fixed; only
    // the sanitizer options are passed on.
    std::vector<std::string> env{"LC_ALL=C", "PATH=/usr/bin:/bin"};
    if (const char* asan = std::getenv("ASAN_OPTIONS"))
        env.push_back(std::string("ASAN_OPTIONS=") + asan);
    if (const char* lsan = std::getenv("LSAN_OPTIONS"))
        env.push_back(std::string("LSAN_OPTIONS=") + lsan);
    // The pointers are gathered once env is complete: a later push_back could move its strings and
    // leave them dangling.
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid;
    TRun run;
    EXPECT_EQ(0, posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()));
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // Waiting comes before reading, so the files hold the whole output.
    waitpid(pid, &status, 0);
    // A program ended by a signal has no exit code; -1 lies outside the 0 to 255 of a normal exit
    // and matches no expected status.
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.Out = ReadAll(open(outPath.c_str(), O_RDONLY));
    run.Err = ReadAll(open(errPath.c_str(), O_RDONLY));
    // rmdir removes only an empty folder, so both files go first.
    unlink(outPath.c_str());
    unlink(errPath.c_str());
    rmdir(folder);
    return run;
}

} // namespace

TEST(CommandLine, WithoutAModeTheWindowStarts) {
    EXPECT_FALSE(RunMode({}).Status);
    EXPECT_FALSE(RunMode({"TAVR.scm"}).Status);
    // Qt's own options are left to the window.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"-platform", "offscreen"}, {"-style=fusion"}, {"-reverse", "--style", "fusion"}})
        EXPECT_FALSE(RunMode(args).Status) << args[0];
}

// The first formula is 9 - 0.8, printed as 8,2. Quotes inside a printed string are doubled, and
// single as well as double quotes delimit strings in a formula. Sqrt(-1) compiles and yields an
// error value, so it goes to the normal output with status 1, while the error stream stays empty.
TEST(CommandLine, EvalPrintsValueAndKind) {
    struct Case {
        const char* text;
        int status;
        const char* out;
    } cases[] = {
        {"(1 + 2) * 3 - 4 / 5", 0, "8,2 (Double)\n"},
        {"7 mod 3", 0, "1 (Int32)\n"},
        {"'Режим' + \" \"\"А\"\"\"", 0, "\"Режим \"\"А\"\"\" (String)\n"},
        {"1 < 2", 0, "True (Boolean)\n"},
        {"", 0, "(Empty)\n"},
        {"Sqrt(-1)", 1, "80004005 (Error)\n"},
    };
    for (const auto& c : cases) {
        TRun run = RunMode({"--eval", c.text});
        EXPECT_EQ(c.status, run.Status) << c.text;
        EXPECT_EQ(c.out, run.Out) << c.text;
        EXPECT_EQ("", run.Err) << c.text;
    }
}

TEST(CommandLine, EvalReportsCompileErrorsAndUsage) {
    // The position counts characters, not bytes: "1 + " is 4 and the name 8, which gives 12,
    // although each Cyrillic letter takes two bytes in UTF-8.
    TRun run = RunMode({"--eval", "1 + Скорость"});
    EXPECT_EQ(1, run.Status);
    EXPECT_EQ("", run.Out);
    EXPECT_EQ("Ошибка компиляции 9 в позиции 12: Имя Скорость не определено\n", run.Err);
    // The mode takes exactly one formula; with none or two it prints its own usage line and
    // returns 2.
    for (const auto& args : {std::vector<std::string>{"--eval"}, {"--eval", "1", "2"}}) {
        run = RunMode(args);
        EXPECT_EQ(2, run.Status);
        EXPECT_EQ("Использование: configurator --eval \"ФОРМУЛА\"\n", run.Err);
    }
}

TEST(CommandLine, TheProgramEvaluatesWithoutADisplay) {
    TRun run = RunProgram({"--eval", "(1 + 2) * 3 - 4 / 5"});
    EXPECT_EQ(0, run.Status);
    EXPECT_EQ("8.2 (Double)\n", run.Out); // the C locale's decimal point
    EXPECT_EQ("", run.Err);
    // The closing bracket is missing at the end of five characters, hence position 5.
    run = RunProgram({"--eval", "Abs(1"});
    EXPECT_EQ(1, run.Status);
    EXPECT_EQ("Ошибка компиляции 1 в позиции 5: "
              "Ожидается разделитель параметров или закрывающая скобка\n",
              run.Err);
}

TEST(CommandLine, HelpAndUnknownOptionsPrintTheUsageWithoutADisplay) {
    TRun help = RunProgram({"--help"});
    EXPECT_EQ(0, help.Status);
    // Finding the text at index 0 means that the help begins with it; the later searches accept
    // any position.
    EXPECT_EQ(0u, help.Out.find("Использование: configurator [параметр Qt...] [ФАЙЛ]\n"
                                "               configurator --layout СХЕМА\n"))
        << help.Out;
    EXPECT_NE(std::string::npos,
              help.Out.find("Без параметров открывается окно конфигуратора с последней схемой, с "
                            "ФАЙЛОМ - окно\nс этим файлом: схема (.scm) открывается как новый "
                            "файл параметров, файл\nпараметров (.hex) - со своей схемой.\n"))
        << help.Out;
    EXPECT_NE(std::string::npos, help.Out.find("configurator --eval \"ФОРМУЛА\"\n"));
    EXPECT_EQ("", help.Err);
    // Unknown options are refused even after a file name or a valid Qt option, as are a Qt option
    // lacking its value and a second file. In the last case "fusion" belongs to "-style", which
    // leaves two files.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--frobnicate"},
                                               {"-x"},
                                               {"TAVR.scm", "-z"},
                                               {"-style"},
                                               {"-platform", "xcb", "--nope"},
                                               {"A.hex", "B.hex"},
                                               {"-style", "fusion", "A.scm", "B.hex"}}) {
        TRun run = RunProgram(args);
        EXPECT_EQ(2, run.Status) << args[0];
        // A refused command line prints the very text of --help, but to the error stream and with
        // status 2.
        EXPECT_EQ(help.Out, run.Err) << args[0];
        EXPECT_EQ("", run.Out) << args[0];
    }
}

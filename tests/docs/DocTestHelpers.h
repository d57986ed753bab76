#pragma once

// What the document tests share: reading a file of the source tree and running a command line
// as its reader would, in a shell.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

inline std::string SourceDir() {
    const char* dir = std::getenv("SUITE_SOURCE_DIR");
    return dir ? dir : ".";
}

inline std::string BinDir() {
    const char* dir = std::getenv("SUITE_BIN_DIR");
    return dir ? dir : ".";
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct TCommandResult {
    std::string Output; // standard output and standard error together
    int Status = -1;    // the exit status, -1 when the command did not exit
};

// Runs a shell command line; the time-out ends a program that waits for a display or a device.
inline TCommandResult RunShell(const std::string& commandLine) {
    const std::string command = "timeout 60 sh -c '" + [&] {
        std::string quoted;
        for (char c : commandLine)
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return quoted;
    }() + "' 2>&1";
    TCommandResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof(buffer), pipe)) > 0;)
        result.Output.append(buffer, n);
    const int status = pclose(pipe);
    if (WIFEXITED(status))
        result.Status = WEXITSTATUS(status);
    return result;
}

inline std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

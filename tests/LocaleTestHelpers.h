#pragma once

// What the locale that a test runs under (LANG or LC_NUMERIC, as ctest sets them) shows as the
// decimal separator: the comma of ru_RU, the point of C. A test that loads the user's
// conventions as a program does compares what it sees with this.

#include <cstdlib>
#include <string>

inline char EnvironmentDecimalSeparator() {
    for (const char* name : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return std::string(value).rfind("ru_RU", 0) == 0 ? ',' : '.';
    }
    return '.';
}

// "49.98" with the environment's separator in place of the point.
inline std::string InEnvironmentNotation(std::string text) {
    for (char& c : text)
        if (c == '.')
            c = EnvironmentDecimalSeparator();
    return text;
}

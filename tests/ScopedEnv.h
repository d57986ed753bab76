#pragma once

#include <cstdlib>
#include <string>

// Sets an environment variable (nullptr: unsets it) for one scope and puts the old value back.
class TScopedEnv {
public:
    TScopedEnv(const char* name, const char* value) : Name(name) {
        if (const char* old = std::getenv(name)) {
            Old = old;
            HadOld = true;
        }
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    TScopedEnv(const char* name, const std::string& value) : TScopedEnv(name, value.c_str()) {}
    ~TScopedEnv() { HadOld ? setenv(Name, Old.c_str(), 1) : unsetenv(Name); }
    TScopedEnv(const TScopedEnv&) = delete;
    TScopedEnv& operator=(const TScopedEnv&) = delete;

private:
    const char* Name;
    std::string Old;
    bool HadOld = false;
};

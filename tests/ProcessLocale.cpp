// Linked into every test program: the process locale comes from the environment before any
// test runs, as the programs' start (Qt's application object) sets it, so that a library call
// that reads or writes numbers under the process locale shows its fault here. A locale that
// the test environment names but that this machine lacks fails the run instead of falling back
// to C unnoticed.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

namespace {

class TProcessLocale : public ::testing::Environment {
public:
    void SetUp() override {
        const char* name = std::getenv("LANG");
        if (!std::setlocale(LC_ALL, ""))
            ADD_FAILURE() << "the locale " << (name ? name : "of the environment")
                          << " is not generated on this machine (scripts/setup generates "
                             "ru_RU.UTF-8)";
    }
};

auto* const Registered = ::testing::AddGlobalTestEnvironment(new TProcessLocale);

} // namespace

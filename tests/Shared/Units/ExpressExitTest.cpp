#include "Shared/Units/Express.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// A program that exit() ends from within its event loop (the display connection breaking)
// leaves its windows and their formulas alive; the default context then goes with the process
// and says nothing.
TEST(ExpressExitTest, ExitWhileFormulasLiveReportsNothing) {
    EXPECT_EXIT(
        {
            static TExpression* formula = new TExpression;
            formula->Compile("(1.5 + 2) * 3");
            std::exit(1);
        },
        ::testing::ExitedWithCode(1), ::testing::IsEmpty());
}

} // namespace

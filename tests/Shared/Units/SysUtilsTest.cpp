/*
 * Tests the error helpers that turn system error codes and failed assertions into exceptions, and
 * the printf-style Format function.
 */
#include "Shared/Units/SysUtils.h"
#include "TestHelpers.h"

#include <cerrno>
#include <cstring>

TEST(SysUtils, OSErrorCarriesCodeAndSystemText) {
    std::string expected = std::string("System Error.  Code: 2.\r\n") + std::strerror(ENOENT);
    EXPECT_THROW_MSG(RaiseOSError(ENOENT), EOSError, expected);
    try {
        // Set immediately before the call, because other library calls in between could change
        // errno.
        errno = EBUSY;
        RaiseLastOSError();
    } catch (const EOSError& e) {
        EXPECT_EQ(EBUSY, e.ErrorCode);
    }
}

TEST(SysUtils, AssertionFailureNamesSourceAndLineWithoutAborting) {
    auto fail = [] { SUITE_ASSERT(1 == 2); };
    // Must stay directly below the assertion, as the expected number is computed from this line.
    int line = __LINE__ - 1;
    EXPECT_THROW_MSG(
        fail(), EAssertionFailed,
        Format("Assertion failure (tests/Shared/Units/SysUtilsTest.cpp, line %d)", line));
    EXPECT_NO_THROW(SUITE_ASSERT(true));
}

TEST(SysUtils, FormatFillsPlaceholders) {
    EXPECT_EQ("Элемент 5", Format("Элемент %d", 5));
    // The result has 301 characters and must arrive uncut, whatever buffer the formatting starts
    // with.
    EXPECT_EQ(std::string(300, 'x') + "!", Format("%s!", std::string(300, 'x').c_str()));
}

/*
 * Raises the suite's exceptions with messages built by the printf-style Format, and tightens the
 * calling thread's timer slack.
 */
#include "Shared/Units/SysUtils.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <sys/prctl.h>

EOSError::EOSError(int code)
    : Exception(Format("System Error.  Code: %d.\r\n%s", code, std::strerror(code))),
      ErrorCode(code) {}

EOSError::EOSError(int code, const std::string& hint)
    : Exception(Format("System Error.  Code: %d.\r\n%s", code, std::strerror(code)) +
                (hint.empty() ? "" : "\r\n" + hint)),
      ErrorCode(code) {}

void RaiseOSError(int code) {
    throw EOSError(code);
}

// Call it straight after the failed system call: a later library call may overwrite errno.
void RaiseLastOSError() {
    RaiseOSError(errno);
}

void UsePreciseTimers() {
    ::prctl(PR_SET_TIMERSLACK, 1UL); // 0 would restore the default
}

void AssertionFailed(const char* file, int line) {
    throw EAssertionFailed(Format("Assertion failure (%s, line %d)", file, line));
}

std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // The first pass only measures. It reads a copy because vsnprintf uses up its va_list and the
    // second pass needs args untouched.
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // A formatting error (negative n) gives the empty text.
    std::string result(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0)
        std::vsnprintf(result.data(), result.size() + 1, format, args);
    va_end(args);
    return result;
}

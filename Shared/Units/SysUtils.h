#pragma once

#include <exception>
#include <string>

// The general exception of the suite: it carries the finished text that the user sees.
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : FMessage(std::move(message)) {}
    const char* what() const noexcept override { return FMessage.c_str(); }
    const std::string& Message() const noexcept { return FMessage; }

private:
    std::string FMessage;
};

// An operating-system failure: "System Error.  Code: %d.\r\n%s" with errno and its text.
class EOSError : public Exception {
public:
    explicit EOSError(int code);
    // The system's text followed, on a line of its own, by what the user can do about it.
    EOSError(int code, const std::string& hint);
    int ErrorCode;
};

// A value that cannot be converted (Variant, numbers in the user's notation).
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// A program error: a violated precondition inside a shared unit.
class EAssertionFailed : public Exception {
public:
    using Exception::Exception;
};

// A silent abort: a command that the user cancelled; windows show nothing for it.
class EAbort : public Exception {
public:
    EAbort() : Exception("Operation aborted") {}
};

[[noreturn]] void RaiseOSError(int code);
// Raises EOSError for the calling thread's errno.
[[noreturn]] void RaiseLastOSError();
[[noreturn]] void AssertionFailed(const char* file, int line);

// "Assertion failure (Shared/Units/Lists.cpp, line 42)"; never aborts the process.
#define SUITE_ASSERT(cond) ((cond) ? (void)0 : AssertionFailed(__FILE__, __LINE__))

// Lets the calling thread's timed waits (sleeps, poll time-outs) end when they fall due: by
// default the system may end them up to 50 us late, which a paced exchange pays on every request.
void UsePreciseTimers();

// printf-style formatting into a std::string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

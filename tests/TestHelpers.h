#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/resource.h>

// Expects `statement` to throw exactly `type` (or a subclass) with the message `text`.
#define EXPECT_THROW_MSG(statement, type, text)                                                    \
    do {                                                                                           \
        try {                                                                                      \
            statement;                                                                             \
            ADD_FAILURE() << "expected " #type " with \"" << (text) << "\", nothing thrown";       \
        } catch (const type& e_) {                                                                 \
            EXPECT_EQ(std::string(text), std::string(e_.what()));                                  \
        } catch (const std::exception& e_) {                                                       \
            ADD_FAILURE() << "expected " #type ", got another exception: " << e_.what();           \
        }                                                                                          \
    } while (0)

// While it lives, no file of this process grows past `bytes`: a write beyond fails with EFBIG
// ("File too large") after the file was opened, as on a full disk.
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &FSaved);
        FSignal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = FSaved;
        limit.rlim_cur = bytes;
        EXPECT_EQ(0, setrlimit(RLIMIT_FSIZE, &limit));
    }
    ~TFileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &FSaved);
        std::signal(SIGXFSZ, FSignal);
    }
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

private:
    rlimit FSaved{};
    void (*FSignal)(int) = SIG_DFL;
};

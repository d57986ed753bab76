#pragma once

// What a line has carried since it was last reset: the Modbus master counts each request it
// sends and how each ended. The polling thread counts, a window reads, both at any time.

#include <atomic>
#include <cstdint>

struct TLineCounts {
    uint64_t Requests = 0;
    uint64_t Replies = 0;     // whole replies with a good check, exception replies included
    uint64_t Timeouts = 0;    // no whole reply before the deadline
    uint64_t CheckErrors = 0; // a reply whose CRC or LRC did not match
    uint64_t Exceptions = 0;  // exception replies
    friend bool operator==(const TLineCounts&, const TLineCounts&) = default;
};

class TLineCounters {
public:
    void Request() { ++FRequests; }
    void Reply(bool exception) {
        ++FReplies;
        if (exception)
            ++FExceptions;
    }
    void Timeout() { ++FTimeouts; }
    void CheckError() { ++FCheckErrors; }
    void Reset() { FRequests = FReplies = FTimeouts = FCheckErrors = FExceptions = 0; }
    TLineCounts Counts() const {
        return {FRequests.load(), FReplies.load(), FTimeouts.load(), FCheckErrors.load(),
                FExceptions.load()};
    }

private:
    std::atomic<uint64_t> FRequests{0}, FReplies{0}, FTimeouts{0}, FCheckErrors{0}, FExceptions{0};
};

#pragma once

#include "io/IODevice.h"

#include <chrono>
#include <functional>
#include <string>
#include <thread>

// Runs Pending (a wait on Device) on a thread of its own, lets it wait, breaks it off with
// Abort from this thread and answers what the wait raised and how long after Abort it ended.
// A wait that ends before the Abort answers "returned before Abort".
struct TAbortOutcome {
    std::string Error;
    std::chrono::steady_clock::duration After{};
};

inline TAbortOutcome AbortWhilePending(TIODevice& Device, const std::function<void()>& Pending) {
    using namespace std::chrono_literals;
    TAbortOutcome outcome;
    std::atomic<bool> ended = false;
    std::chrono::steady_clock::time_point end;
    std::thread worker([&] {
        try {
            Pending();
            outcome.Error = "returned without an error";
        } catch (const std::exception& e) {
            outcome.Error = e.what();
        }
        end = std::chrono::steady_clock::now();
        ended = true;
    });
    // Long enough for the worker to be in its wait on any machine; the Abort must end it anyway.
    std::this_thread::sleep_for(200ms);
    bool early = ended;
    auto aborted = std::chrono::steady_clock::now();
    Device.Abort();
    worker.join();
    if (early)
        outcome.Error = "returned before Abort: " + outcome.Error;
    outcome.After = end - aborted;
    return outcome;
}

#pragma once

#include "metrology/MetrologyDevice.h"
#include "plugin/TAVRShared.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// The polling thread of the main window: it connects the device and reads the coefficients,
// the user data and the measurement record (input registers 200 to 245) in a loop, each request
// under the device lock, until it is told to stop or the first connection cannot be made. A port
// that is lost later (an adapter pulled: EIO, ENODEV) is closed, and a port that a dialog's
// break-off left closed stays so; the next cycle, after the pause of a failed one, opens it
// again. It starts when created.
class TIOThread {
public:
    // Both are called on the polling thread, which goes on as soon as they return: they hand
    // what they are given over to the window without waiting for it. Data with the readings of
    // a good cycle, Status with a status text, the latter only while the thread has not been
    // told to stop. Failed (when set) comes with a failed cycle, just before its error text.
    struct TEvents {
        std::function<void(const TMeasurementData& readings)> Data;
        std::function<void(const std::string& text)> Status;
        std::function<void()> Failed;
    };

    TIOThread(TMetrologyDevice& device, TEvents events);
    // Tells the thread to stop and waits for it.
    ~TIOThread();
    TIOThread(const TIOThread&) = delete;
    TIOThread& operator=(const TIOThread&) = delete;

    // Tells the thread to stop: pauses end at once, no status text follows. A pending exchange
    // ends only when the device is aborted.
    void Terminate();
    bool Terminated() const { return FTerminated; }
    // True once the thread has ended (Join then returns at once).
    bool Finished() const { return FFinished; }
    void Join();

    // Pause after a good cycle and after a failed one, in milliseconds.
    static constexpr int GoodCyclePause = 500;
    static constexpr int FailedCyclePause = 3000;

private:
    void Execute();
    // One reading cycle; false when the thread is to end.
    bool Cycle();
    // False when the cycle cannot go on: the port cannot be opened.
    bool Connect();
    // One request under the device lock.
    void Request(const std::function<void(const TRegisterTarget&)>& request);
    void Status(const std::string& text);
    void Failure(const std::string& text);
    void Pause(int milliseconds);

    TMetrologyDevice& FDevice;
    TMeasurementData FReadings;
    TEvents FEvents;
    bool FOpened = false; // the port has been opened once
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FFinished{false};
    std::mutex FPauseLock;
    std::condition_variable FWake;
    std::thread FThread;
};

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
// the user data and the measurement record (input registers 200 to 245) into the readings in a
// loop, each request under the device lock, until it is told to stop or the connection cannot
// be made. The window reads the readings only while the thread waits in its data event. It
// starts when created.
class TIOThread {
public:
    // Both are called on the polling thread and must not return before the window has handled
    // them (synchronous window messages): Data when the readings are new, Status with a status
    // text, the latter only while the thread has not been told to stop.
    struct TEvents {
        std::function<void()> Data;
        std::function<void(const std::string& text)> Status;
    };

    TIOThread(TMetrologyDevice& device, TMeasurementData& readings, TEvents events);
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
    bool Connect();
    // One request under the device lock.
    void Request(const std::function<void(const TRegisterTarget&)>& request);
    void Status(const std::string& text);
    void Pause(int milliseconds);

    TMetrologyDevice& FDevice;
    TMeasurementData& FReadings;
    TEvents FEvents;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FFinished{false};
    std::mutex FPauseLock;
    std::condition_variable FWake;
    std::thread FThread;
};

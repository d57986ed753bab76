#include "metrology/IOThread.h"

#include "Shared/Units/SysUtils.h"

#include <cerrno>
#include <chrono>

namespace {

const char NotConnected[] = "Соединение не установлено";

// The port itself is gone (a USB adapter pulled), not only the device silent.
bool PortLost(const std::exception& e) {
    auto* os = dynamic_cast<const EOSError*>(&e);
    return os && (os->ErrorCode == EIO || os->ErrorCode == ENODEV || os->ErrorCode == ENXIO);
}

} // namespace

TIOThread::TIOThread(TMetrologyDevice& device, TEvents events)
    : FDevice(device), FEvents(std::move(events)) {
    FThread = std::thread([this] { Execute(); });
}

TIOThread::~TIOThread() {
    Terminate();
    Join();
}

void TIOThread::Terminate() {
    {
        std::lock_guard<std::mutex> lock(FPauseLock);
        FTerminated = true;
    }
    FWake.notify_all();
}

void TIOThread::Join() {
    if (FThread.joinable())
        FThread.join();
}

void TIOThread::Execute() {
    UsePreciseTimers();
    while (!FTerminated && Cycle()) {
    }
    FFinished = true;
}

// No yield before a cycle: the thread never waits for the window, and a yield would only hand a
// busy processor to other programs for a time slice on every cycle.
bool TIOThread::Cycle() {
    SUITE_ASSERT(FDevice.ActiveDevice);
    FReadings.Record.fill(0);
    if (!Connect())
        return !FTerminated;
    try {
        Status(ReadingRatiosText);
        Request(
            [&](const TRegisterTarget& target) { FReadings.VoltageRatio = ReadRatio(target, 0); });
        Request(
            [&](const TRegisterTarget& target) { FReadings.CurrentRatio = ReadRatio(target, 1); });
        Status(ReadingUserDataText);
        Request([&](const TRegisterTarget& target) { ReadUserData(target, FReadings); });
        Status(ReadingMeasurementsText);
        Request([&](const TRegisterTarget& target) {
            ReadMeasurements(target, FReadings.Record, MeasurementMirrorRegister);
        });
    } catch (const std::exception& e) {
        if (PortLost(e))
            FDevice.Close();
        Failure(e.what());
        Pause(FailedCyclePause);
        return true;
    }
    FEvents.Data(FReadings);
    Pause(GoodCyclePause);
    return true;
}

// When the first open fails, the thread ends, its error left in the status; a reopen that fails
// is tried again after the pause of a failed cycle.
bool TIOThread::Connect() {
    Status("Проверка соединения...");
    if (FDevice.ActiveDevice->Connected())
        return true;
    Status(ConnectingText);
    // Opening forgets a break-off, and the stop's may have come already.
    if (FTerminated)
        return false;
    try {
        FDevice.Open();
    } catch (const std::exception& e) {
        Failure(e.what());
        if (!FOpened)
            Terminate();
        else
            Pause(FailedCyclePause);
        return false;
    }
    FOpened = true;
    return true;
}

void TIOThread::Request(const std::function<void(const TRegisterTarget&)>& request) {
    // A stop that came before the port was last opened has not broken this exchange off.
    if (FTerminated)
        throw EAbort();
    FDevice.Exchange(NotConnected, request);
}

void TIOThread::Status(const std::string& text) {
    if (!FTerminated)
        FEvents.Status(text);
}

void TIOThread::Failure(const std::string& text) {
    if (!FTerminated && FEvents.Failed)
        FEvents.Failed();
    Status(text);
}

void TIOThread::Pause(int milliseconds) {
    std::unique_lock<std::mutex> lock(FPauseLock);
    FWake.wait_for(lock, std::chrono::milliseconds(milliseconds),
                   [this] { return FTerminated.load(); });
}

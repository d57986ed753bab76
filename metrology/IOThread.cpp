#include "metrology/IOThread.h"

#include <chrono>

namespace {

const char NotConnected[] = "Соединение не установлено";

} // namespace

TIOThread::TIOThread(TMetrologyDevice& device, TMeasurementData& readings, TEvents events)
    : FDevice(device), FReadings(readings), FEvents(std::move(events)) {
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
    while (!FTerminated && Cycle()) {
    }
    FFinished = true;
}

bool TIOThread::Cycle() {
    std::this_thread::yield();
    SUITE_ASSERT(FDevice.ActiveDevice);
    FReadings.Record.fill(0);
    if (!Connect())
        return false;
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
        Status(e.what());
        Pause(FailedCyclePause);
        return true;
    }
    FEvents.Data();
    Pause(GoodCyclePause);
    return true;
}

// False when the device cannot be opened: the thread then ends, its error left in the status.
bool TIOThread::Connect() {
    Status("Проверка соединения...");
    if (FDevice.ActiveDevice->Connected())
        return true;
    Status(ConnectingText);
    try {
        FDevice.Open();
    } catch (const std::exception& e) {
        Status(e.what());
        Terminate();
        return false;
    }
    return true;
}

void TIOThread::Request(const std::function<void(const TRegisterTarget&)>& request) {
    FDevice.Exchange(NotConnected, request);
}

void TIOThread::Status(const std::string& text) {
    if (!FTerminated)
        FEvents.Status(text);
}

void TIOThread::Pause(int milliseconds) {
    std::unique_lock<std::mutex> lock(FPauseLock);
    FWake.wait_for(lock, std::chrono::milliseconds(milliseconds),
                   [this] { return FTerminated.load(); });
}

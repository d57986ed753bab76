#include "metrology/IOThread.h"

#include "Shared/Protocols/Modbus.h"

#include <chrono>
#include <cstring>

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
        Status("Чтение коэффициентов трансформации...");
        ReadBlock(&FReadings.VoltageRatio, 4, 2, 3);
        ReadBlock(&FReadings.CurrentRatio, 6, 2, 3);
        Status("Чтение пользовательских данных...");
        FReadings.UserData[0] = 0;
        ReadBlock(FReadings.UserData.data(), 32, 16, 3);
        Status("Чтение измерений...");
        ReadBlock(FReadings.Record.data(), 200, 46, 4);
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
    Status("Установка соединения...");
    try {
        std::lock_guard<std::mutex> lock(*FDevice.DeviceLock);
        FDevice.ActiveDevice->Open();
    } catch (const std::exception& e) {
        Status(e.what());
        Terminate();
        return false;
    }
    return true;
}

void TIOThread::ReadBlock(void* data, uint16_t start, int count, uint8_t function) {
    std::lock_guard<std::mutex> lock(*FDevice.DeviceLock);
    ModbusReadBlock(*FDevice.ActiveDevice, data, FDevice.DeviceAddress, start, count, function,
                    FDevice.UseASCII);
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

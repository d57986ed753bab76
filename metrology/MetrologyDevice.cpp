/*
 * Serializes use of one serial device with a ticket lock that serves callers in order of arrival;
 * opening and closing the port go through it too.
 */
#include "metrology/MetrologyDevice.h"

void TTurnLock::lock() {
    std::unique_lock<std::mutex> lock(FLock);
    // Both counters start at 0, so the first caller passes without waiting.
    const uint64_t turn = FNext++;
    FTurn.wait(lock, [&] { return FServing == turn; });
}

void TTurnLock::unlock() {
    {
        std::lock_guard<std::mutex> lock(FLock);
        ++FServing;
    }
    // Each waiter expects its own number, so all are woken; a single wake-up could reach the wrong
    // thread and leave the next one asleep.
    FTurn.notify_all();
}

void TMetrologyDevice::Create(const std::string& portName) {
    SUITE_ASSERT(!ActiveDevice);
    ActiveDevice = std::make_unique<TIOSerial>();
    ActiveDevice->SetPortName(portName);
    ActiveDevice->SetBaudRate(57600);
    DeviceLock = std::make_unique<TTurnLock>();
}

void TMetrologyDevice::Destroy() {
    ActiveDevice.reset();
    DeviceLock.reset();
}

void TMetrologyDevice::Open() {
    SUITE_ASSERT(ActiveDevice && DeviceLock);
    std::lock_guard<TTurnLock> lock(*DeviceLock);
    ActiveDevice->Close();
    ActiveDevice->Open();
}

void TMetrologyDevice::Close() {
    SUITE_ASSERT(ActiveDevice && DeviceLock);
    std::lock_guard<TTurnLock> lock(*DeviceLock);
    ActiveDevice->Close();
}

#include "metrology/MetrologyDevice.h"

void TMetrologyDevice::Create(const std::string& portName) {
    SUITE_ASSERT(!ActiveDevice);
    ActiveDevice = std::make_unique<TIOSerial>();
    ActiveDevice->SetPortName(portName);
    ActiveDevice->SetBaudRate(57600);
    DeviceLock = std::make_unique<std::mutex>();
}

void TMetrologyDevice::Destroy() {
    ActiveDevice.reset();
    DeviceLock.reset();
}

void TMetrologyDevice::Open() {
    SUITE_ASSERT(ActiveDevice && DeviceLock);
    std::lock_guard<std::mutex> lock(*DeviceLock);
    ActiveDevice->Close();
    ActiveDevice->Open();
}

void TMetrologyDevice::Close() {
    SUITE_ASSERT(ActiveDevice && DeviceLock);
    std::lock_guard<std::mutex> lock(*DeviceLock);
    ActiveDevice->Close();
}

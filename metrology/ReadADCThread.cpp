#include "metrology/ReadADCThread.h"

#include "Shared/Protocols/Modbus.h"
#include "Shared/Units/SysUtils.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

const char NotConnected[] = "Соединение с устройством не установлено";

[[noreturn]] void RaiseFileError(const char* text, const std::string& fileName, int code) {
    throw Exception(Format("%s \"%s\". %s", text, fileName.c_str(), std::strerror(code)));
}

} // namespace

TReadADCThread::TReadADCThread(TMetrologyDevice& device, int channel, int count,
                               std::string fileName, TEvents events)
    : FDevice(device), FChannel(channel), FCount(count), FFileName(std::move(fileName)),
      FEvents(std::move(events)) {
    FThread = std::thread([this] { Execute(); });
}

TReadADCThread::~TReadADCThread() {
    Terminate();
    Join();
}

void TReadADCThread::Join() {
    if (FThread.joinable())
        FThread.join();
}

void TReadADCThread::Execute() {
    try {
        CaptureMode(static_cast<uint16_t>(0x8000 + FChannel));
        try {
            Capture();
        } catch (...) {
            CloseFile();
            // The capture's own error is the one to report; the device may not answer at all.
            try {
                CaptureMode(static_cast<uint16_t>(FChannel));
            } catch (const std::exception&) {
            }
            throw;
        }
        CloseFile();
        CaptureMode(static_cast<uint16_t>(FChannel));
    } catch (const std::exception& e) {
        FErrorText = e.what();
    }
    FTerminated = true;
    FFinished = true;
    FEvents.Ended();
}

void TReadADCThread::Capture() {
    for (int remaining = FCount; remaining > 0; --remaining) {
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        if (FTerminated)
            return;
        uint8_t sample[2];
        FDevice.Exchange(NotConnected, [&](TIODevice& device) {
            ModbusReadBlock(device, sample, FDevice.DeviceAddress, 99, 1, 4, FDevice.UseASCII);
        });
        uint16_t value = static_cast<uint16_t>(sample[0] << 8 | sample[1]);
        WriteSample(value);
        FEvents.Sample(value);
    }
}

void TReadADCThread::CloseFile() {
    if (FFile >= 0)
        ::close(FFile);
    FFile = -1;
}

void TReadADCThread::CaptureMode(uint16_t value) {
    FDevice.Exchange(NotConnected, [&](TIODevice& device) {
        ModbusDiagnostic(device, FDevice.DeviceAddress, 8, 2, value, FDevice.UseASCII);
    });
}

void TReadADCThread::WriteSample(uint16_t value) {
    if (FFile < 0) {
        FFile = ::open(FFileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (FFile < 0)
            RaiseFileError("Не удается создать файл", FFileName, errno);
    }
    std::string line = std::to_string(value) + "\r\n";
    size_t done = 0;
    while (done < line.size()) {
        ssize_t n = ::write(FFile, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            RaiseFileError("Ошибка записи в файл", FFileName, n < 0 ? errno : EIO);
        done += static_cast<size_t>(n);
    }
}

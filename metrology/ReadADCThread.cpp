/*
 * Runs one capture on its own thread: it switches the capture mode on, reads samples in separate
 * exchanges, stores and reports each, and switches the mode off. The error text and the finished
 * flag are set before the end event, so its receiver can rely on both.
 */
#include "metrology/ReadADCThread.h"

#include <chrono>

namespace {

const char NotConnected[] = "Соединение с устройством не установлено";

} // namespace

TReadADCThread::TReadADCThread(TMetrologyDevice& device, int channel, int count,
                               std::string fileName, TEvents events)
    : FDevice(device), FChannel(channel), FCount(count), FFileName(std::move(fileName)),
      FEvents(std::move(events)) {
    FThread = std::thread([this] { Execute(); });
}

TReadADCThread::~TReadADCThread() {
    // Destroying a std::thread that is still joinable ends the program, so the thread is asked to
    // stop and joined first.
    Terminate();
    Join();
}

void TReadADCThread::Join() {
    if (FThread.joinable())
        FThread.join();
}

void TReadADCThread::Execute() {
    try {
        CaptureMode(true);
        try {
            Capture();
        } catch (...) {
            FFile.Close();
            // The capture's own error is the one to report; the device may not answer at all.
            try {
                CaptureMode(false);
            } catch (const std::exception&) {
            }
            throw;
        }
        FFile.Close();
        // Outside the inner try, so a failure to leave the capture mode after a good capture is
        // reported as the error.
        CaptureMode(false);
    } catch (const std::exception& e) {
        FErrorText = e.what();
    }
    FTerminated = true;
    FFinished = true;
    FEvents.Ended();
}

void TReadADCThread::Capture() {
    for (int remaining = FCount; remaining > 0; --remaining) {
        // The pause comes before the test, so a stop requested during it prevents the next
        // request.
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        if (FTerminated)
            return;
        uint16_t sample = 0;
        FDevice.Exchange(NotConnected,
                         [&](const TRegisterTarget& target) { sample = ReadADCSample(target); });
        // Created only once a sample has arrived, so a capture that fails before that never
        // reaches the file.
        if (!FFile.IsOpen())
            FFile.Create(FFileName);
        FFile.Append(sample);
        FEvents.Sample(sample);
    }
}

void TReadADCThread::CaptureMode(bool on) {
    FDevice.Exchange(NotConnected, [&](const TRegisterTarget& target) {
        SwitchADCCapture(target, FChannel, on);
    });
}

#pragma once

#include "metrology/MetrologyDevice.h"
#include "plugin/ADCCapture.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

// The ADC capture worker: switches the device's capture mode on for one channel, reads the
// samples one request at a time under the device lock (so the polling requests interleave with
// its own), writes each to the output file as a decimal line and switches capture mode off. It
// never opens the device: the polling thread owns the connection. The output file is created,
// replacing any of that name, only once the first sample has been read. It starts when created.
class TReadADCThread {
public:
    // Sample is called on the worker for each sample and must not return before the dialog has
    // handled it (a sent message); Ended once at the very end, without waiting (a posted one).
    struct TEvents {
        std::function<void(uint16_t value)> Sample;
        std::function<void()> Ended;
    };

    TReadADCThread(TMetrologyDevice& device, int channel, int count, std::string fileName,
                   TEvents events);
    // Tells the worker to stop and waits for it.
    ~TReadADCThread();
    TReadADCThread(const TReadADCThread&) = delete;
    TReadADCThread& operator=(const TReadADCThread&) = delete;

    // The capture ends after the current sample.
    void Terminate() { FTerminated = true; }
    bool Finished() const { return FFinished; }
    void Join();
    // The text of the error that ended the capture, empty when none; read it after Finished.
    const std::string& ErrorText() const { return FErrorText; }

private:
    void Execute();
    void Capture();
    void CaptureMode(bool on);

    TMetrologyDevice& FDevice;
    int FChannel;
    int FCount;
    std::string FFileName;
    TEvents FEvents;
    TADCFile FFile;
    std::string FErrorText;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FFinished{false};
    std::thread FThread;
};

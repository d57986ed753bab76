#pragma once

// The ADC capture: its output file and the worker thread that switches the device's capture
// mode on, reads the samples into the file and switches the mode off again. Free of Qt: the
// dialog hands in how it is told of each sample and of the end.

#include "plugin/DeviceRegisters.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>

// The sample file: one unsigned decimal a line, CR LF, no header.
class TADCFile {
public:
    TADCFile() = default;
    ~TADCFile() { Close(); }
    TADCFile(const TADCFile&) = delete;
    TADCFile& operator=(const TADCFile&) = delete;

    // Deletes a file of that name and creates it anew, exclusively; raises "Не удается создать
    // файл \"%s\". %s" when it cannot.
    void Create(const std::string& fileName);
    // Appends one line at once, so that the samples taken stay in the file whatever follows.
    void Append(uint16_t sample);
    void Close();
    bool IsOpen() const { return FHandle >= 0; }

private:
    int FHandle = -1;
};

// "%u" and CR LF.
std::string ADCSampleLine(uint16_t sample);

struct TADCCaptureRequest {
    int Channel = 0; // 0 to 6: Ua, Ub, Uc, Ia, Ib, Ic, Uref
    int Count = 0;   // samples to take, at least 1
};

// The worker. It starts when created and uses the device alone until it ends; the owner must
// not touch the device meanwhile, except for TIODevice::Abort through Abort().
class TADCCapture {
public:
    // Runs one request on the device.
    using TExchange = std::function<void(const std::function<void(const TRegisterTarget&)>&)>;

    // Sample: told synchronously of each sample after it is in the file. End: told once, as the
    // last thing the thread does before Finished turns true.
    // The device is opened first when it is not connected; the file is already created.
    TADCCapture(const TRegisterTarget& target, TADCFile& file, const TADCCaptureRequest& request,
                std::function<void(uint16_t)> onSample, std::function<void()> onEnd);
    // For a device that another thread owns and keeps connected: each request goes through
    // `exchange`, the device is never opened here, and the file of that name is created (see
    // TADCFile::Create) only once the first sample has been read. Abort is not available.
    TADCCapture(TExchange exchange, TADCFile& file, std::string fileName,
                const TADCCaptureRequest& request, std::function<void(uint16_t)> onSample,
                std::function<void()> onEnd);
    // Waits for the thread; the owner stops it first.
    ~TADCCapture();
    TADCCapture(const TADCCapture&) = delete;
    TADCCapture& operator=(const TADCCapture&) = delete;

    // Asks the thread to end after the current sample; the capture mode is still switched off.
    void Terminate() { FTerminated = true; }
    // Breaks off a pending exchange (a device that went silent): it fails at once, and nothing
    // that fails from then on counts as the capture's error. The capture-off request cannot
    // reach the device then; the device stays unusable until its owner closes it.
    void Abort();
    bool Finished() const { return FFinished; }
    bool Aborted() const { return FAborted; }
    // Waits for the thread to return.
    void WaitFor();
    // The text of what ended the capture, empty when nothing failed; valid once Finished.
    const std::string& ErrorText() const { return FErrorText; }

    // Pause before each sample, and how long opening a connecting device may take.
    static constexpr int SamplePauseMs = 3;
    static constexpr int OpenTimeoutMs = 1000;

private:
    void Start();
    void Execute();
    void OpenDevice();
    void SwitchCapture(bool on);
    void TakeSamples();
    void Fail(const char* text);

    TExchange FExchange;
    TIODevice* FDevice = nullptr; // opened and aborted here; null when another thread owns it
    TADCFile& FFile;
    std::string FFileName; // created at the first sample; empty when the file is open already
    TADCCaptureRequest FRequest;
    std::function<void(uint16_t)> FOnSample;
    std::function<void()> FOnEnd;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FAborted{false};
    std::atomic<bool> FFinished{false};
    std::string FErrorText;
    std::thread FThread;
};

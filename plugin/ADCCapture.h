#pragma once

// The ADC capture: its output file and the worker thread that switches the device's capture
// mode on, reads the samples into the file and switches the mode off again. Free of Qt: the
// dialog hands in how it is told of each sample and of the end.

#include "plugin/DeviceRegisters.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// The sample file: one unsigned decimal a line, CR LF, no header. The samples go to a new file
// beside the one named, which takes that one's place only when the capture has at least one
// sample: a capture that fails before its first sample leaves an older file as it was.
class TADCFile {
public:
    TADCFile() = default;
    // Closes the file as Close does, errors dropped.
    ~TADCFile();
    TADCFile(const TADCFile&) = delete;
    TADCFile& operator=(const TADCFile&) = delete;

    // Creates the new file beside the one named, exclusively; raises "Не задано имя файла" for
    // an empty name and "Не удается создать файл \"%s\". %s" with the name when it cannot.
    void Create(const std::string& fileName);
    // Appends one line at once, so that the samples taken stay in the file whatever follows.
    void Append(uint16_t sample);
    // Ends the file: with a sample in it, it replaces the file named (raising "Не удается
    // записать файл \"%s\". %s" when it cannot, the new file then deleted); without one it is
    // deleted. Nothing happens when no file is open.
    void Close();
    bool IsOpen() const { return FHandle >= 0; }
    int Samples() const { return FSamples; }

private:
    void Discard();

    int FHandle = -1;
    std::string FFileName; // the file to replace
    std::string FNewName;  // the file written
    int FSamples = 0;
};

// Closes the file of a capture that has ended (TADCFile::Close); what that raises goes to
// `errorText`, after the capture's own error when there is one.
void CloseFile(TADCFile& file, std::string& errorText);

// The samples on their way from the capture worker to its window, which shows them when it
// finds the time: the worker never waits for the window.
class TADCSamples {
public:
    void Add(uint16_t sample) {
        std::lock_guard<std::mutex> lock(FLock);
        FSamples.push_back(sample);
    }
    // What has come since the last call.
    std::vector<uint16_t> Take() {
        std::lock_guard<std::mutex> lock(FLock);
        return std::exchange(FSamples, {});
    }

private:
    std::mutex FLock;
    std::vector<uint16_t> FSamples;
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

    // Sample: told of each sample after it is in the file, on the worker's thread; the worker
    // goes on when it returns. End: told once, as the last thing the thread does before
    // Finished turns true. The file is already created; the owner closes it.
    // The device is opened first when it is not connected.
    TADCCapture(const TRegisterTarget& target, TADCFile& file, const TADCCaptureRequest& request,
                std::function<void(uint16_t)> onSample, std::function<void()> onEnd);
    // For a device that another thread owns and keeps connected: each request goes through
    // `exchange`, the device is never opened here, and Abort calls `breakOff`, which must make
    // a pending exchange fail at once.
    TADCCapture(TExchange exchange, std::function<void()> breakOff, TADCFile& file,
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

    // Pause before each sample, from the end of the exchange before it, and how long opening a
    // connecting device may take.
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
    std::function<void()> FBreakOff;
    TIODevice* FDevice = nullptr; // opened here; null when another thread owns it
    TADCFile& FFile;
    TADCCaptureRequest FRequest;
    std::function<void(uint16_t)> FOnSample;
    std::function<void()> FOnEnd;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FAborted{false};
    std::atomic<bool> FFinished{false};
    std::string FErrorText;
    std::thread FThread;
};

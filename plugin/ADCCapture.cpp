#include "plugin/ADCCapture.h"

#include "Shared/Units/SysUtils.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

void TADCFile::Create(const std::string& fileName) {
    Close();
    ::unlink(fileName.c_str());
    FHandle = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (FHandle < 0)
        throw Exception(
            Format("Не удается создать файл \"%s\". %s", fileName.c_str(), std::strerror(errno)));
}

void TADCFile::Append(uint16_t sample) {
    std::string line = ADCSampleLine(sample);
    size_t done = 0;
    while (done < line.size()) {
        ssize_t n = ::write(FHandle, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            RaiseLastOSError();
        done += static_cast<size_t>(n);
    }
}

void TADCFile::Close() {
    if (FHandle >= 0) {
        ::close(FHandle);
        FHandle = -1;
    }
}

std::string ADCSampleLine(uint16_t sample) {
    return Format("%u\r\n", static_cast<unsigned>(sample));
}

TADCCapture::TADCCapture(const TRegisterTarget& target, TADCFile& file,
                         const TADCCaptureRequest& request, std::function<void(uint16_t)> onSample,
                         std::function<void()> onEnd)
    : FTarget(target), FFile(file), FRequest(request), FOnSample(std::move(onSample)),
      FOnEnd(std::move(onEnd)) {
    SUITE_ASSERT(request.Channel >= 0 && request.Channel < ADCChannels && request.Count > 0);
    FThread = std::thread([this] { Execute(); });
}

TADCCapture::~TADCCapture() {
    WaitFor();
}

void TADCCapture::WaitFor() {
    if (FThread.joinable())
        FThread.join();
}

void TADCCapture::Abort() {
    FAborted = true;
    FTarget.Device.Abort();
}

void TADCCapture::Fail(const char* text) {
    // The first failure is what ended the capture; those of a broken-off exchange are the stop's.
    if (FErrorText.empty() && !FAborted)
        FErrorText = text;
}

void TADCCapture::Execute() {
    try {
        OpenDevice();
        SwitchADCCapture(FTarget, FRequest.Channel, true);
        try {
            TakeSamples();
        } catch (const std::exception& e) {
            Fail(e.what());
        }
        SwitchADCCapture(FTarget, FRequest.Channel, false);
    } catch (const std::exception& e) {
        Fail(e.what());
    }
    FTerminated = true;
    if (FOnEnd)
        FOnEnd();
    FFinished = true;
}

// A serial line opens at once; a TCP device connects over several calls.
void TADCCapture::OpenDevice() {
    if (FTarget.Device.Connected())
        return;
    using namespace std::chrono;
    steady_clock::time_point start = steady_clock::now();
    FTarget.Device.Open();
    while (!FTarget.Device.Connected() && !FTerminated &&
           steady_clock::now() - start < milliseconds(OpenTimeoutMs)) {
        std::this_thread::sleep_for(milliseconds(10));
        FTarget.Device.Open();
    }
}

void TADCCapture::TakeSamples() {
    for (int left = FRequest.Count; left > 0; --left) {
        std::this_thread::sleep_for(std::chrono::milliseconds(SamplePauseMs));
        if (FTerminated)
            return;
        uint16_t sample = ReadADCSample(FTarget);
        FFile.Append(sample);
        if (FOnSample)
            FOnSample(sample);
    }
}

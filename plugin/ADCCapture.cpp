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
    : FExchange([target](const std::function<void(const TRegisterTarget&)>& run) { run(target); }),
      FDevice(&target.Device), FFile(file), FRequest(request), FOnSample(std::move(onSample)),
      FOnEnd(std::move(onEnd)) {
    Start();
}

TADCCapture::TADCCapture(TExchange exchange, TADCFile& file, std::string fileName,
                         const TADCCaptureRequest& request, std::function<void(uint16_t)> onSample,
                         std::function<void()> onEnd)
    : FExchange(std::move(exchange)), FFile(file), FFileName(std::move(fileName)),
      FRequest(request), FOnSample(std::move(onSample)), FOnEnd(std::move(onEnd)) {
    SUITE_ASSERT(!FFileName.empty());
    Start();
}

void TADCCapture::Start() {
    SUITE_ASSERT(FRequest.Channel >= 0 && FRequest.Channel < ADCChannels && FRequest.Count > 0);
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
    SUITE_ASSERT(FDevice);
    FAborted = true;
    FDevice->Abort();
}

void TADCCapture::Fail(const char* text) {
    // The first failure is what ended the capture; those of a broken-off exchange are the stop's.
    if (FErrorText.empty() && !FAborted)
        FErrorText = text;
}

void TADCCapture::Execute() {
    try {
        if (FDevice)
            OpenDevice();
        SwitchCapture(true);
        try {
            TakeSamples();
        } catch (const std::exception& e) {
            Fail(e.what());
        }
        SwitchCapture(false);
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
    if (FDevice->Connected())
        return;
    using namespace std::chrono;
    steady_clock::time_point start = steady_clock::now();
    FDevice->Open();
    while (!FDevice->Connected() && !FTerminated &&
           steady_clock::now() - start < milliseconds(OpenTimeoutMs)) {
        std::this_thread::sleep_for(milliseconds(10));
        FDevice->Open();
    }
}

void TADCCapture::SwitchCapture(bool on) {
    FExchange(
        [&](const TRegisterTarget& target) { SwitchADCCapture(target, FRequest.Channel, on); });
}

void TADCCapture::TakeSamples() {
    for (int left = FRequest.Count; left > 0; --left) {
        std::this_thread::sleep_for(std::chrono::milliseconds(SamplePauseMs));
        if (FTerminated)
            return;
        uint16_t sample = 0;
        FExchange([&](const TRegisterTarget& target) { sample = ReadADCSample(target); });
        if (!FFileName.empty() && !FFile.IsOpen())
            FFile.Create(FFileName);
        FFile.Append(sample);
        if (FOnSample)
            FOnSample(sample);
    }
}

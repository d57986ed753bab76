/*
 * Takes a run of ADC samples on a worker thread and keeps them in a text file that replaces the
 * old one only at the end. The owner creates the file, then the worker, whose thread goes through
 * Execute: open the device if it was handed one, capture mode on, then an exchange, a line and a
 * callback per sample, capture mode off. The file object is held by reference, so it must outlive
 * the worker.
 */
#include "plugin/ADCCapture.h"

#include "Shared/Units/SysUtils.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void RaiseFileError(const char* text, const std::string& fileName, int code) {
    throw Exception(Format("%s \"%s\". %s", text, fileName.c_str(), std::strerror(code)));
}

// A name for the new file in the folder of `fileName`: hidden, and unlike any other.
std::string NewFileName(const std::string& fileName, unsigned attempt) {
    // The new file sits in the target's own folder, so that the final rename does not cross file
    // systems. For /tmp/a.txt in process 1234 the first name is /tmp/.a.txt.1234-0-0.part.
    size_t slash = fileName.rfind('/');
    std::string folder = slash == std::string::npos ? "" : fileName.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    static std::atomic<unsigned> counter{0};
    return Format("%s.%s.%ld-%u-%u.part", folder.c_str(), name.c_str(),
                  static_cast<long>(::getpid()), counter++, attempt);
}

} // namespace

TADCFile::~TADCFile() {
    try {
        Close();
    } catch (const std::exception&) {
    }
}

void TADCFile::Create(const std::string& fileName) {
    Close();
    if (fileName.empty())
        throw Exception("Не задано имя файла");
    struct stat target;
    // Renaming a file over a directory would fail only in Close, after the whole capture, so a
    // directory is refused here.
    if (::stat(fileName.c_str(), &target) == 0 && S_ISDIR(target.st_mode))
        RaiseFileError("Не удается создать файл", fileName, EISDIR);
    for (unsigned attempt = 0; FHandle < 0; ++attempt) {
        FNewName = NewFileName(fileName, attempt);
        FHandle = ::open(FNewName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        // Only a name already taken is tried again, with a new one, up to attempt 100; other
        // errors raise at once. FHandle then stays negative, so a later Close does nothing.
        if (FHandle < 0 && (errno != EEXIST || attempt >= 100))
            RaiseFileError("Не удается создать файл", fileName, errno);
    }
    FFileName = fileName;
    FSamples = 0;
}

void TADCFile::Append(uint16_t sample) {
    std::string line = ADCSampleLine(sample);
    size_t done = 0;
    while (done < line.size()) {
        // write may take only part of the line, so the rest goes out in further rounds. A line
        // that fails is not counted; if it was the first, Close deletes the file.
        ssize_t n = ::write(FHandle, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            RaiseLastOSError();
        done += static_cast<size_t>(n);
    }
    ++FSamples;
}

void TADCFile::Close() {
    if (FHandle < 0)
        return;
    int closed = ::close(FHandle);
    int code = errno;
    // Cleared before anything below can raise, so that a second Close, such as the destructor's,
    // finds no open file.
    FHandle = -1;
    if (FSamples == 0) {
        Discard();
        return;
    }
    if (closed != 0 || ::rename(FNewName.c_str(), FFileName.c_str()) != 0) {
        code = closed != 0 ? code : errno;
        Discard();
        RaiseFileError("Не удается записать файл", FFileName, code);
    }
}

void TADCFile::Discard() {
    ::unlink(FNewName.c_str());
}

void CloseFile(TADCFile& file, std::string& errorText) {
    try {
        file.Close();
    } catch (const std::exception& e) {
        errorText += (errorText.empty() ? "" : "\n") + std::string(e.what());
    }
}

std::string ADCSampleLine(uint16_t sample) {
    return Format("%u\r\n", static_cast<unsigned>(sample));
}

TADCCapture::TADCCapture(const TRegisterTarget& target, TADCFile& file,
                         const TADCCaptureRequest& request, std::function<void(uint16_t)> onSample,
                         std::function<void()> onEnd)
    : FExchange([target](const std::function<void(const TRegisterTarget&)>& run) { run(target); }),
      FBreakOff([device = &target.Device] { device->Abort(); }), FDevice(&target.Device),
      FFile(file), FRequest(request), FOnSample(std::move(onSample)), FOnEnd(std::move(onEnd)) {
    Start();
}

TADCCapture::TADCCapture(TExchange exchange, std::function<void()> breakOff, TADCFile& file,
                         const TADCCaptureRequest& request, std::function<void(uint16_t)> onSample,
                         std::function<void()> onEnd)
    : FExchange(std::move(exchange)), FBreakOff(std::move(breakOff)), FFile(file),
      FRequest(request), FOnSample(std::move(onSample)), FOnEnd(std::move(onEnd)) {
    Start();
}

// Called from the constructor bodies, when every member is already initialised, because the thread
// uses them at once.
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
    // Set before the exchange is broken off, so that Fail, called by the worker for that exchange,
    // already finds the flag and records nothing.
    FAborted = true;
    FBreakOff();
}

void TADCCapture::Fail(const char* text) {
    // The first failure is what ended the capture; those of a broken-off exchange are the stop's.
    if (FErrorText.empty() && !FAborted)
        FErrorText = text;
}

void TADCCapture::Execute() {
    UsePreciseTimers();
    try {
        if (FDevice)
            OpenDevice();
        SwitchCapture(true);
        // The inner try lets a failed sampling still go on to the capture-off request. When
        // switching on fails, that request is skipped.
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
    // Set last: an owner that sees Finished may read FErrorText without a lock, as the worker no
    // longer writes it.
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

// The pause runs from the end of the previous exchange, so that what the worker does with a
// sample counts towards it.
void TADCCapture::TakeSamples() {
    using namespace std::chrono;
    steady_clock::time_point due = steady_clock::now() + milliseconds(SamplePauseMs);
    for (int left = FRequest.Count; left > 0; --left) {
        std::this_thread::sleep_until(due);
        if (FTerminated)
            return;
        uint16_t sample = 0;
        FExchange([&](const TRegisterTarget& target) { sample = ReadADCSample(target); });
        // With an exchange ending at 10 ms the next is due at 13: if the file and the callback
        // take 2 ms, 1 ms is left to sleep; if they take 5 ms, none.
        due = steady_clock::now() + milliseconds(SamplePauseMs);
        FFile.Append(sample);
        if (FOnSample)
            FOnSample(sample);
    }
}

#include "io/IODevice.h"

#include "Shared/Units/StrRoutines.h"
#include "Shared/Units/TextLocale.h"
#include "Shared/Units/UserFolders.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <unistd.h>

static const char TrafficLogName[] = "io_debug.txt";
static const char OlderTrafficLogName[] = "io_debug.1.txt";
// Received bytes gathered into one " in:" line at most.
static const size_t InputLineBytes = 1024;

static bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool LineLost(const std::exception& Error) {
    return dynamic_cast<const EIODeviceException*>(&Error) || dynamic_cast<const EOSError*>(&Error);
}

TIODevice::TIODevice() : FWake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    StartTrafficLog();
}

TIODevice::~TIODevice() {
    if (FConnected)
        TIODevice::Close();
    EndInputLine();
    if (FTrafficLog >= 0)
        ::close(FTrafficLog);
    if (FWake >= 0)
        ::close(FWake);
}

void TIODevice::Abort() {
    FAborted = true;
    FConnected = false;
    if (FWake >= 0) {
        uint64_t one = 1;
        (void)!::write(FWake, &one, sizeof one); // only fails when the counter is already set
    }
}

// The flag goes first: an Abort that lands before the counter is drained still leaves the
// flag set, which SetConnected and every wait check.
void TIODevice::Rearm() {
    FAborted = false;
    if (FWake >= 0) {
        uint64_t count;
        (void)!::read(FWake, &count, sizeof count);
    }
}

void TIODevice::SetConnected() {
    FConnected = true;
    if (FAborted) {
        FConnected = false;
        RaiseNotConnected();
    }
}

void TIODevice::RaiseNotConnected() const {
    throw EIODeviceException("Соединение не установлено");
}

// What OpenTrafficLog returns when the file cannot be created where it was asked for.
static const int NoLogHere = -2;

// The lock on the file stands for the exclusive open: while one device holds the log, any other
// device finds it locked and goes without. Deleting and creating the file anew happens only
// under that lock; where the file cannot be deleted, it is emptied instead.
static int OpenTrafficLog(const std::string& path) {
    int held = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (held < 0)
        return NoLogHere;
    if (::flock(held, LOCK_EX | LOCK_NB) != 0) {
        ::close(held);
        return -1;
    }
    if (::unlink(path.c_str()) != 0)
        return ::ftruncate(held, 0) == 0 ? held : (::close(held), -1);
    int fresh = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fresh >= 0 && ::flock(fresh, LOCK_EX | LOCK_NB) != 0) {
        ::close(fresh);
        fresh = -1;
    }
    ::close(held);
    return fresh;
}

// The log goes to the current folder where the user started the program on purpose. An
// installed program started in the home folder (from the desktop menu) or in its own folder, or
// any program in a folder it cannot write (a service's home, "/"), logs in the user's state
// folder instead.
static int OpenTrafficLogWhereWritable(std::string& path) {
    path = TrafficLogName;
    int log = CurrentFolderTakesUserFiles(ExecutableFolder()) ? OpenTrafficLog(path) : NoLogHere;
    if (log != NoLogHere)
        return log;
    try {
        std::string folder = UserStateFolder() + "/tavr";
        ForceFolders(folder);
        path = folder + "/" + TrafficLogName;
        return OpenTrafficLog(path);
    } catch (const EOSError&) {
        return -1;
    }
}

static bool WriteFirstLine(int fd, int64_t& size) {
    std::string first = "Created on " + DateTimeToStr(Now()) + "\r\n";
    size = static_cast<int64_t>(first.size());
    return WriteAll(fd, first);
}

void TIODevice::StartTrafficLog() {
    FTrafficLog = OpenTrafficLogWhereWritable(FLogPath);
    if (FTrafficLog >= 0 && !WriteFirstLine(FTrafficLog, FLogSize)) {
        ::close(FTrafficLog);
        FTrafficLog = -1;
    }
}

// The new file is made and locked under a name of its own before the full one is renamed, so
// that the log's name never stands for an unlocked file that another device could take. Where
// the rename cannot be done, the full file is emptied instead: the log stays bounded either way.
void TIODevice::RotateTrafficLog() {
    const size_t slash = FLogPath.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : FLogPath.substr(0, slash + 1);
    const std::string older = folder + OlderTrafficLogName;
    const std::string fresh = FLogPath + ".new";
    ::unlink(fresh.c_str());
    int next = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (next >= 0 && ::flock(next, LOCK_EX | LOCK_NB) == 0 &&
        ::rename(FLogPath.c_str(), older.c_str()) == 0) {
        if (::rename(fresh.c_str(), FLogPath.c_str()) == 0) {
            ::close(FTrafficLog);
            FTrafficLog = next;
        } else {
            ::rename(older.c_str(), FLogPath.c_str()); // keep the one file that is held
            ::close(next);
            ::unlink(fresh.c_str());
            (void)!::ftruncate(FTrafficLog, 0);
        }
    } else {
        if (next >= 0) {
            ::close(next);
            ::unlink(fresh.c_str());
        }
        (void)!::ftruncate(FTrafficLog, 0);
    }
    // The descriptor was opened without O_APPEND: after emptying, writing goes on at the start.
    ::lseek(FTrafficLog, 0, SEEK_SET);
    WriteFirstLine(FTrafficLog, FLogSize);
}

void TIODevice::WriteLogLine(const char* Direction, const TDateTimeParts& Time, const void* Buffer,
                             int Count) {
    FLogBytes.assign(static_cast<const char*>(Buffer), Count > 0 ? static_cast<size_t>(Count) : 0);
    FLogLine = Format("%s.%.3d %s: %s\r\n", TimeToStr(Time).c_str(), Time.Millisecond, Direction,
                      HexDump(FLogBytes).c_str());
    FLogSize += static_cast<int64_t>(FLogLine.size());
    WriteAll(FTrafficLog, FLogLine); // a failing log never stops the device
    if (FLogSize > FLogRotation)
        RotateTrafficLog();
}

void TIODevice::EndInputLine() {
    if (FPendingInput.empty())
        return;
    if (FTrafficLog >= 0)
        WriteLogLine(" in", FPendingTime, FPendingInput.data(),
                     static_cast<int>(FPendingInput.size()));
    FPendingInput.clear();
}

int TIODevice::Read(void* Buffer, int Count) {
    if (FTrafficLog < 0 || Count <= 0)
        return 0;
    const char* bytes = static_cast<const char*>(Buffer);
    while (Count > 0) {
        if (FPendingInput.empty())
            FPendingTime = Now();
        size_t take = std::min(static_cast<size_t>(Count), InputLineBytes - FPendingInput.size());
        FPendingInput.append(bytes, take);
        bytes += take;
        Count -= static_cast<int>(take);
        if (FPendingInput.size() == InputLineBytes)
            EndInputLine();
    }
    return 0;
}

int TIODevice::Write(const void* Buffer, int Count) {
    EndInputLine();
    if (FTrafficLog >= 0)
        WriteLogLine("out", Now(), Buffer, Count);
    return 0;
}

int64_t TIODevice::Seek(int64_t, int) {
    return 0;
}

void TIODevice::RaiseLastError() {
    int code = errno;
    FLastError = static_cast<uint32_t>(code);
    RaiseOSError(code);
}

void TIODevice::Close() {
    EndInputLine();
    FEchoSeen = false;
    FConnected = false;
    Rearm();
}

bool TIODevice::WaitForInput(int Milliseconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Milliseconds);
    for (;;) {
        if (FAborted)
            RaiseNotConnected();
        if (!FConnected || InputCount() > 0)
            return true;
        if (std::chrono::steady_clock::now() >= deadline) {
            EndInputLine();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

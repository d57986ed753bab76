/*
 * Keeps a measurement table on disk through POSIX calls: construction opens and locks the file and
 * learns how many records it holds, and each append writes at the end and advances the count. The
 * count comes from a scan for line ends, or from the caller's snapshot when name, device, inode,
 * size and time all still match. That snapshot is refreshed after a scan, a creation and an
 * append, so it outlives the log object and can spare the next one the scan. Text is built in
 * UTF-8 and converted just before it is written.
 */
#include "metrology/MeasurementLog.h"

#include "Shared/Units/StrRoutines.h"
#include "Shared/Units/SysUtils.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void RaiseFileError(const char* text, const std::string& fileName, int code) {
    throw Exception(Format("%s \"%s\". %s", text, fileName.c_str(), std::strerror(code)));
}

// The text without its last character.
std::string WithoutLastCharacter(std::string text) {
    // UTF-8 continuation bytes (10xxxxxx) go first, then the byte that leads them: a final "я" (D1
    // 8F) loses 8F here and D1 below, a final ":" only the one byte below.
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80)
        text.pop_back();
    if (!text.empty())
        text.pop_back();
    return text;
}

// True when some descriptor, in any process, has the file open for writing. The kernel refuses
// a read lease exactly then; where leases are not available (a file of another owner, some file
// systems) nothing is known and the answer is false.
bool OpenForWritingElsewhere(const std::string& fileName) {
    int probe = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (probe < 0)
        return false;
    bool writing = false;
    // A read lease needs a descriptor opened read-only, hence the separate probe. It is given back
    // at once, and errno is read before close can change it.
    if (::fcntl(probe, F_SETLEASE, F_RDLCK) == 0)
        ::fcntl(probe, F_SETLEASE, F_UNLCK);
    else
        writing = errno == EAGAIN;
    ::close(probe);
    return writing;
}

} // namespace

TMeasurementLog::TMeasurementLog(const std::string& fileName,
                                 const std::vector<std::string>& captions,
                                 TMeasurementLogSeen* seen)
    : FFileName(fileName), FCaptions(captions), FSeen(seen) {
    Open();
    // The destructor does not run when a constructor throws, so the handle, and the lock with it,
    // is released here.
    try {
        ReadCount();
    } catch (...) {
        ::close(FHandle);
        throw;
    }
}

TMeasurementLog::~TMeasurementLog() {
    ::close(FHandle);
}

void TMeasurementLog::Open() {
    const char* error = "Не удается открыть файл";
    // Asked before this object opens the file itself: its own writable descriptor would make the
    // kernel refuse the lease.
    if (OpenForWritingElsewhere(FFileName))
        RaiseFileError(error, FFileName, EBUSY);
    FHandle = ::open(FFileName.c_str(), O_RDWR | O_CLOEXEC);
    if (FHandle < 0 && errno == ENOENT) {
        error = "Не удается создать файл";
        // O_EXCL makes this fail if the file has appeared since the first attempt, instead of
        // taking over what another process just created.
        FHandle = ::open(FFileName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    }
    if (FHandle < 0)
        RaiseFileError(error, FFileName, errno);
    // Another instance of this program writing the same log waits its turn this way.
    if (::flock(FHandle, LOCK_EX | LOCK_NB) != 0) {
        // Saved before close, which may overwrite errno. A held lock is reported as EBUSY, the
        // same code as for a file open for writing elsewhere.
        int code = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(FHandle);
        RaiseFileError(error, FFileName, code);
    }
}

bool TMeasurementLog::LookAtFile(TMeasurementLogSeen& now) const {
    struct stat info;
    if (::fstat(FHandle, &info) != 0)
        return false;
    now.FileName = FFileName;
    now.Device = info.st_dev;
    now.Inode = info.st_ino;
    now.Size = info.st_size;
    now.ModifiedNs = int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return true;
}

// Kept after every count and write, so that only a change from elsewhere makes the next save
// count again.
void TMeasurementLog::Remember() {
    if (!FSeen)
        return;
    TMeasurementLogSeen now;
    // Without a known state the snapshot is cleared; its Size of -1 then makes the next ReadCount
    // scan the file.
    if (!LookAtFile(now)) {
        *FSeen = TMeasurementLogSeen();
        return;
    }
    now.Count = FCount;
    now.OpenLine = FOpenLine;
    *FSeen = now;
}

void TMeasurementLog::ReadCount() {
    TMeasurementLogSeen now;
    // Size > 0 rules out the empty snapshot (-1) and also an empty file, which has to reach Create
    // to get its header.
    if (FSeen && FSeen->Size > 0 && LookAtFile(now) && now.FileName == FSeen->FileName &&
        now.Device == FSeen->Device && now.Inode == FSeen->Inode && now.Size == FSeen->Size &&
        now.ModifiedNs == FSeen->ModifiedNs) {
        FCount = FSeen->Count;
        FOpenLine = FSeen->OpenLine;
        return;
    }
    int lineEnds = 0;
    char last = '\n';
    bool empty = true;
    char buffer[65536];
    for (off_t at = 0;;) {
        // The offset is passed explicitly, so an interrupted read is simply repeated at the same
        // place.
        ssize_t n = ::pread(FHandle, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            RaiseFileError("Ошибка чтения файла", FFileName, errno);
        if (n == 0)
            break;
        for (ssize_t i = 0; i < n; ++i)
            lineEnds += buffer[i] == '\n';
        last = buffer[n - 1];
        empty = false;
        at += n;
    }
    if (empty) {
        Create();
        return;
    }
    FOpenLine = last != '\n';
    // The header's line end is not a record: three line ends with nothing after them give 2, two
    // line ends and an open line also give 2, and a lone header without its line end gives 0.
    FCount = lineEnds - 1 + (FOpenLine ? 1 : 0);
    Remember();
}

void TMeasurementLog::Create() {
    std::string header = "Дата и время";
    for (const std::string& caption : FCaptions)
        header += "\t" + WithoutLastCharacter(caption);
    WriteText(header + "\r\n");
    FCount = 0;
    Remember();
}

void TMeasurementLog::Append(const TDateTimeParts& when, const std::vector<std::string>& values) {
    std::string line = FOpenLine ? "\r\n" : "";
    line += FormatDateTime(FormatSettings().ShortDateFormat, when) + " " + TimeToStr(when);
    for (const std::string& value : values)
        line += "\t" + value;
    WriteText(line + "\r\n");
    FOpenLine = false;
    // One more, even when an open line was just closed: ReadCount had already counted that one. A
    // failed write throws before this, leaving count and snapshot as they were.
    ++FCount;
    Remember();
}

void TMeasurementLog::WriteText(const std::string& utf8) {
    std::string bytes = Utf8ToAnsi(utf8);
    if (::lseek(FHandle, 0, SEEK_END) < 0)
        RaiseFileError("Ошибка записи в файл", FFileName, errno);
    size_t done = 0;
    // write may take only part of the bytes, so the loop goes on from where it stopped. A result
    // of 0 sets no errno and is reported as EIO.
    while (done < bytes.size()) {
        ssize_t n = ::write(FHandle, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            RaiseFileError("Ошибка записи в файл", FFileName, n < 0 ? errno : EIO);
        done += static_cast<size_t>(n);
    }
}

std::string MeasurementLogQuestion(int count, const std::string& fileName) {
    // The forms suit counts such as 5, 1 and 2, in this order.
    std::string text = FormatPlural(count, "%d измерений", "%d измерение", "%d измерения");
    return text + " записано в файле " + fileName + ". Записать текущее измерение?";
}

#include "io/IOSerial.h"

#include "io/PortList.h"
#include "io/PortRights.h"
#include "io/SerialSpeed.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

using TClock = std::chrono::steady_clock;

static const uint32_t NoTimeout = 0xFFFFFFFF; // MAXDWORD in the time-out record

static bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

std::string SerialDevicePath(const std::string& PortName) {
    if (!PortName.empty() && PortName[0] == '/')
        return PortName;
    int n = ComNumber(PortName);
    // Port names ignore letter case: com3 finds the folder's entry COM3.
    std::string mapped = n ? ComLinkPath(PortFolder(), n) : PortFolder() + "/" + PortName;
    if (!PortName.empty() && Exists(mapped))
        return mapped;
    if (n)
        return ComDevicePath("/dev", n);
    return "/dev/" + PortName;
}

std::string SerialPortCaption(const std::string& PortName) {
    if (!PortName.empty() && PortName[0] == '/')
        return PortName;
    return PortName + " (" + SerialDevicePath(PortName) + ")";
}

// The device a path stands for, links followed; the path itself when it cannot be resolved.
static std::string RealDevice(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

bool IsRealSerialDevice(const std::string& DevicePath, const std::string& TtyClassFolder) {
    const std::string device = RealDevice(DevicePath);
    const std::string name = device.substr(device.rfind('/') + 1);
    return !name.empty() && Exists(TtyClassFolder + "/" + name + "/device");
}

std::string DeviceHolders(const std::string& DevicePath, const std::string& ProcFolder) {
    const std::string device = RealDevice(DevicePath);
    std::vector<std::pair<long, std::string>> holders;
    DIR* processes = ::opendir(ProcFolder.c_str());
    if (!processes)
        return "";
    const long self = static_cast<long>(::getpid());
    while (dirent* process = ::readdir(processes)) {
        char* end = nullptr;
        const long pid = std::strtol(process->d_name, &end, 10);
        if (end == process->d_name || *end || pid == self)
            continue;
        const std::string folder = ProcFolder + "/" + process->d_name;
        DIR* fds = ::opendir((folder + "/fd").c_str()); // other users' stay unseen
        if (!fds)
            continue;
        bool holds = false;
        while (dirent* fd = ::readdir(fds)) {
            char target[PATH_MAX];
            ssize_t n = ::readlink((folder + "/fd/" + fd->d_name).c_str(), target, sizeof target);
            if (n > 0 && std::string(target, static_cast<size_t>(n)) == device) {
                holds = true;
                break;
            }
        }
        ::closedir(fds);
        if (!holds)
            continue;
        std::ifstream comm(folder + "/comm");
        std::string name;
        std::getline(comm, name);
        holders.emplace_back(pid, name);
    }
    ::closedir(processes);
    std::sort(holders.begin(), holders.end());
    std::string text;
    for (const auto& [pid, name] : holders)
        text += (text.empty() ? "" : ", ") + name + " (PID " + std::to_string(pid) + ")";
    return text;
}

std::string BusyPortText(const std::string& PortName, const std::string& DevicePath) {
    const std::string holders = DeviceHolders(DevicePath);
    return "Порт " + SerialPortCaption(PortName) + " занят другой программой" +
           (holders.empty() ? "" : ": " + holders);
}

static speed_t SpeedCode(uint32_t baud) {
    static const struct {
        uint32_t Baud;
        speed_t Code;
    } Speeds[] = {
        {50, B50},           {75, B75},           {110, B110},         {134, B134},
        {150, B150},         {200, B200},         {300, B300},         {600, B600},
        {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
        {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
        {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
        {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
        {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
        {3500000, B3500000}, {4000000, B4000000},
    };
    for (const auto& s : Speeds)
        if (s.Baud == baud)
            return s.Code;
    return B0;
}

bool SerialFrameFlags(uint8_t ByteSize, uint8_t Parity, uint8_t StopBits, unsigned& Flags) {
    static const tcflag_t Sizes[] = {CS5, CS6, CS7, CS8};
    static const tcflag_t Parities[] = {0, PARENB | PARODD, PARENB, PARENB | CMSPAR | PARODD,
                                        PARENB | CMSPAR};
    if (ByteSize < 5 || ByteSize > 8 || Parity > 4 || StopBits > 2)
        return false;
    Flags = Sizes[ByteSize - 5] | Parities[Parity] | (StopBits ? CSTOPB : 0);
    return true;
}

TIOSerial::TIOSerial() = default;

TIOSerial::~TIOSerial() {
    Close();
}

void TIOSerial::Open() {
    if (Aborted())
        RaiseNotConnected();
    ReleaseHandle(); // a handle left by an earlier failed Open would hold the port's lock
    // O_NONBLOCK: the open must not wait for carrier, and reads and writes wait only by poll.
    const std::string path = SerialDevicePath(FPortName);
    FHandle = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (FHandle < 0 && errno == EACCES) {
        FLastError = EACCES;
        throw EOSError(EACCES, PermissionHint(path));
    }
    if (FHandle < 0 && errno == EBUSY) // another program holds it in the exclusive mode
        RaiseBusy(path);
    if (FHandle < 0)
        RaiseLastError();
    // The lock holds the port against the suite's programs and dies with its holder, also a
    // killed one; the exclusive mode holds it against the others.
    if (::flock(FHandle, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            RaiseBusy(path);
        RaiseLastError();
    }
    if (IsRealPort(path)) {
        if (PortIoctl(FHandle, TIOCEXCL) != 0)
            RaiseLastError();
        FExclusive = true;
    }
    ApplyLineSettings();
    ApplyTimeouts();
    if (FRS485 && !FRS485Mode.Enable(FHandle)) {
        FLastError = static_cast<uint32_t>(errno);
        throw ERS485UnsupportedException(RS485UnsupportedText(SerialPortCaption(FPortName)));
    }
    if (::tcflush(FHandle, TCIOFLUSH) != 0)
        RaiseLastError();
    SetConnected();
}

// Raw mode, field by field: cfmakeraw would set VMIN 1 and make reads wait.
void TIOSerial::ApplyLineSettings() {
    termios tio;
    if (::tcgetattr(FHandle, &tio) != 0)
        RaiseLastError();
    speed_t speed = SpeedCode(FBaudRate);
    unsigned frame = 0;
    if (FBaudRate == 0 || !SerialFrameFlags(FByteSize, FParity, FStopBits, frame)) {
        errno = EINVAL;
        RaiseLastError();
    }
    // No break, parity or CR/LF processing on input, no software flow control.
    tio.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                     IXANY | INPCK | IUCLC | IMAXBEL);
    tio.c_oflag &= ~OPOST;                                    // bytes go out as given
    tio.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN); // no echo, lines or signals
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS); // no RTS/CTS
    tio.c_cflag |= frame | CREAD | CLOCAL; // receiver on, modem lines ignored
    tio.c_cc[VMIN] = 0;                    // reads return at once; waiting is done by poll
    tio.c_cc[VTIME] = 0;
    // A rate outside the table is set afterwards by number; the table's own go the standard way.
    speed_t tableSpeed = speed == B0 ? B38400 : speed;
    if (::cfsetispeed(&tio, tableSpeed) != 0 || ::cfsetospeed(&tio, tableSpeed) != 0 ||
        ::tcsetattr(FHandle, TCSANOW, &tio) != 0)
        RaiseLastError();
    if (speed == B0 && !SetLineSpeed(FHandle, FBaudRate))
        RaiseLastError();
}

// The time-outs are kept by this device, which waits with poll, so the port itself only has to
// answer reads at once; re-asserting that also reports a port that has gone away.
void TIOSerial::ApplyTimeouts() {
    termios tio;
    if (::tcgetattr(FHandle, &tio) != 0)
        RaiseLastError();
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::tcsetattr(FHandle, TCSANOW, &tio) != 0)
        RaiseLastError();
}

void TIOSerial::SetTimeouts(const TCommTimeouts& Value) {
    FTimeouts = Value;
    if (FHandle >= 0)
        ApplyTimeouts();
}

void TIOSerial::SetTimeout(uint32_t TCommTimeouts::*Field, uint32_t Value) {
    TCommTimeouts t = FTimeouts;
    t.*Field = Value;
    SetTimeouts(t);
}

void TIOSerial::SetReadIntervalTimeout(uint32_t Value) {
    SetTimeout(&TCommTimeouts::ReadIntervalTimeout, Value);
}

void TIOSerial::SetReadTotalTimeoutConstant(uint32_t Value) {
    SetTimeout(&TCommTimeouts::ReadTotalTimeoutConstant, Value);
}

void TIOSerial::SetReadTotalTimeoutMultiplier(uint32_t Value) {
    SetTimeout(&TCommTimeouts::ReadTotalTimeoutMultiplier, Value);
}

void TIOSerial::SetWriteTotalTimeoutConstant(uint32_t Value) {
    SetTimeout(&TCommTimeouts::WriteTotalTimeoutConstant, Value);
}

void TIOSerial::SetWriteTotalTimeoutMultiplier(uint32_t Value) {
    SetTimeout(&TCommTimeouts::WriteTotalTimeoutMultiplier, Value);
}

void TIOSerial::RaiseBusy(const std::string& DevicePath) {
    FLastError = EBUSY;
    throw EPortBusyException(BusyPortText(FPortName, DevicePath));
}

int TIOSerial::PortIoctl(int Handle, unsigned long Request) {
    return ::ioctl(Handle, Request);
}

bool TIOSerial::IsRealPort(const std::string& DevicePath) {
    return IsRealSerialDevice(DevicePath);
}

void TIOSerial::ReleaseHandle() {
    FConnected = false;
    if (FHandle >= 0)
        FRS485Mode.Restore(FHandle);
    if (FExclusive) {
        PortIoctl(FHandle, TIOCNXCL); // fails on a port that has gone away: nothing to release
        FExclusive = false;
    }
    if (FHandle >= 0) {
        ::close(FHandle); // a failed close is not reported; the lock goes with the descriptor
        FHandle = -1;
    }
}

void TIOSerial::Close() {
    ReleaseHandle();
    TIODevice::Close();
}

void TIOSerial::RaiseNotConnected() const {
    throw EIOSerialException("Соединение не установлено");
}

void TIOSerial::CheckConnected() const {
    if (!FConnected)
        RaiseNotConnected();
}

// A read with VMIN 0 returns 0 both when nothing has arrived and after a hang-up; only poll
// tells them apart, and a hang-up is a failure.
int TIOSerial::ReadAvailable(char* Buffer, int Count) {
    pollfd p{FHandle, POLLIN, 0};
    if (::poll(&p, 1, 0) < 0) {
        if (errno == EINTR)
            return 0;
        RaiseLastError();
    }
    if (p.revents & POLLIN) {
        ssize_t n = ::read(FHandle, Buffer, static_cast<size_t>(Count));
        if (n > 0)
            return static_cast<int>(n);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return 0;
        if (n < 0 && errno != EIO)
            RaiseLastError();
        errno = EIO; // readable yet nothing to read: the line is gone
        RaiseLastError();
    }
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
        errno = EIO;
        RaiseLastError();
    }
    return 0;
}

// Waits at most Milliseconds (negative: without limit) for the port to report Events (or a
// hang-up) and answers what it reported, 0 when the time passed; an Abort ends the wait with
// the closed error.
short TIOSerial::PollPort(short Events, int Milliseconds) {
    auto deadline = TClock::now() + std::chrono::milliseconds(std::max(Milliseconds, 0));
    for (;;) {
        CheckConnected();
        int wait = -1;
        if (Milliseconds >= 0)
            wait = static_cast<int>(std::max<int64_t>(
                0, std::chrono::ceil<std::chrono::milliseconds>(deadline - TClock::now()).count()));
        pollfd p[2] = {{FHandle, Events, 0}, {WakeHandle(), POLLIN, 0}};
        int r = ::poll(p, WakeHandle() >= 0 ? 2 : 1, wait);
        if ((r > 0 && p[1].revents) || Aborted())
            RaiseNotConnected();
        if (r >= 0)
            return p[0].revents;
        if (errno != EINTR)
            RaiseLastError();
    }
}

// Reads as the time-outs say: with the defaults once, at once; else until Count bytes have
// come, the total time-out (multiplier * Count + constant) has passed, or the interval
// time-out has passed between two bytes. Interval MAXDWORD with multiplier MAXDWORD and a
// constant returns as soon as any byte is there, waiting at most the constant.
int TIOSerial::Read(void* Buffer, int Count) {
    CheckConnected();
    if (Count <= 0)
        return 0;
    const TCommTimeouts& t = FTimeouts;
    char* out = static_cast<char*>(Buffer);
    bool atOnce = t.ReadIntervalTimeout == NoTimeout && t.ReadTotalTimeoutMultiplier == 0 &&
                  t.ReadTotalTimeoutConstant == 0;
    bool anyByte = t.ReadIntervalTimeout == NoTimeout &&
                   t.ReadTotalTimeoutMultiplier == NoTimeout && t.ReadTotalTimeoutConstant != 0 &&
                   t.ReadTotalTimeoutConstant != NoTimeout;
    int64_t total =
        anyByte ? t.ReadTotalTimeoutConstant
                : int64_t(t.ReadTotalTimeoutMultiplier) * Count + t.ReadTotalTimeoutConstant;
    std::optional<TClock::duration> interval;
    if (t.ReadIntervalTimeout != 0 && t.ReadIntervalTimeout != NoTimeout)
        interval = std::chrono::milliseconds(t.ReadIntervalTimeout);
    auto start = TClock::now();
    auto lastByte = start;
    int got = 0;
    for (;;) {
        int n = ReadAvailable(out + got, Count - got);
        if (n > 0)
            lastByte = TClock::now();
        got += n;
        if (got == Count || atOnce || (anyByte && got > 0))
            break;
        std::optional<TClock::time_point> until;
        if (total > 0)
            until = start + std::chrono::milliseconds(total);
        if (interval && got > 0 && (!until || lastByte + *interval < *until))
            until = lastByte + *interval;
        if (until && TClock::now() >= *until)
            break;
        int wait = -1;
        if (until)
            wait = static_cast<int>(
                std::chrono::ceil<std::chrono::milliseconds>(*until - TClock::now()).count());
        PollPort(POLLIN, wait);
    }
    TIODevice::Read(Buffer, got);
    return got;
}

// Writes every byte unless the write time-out (multiplier * Count + constant, 0 for none)
// passes first; then returns the number that went out.
int TIOSerial::Write(const void* Buffer, int Count) {
    CheckConnected();
    const char* data = static_cast<const char*>(Buffer);
    int64_t total = int64_t(FTimeouts.WriteTotalTimeoutMultiplier) * std::max(Count, 0) +
                    FTimeouts.WriteTotalTimeoutConstant;
    auto until = TClock::now() + std::chrono::milliseconds(total);
    int done = 0;
    while (done < Count) {
        ssize_t n = ::write(FHandle, data + done, static_cast<size_t>(Count - done));
        if (n > 0) {
            done += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            RaiseLastError();
        int wait = -1;
        if (total > 0) {
            wait = static_cast<int>(
                std::chrono::ceil<std::chrono::milliseconds>(until - TClock::now()).count());
            if (wait <= 0)
                break;
        }
        if (PollPort(POLLOUT, wait) & (POLLHUP | POLLERR)) {
            errno = EIO;
            RaiseLastError();
        }
    }
    TIODevice::Write(Buffer, done);
    return done;
}

int TIOSerial::InputCount() {
    int count = 0;
    if (::ioctl(FHandle, FIONREAD, &count) != 0)
        RaiseLastError();
    return count;
}

bool TIOSerial::WaitForInput(int Milliseconds) {
    if (Aborted())
        RaiseNotConnected();
    if (!FConnected)
        return true;
    if (PollPort(POLLIN, Milliseconds) != 0)
        return true;
    EndInputLine();
    return false;
}

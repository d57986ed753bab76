#include "io/IOSerial.h"
#include "io/PortRights.h"
#include "io/SerialSpeed.h"

#include "IOAbortProbe.h"
#include "IOTestFolder.h"
#include "TestHelpers.h"

#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

static const char NotConnected[] = "Соединение не установлено";
// The busy port's text, with the processes that hold it.
static std::string Busy(const std::string& path, const std::string& holders = "") {
    return "Порт " + path + " занят другой программой" + (holders.empty() ? "" : ": " + holders);
}

// This test program as another process sees it, holding the port.
static std::string Holder(pid_t pid) {
    return "IOSerialTest (PID " + std::to_string(pid) + ")";
}

// The far end of a serial line: the master side of a pseudo-terminal, played by the test.
struct TFarEnd {
    TFarEnd() {
        int slave = -1;
        char name[256];
        if (openpty(&Master, &slave, name, nullptr, nullptr) == 0) {
            Path = name;
            ::close(slave);
        }
    }
    ~TFarEnd() { Hangup(); }
    void Hangup() {
        if (Master >= 0)
            ::close(Master);
        Master = -1;
    }
    void Send(const std::string& bytes) const {
        ASSERT_EQ(static_cast<ssize_t>(bytes.size()), ::write(Master, bytes.data(), bytes.size()));
    }
    // Everything that arrives within the bound, until Count bytes are there.
    std::string Receive(size_t count) const {
        std::string got;
        auto until = TClock::now() + 5s;
        while (got.size() < count && TClock::now() < until) {
            pollfd p{Master, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) {
                char buffer[256];
                ssize_t n = ::read(Master, buffer, sizeof buffer);
                if (n > 0)
                    got.append(buffer, n);
            }
        }
        return got;
    }
    termios Settings() const {
        termios tio{};
        tcgetattr(Master, &tio); // on a pseudo-terminal this reads the line's settings
        return tio;
    }

    int Master = -1;
    std::string Path;
};

// What Open raises in another process (optionally without root's privileges), or "" on success.
static std::string OpenInChild(const std::string& path, bool unprivileged) {
    int pipes[2];
    if (pipe(pipes) != 0)
        return "pipe failed";
    pid_t pid = fork();
    if (pid == 0) {
        ::close(pipes[0]);
        if (unprivileged && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(2);
        std::string text;
        try {
            TIOSerial port;
            port.SetPortName(path);
            port.Open();
        } catch (const std::exception& e) {
            text = e.what();
        }
        (void)!::write(pipes[1], text.data(), text.size());
        _exit(0);
    }
    ::close(pipes[1]);
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(pipes[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, n);
    ::close(pipes[0]);
    waitpid(pid, nullptr, 0);
    return text;
}

class IOSerialTest : public TTempFolderTest {
protected:
    void SetUp() override {
        setenv("TAVR_PORT_DIR", Folder.c_str(), 1);
        ASSERT_GE(Line.Master, 0);
        Port.SetPortName(Line.Path);
    }
    TFarEnd Line;
    TIOSerial Port;
};

TEST_F(IOSerialTest, DefaultsAre57600BaudEightDataBitsNoParityOneStopBit) {
    EXPECT_EQ(57600, Port.GetBaudRate());
    EXPECT_EQ(8, Port.GetByteSize());
    EXPECT_EQ(0, Port.GetParity());
    EXPECT_EQ(0, Port.GetStopBits());
    TCommTimeouts t = Port.GetTimeouts();
    EXPECT_EQ(0xFFFFFFFFu, t.ReadIntervalTimeout);
    EXPECT_EQ(0u, t.ReadTotalTimeoutMultiplier + t.ReadTotalTimeoutConstant +
                      t.WriteTotalTimeoutMultiplier + t.WriteTotalTimeoutConstant);
    EXPECT_FALSE(Port.Connected());

    Port.Open();
    EXPECT_TRUE(Port.Connected());
    termios tio = Line.Settings();
    EXPECT_EQ(B57600, cfgetospeed(&tio));
    EXPECT_EQ(B57600, cfgetispeed(&tio));
    EXPECT_EQ(tcflag_t(CS8), tio.c_cflag & (CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS));
    EXPECT_EQ(tcflag_t(CREAD | CLOCAL), tio.c_cflag & (CREAD | CLOCAL));
    EXPECT_EQ(0u, tio.c_lflag & (ECHO | ICANON | ISIG | IEXTEN));
    EXPECT_EQ(0u, tio.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP | BRKINT));
    EXPECT_EQ(0u, tio.c_oflag & OPOST);
    EXPECT_EQ(0, tio.c_cc[VMIN]);
    EXPECT_EQ(0, tio.c_cc[VTIME]);
}

TEST(SerialFrameFlags, MapDataBitsParityAndStopBits) {
    struct {
        const char* Name;
        uint8_t ByteSize, Parity, StopBits;
        unsigned Flags;
    } cases[] = {
        {"8N1", 8, 0, 0, CS8},
        {"7O2", 7, 1, 2, CS7 | PARENB | PARODD | CSTOPB},
        {"6E1", 6, 2, 0, CS6 | PARENB},
        {"mark parity", 8, 3, 0, CS8 | PARENB | PARODD | CMSPAR},
        {"space parity", 8, 4, 0, CS8 | PARENB | CMSPAR},
        {"one and a half stop bits sent as two", 5, 0, 1, CS5 | CSTOPB},
    };
    for (const auto& c : cases) {
        unsigned flags = 12345;
        EXPECT_TRUE(SerialFrameFlags(c.ByteSize, c.Parity, c.StopBits, flags)) << c.Name;
        EXPECT_EQ(c.Flags, flags) << c.Name;
    }
    unsigned flags;
    EXPECT_FALSE(SerialFrameFlags(4, 0, 0, flags));
    EXPECT_FALSE(SerialFrameFlags(9, 0, 0, flags));
    EXPECT_FALSE(SerialFrameFlags(8, 5, 0, flags));
    EXPECT_FALSE(SerialFrameFlags(8, 0, 3, flags));
}

// A pseudo-terminal always keeps CS8 and no parity enable; the rest of the format reaches it.
TEST_F(IOSerialTest, LineSettingsReachTheLine) {
    Port.SetBaudRate(9600);
    Port.SetByteSize(7);
    Port.SetParity(3);
    Port.SetStopBits(2);
    Port.Open();
    termios tio = Line.Settings();
    EXPECT_EQ(B9600, cfgetospeed(&tio));
    EXPECT_EQ(tcflag_t(PARODD | CMSPAR | CSTOPB), tio.c_cflag & (PARODD | CMSPAR | CSTOPB));
    Port.Close();
    Port.SetByteSize(9);
    EXPECT_THROW_MSG(Port.Open(), EOSError, "System Error.  Code: 22.\r\nInvalid argument");
}

TEST_F(IOSerialTest, LineSettingsChangedWhileOpenApplyAtTheNextOpen) {
    Port.Open();
    Port.SetBaudRate(9600);
    termios tio = Line.Settings();
    EXPECT_EQ(B57600, cfgetospeed(&tio));
    Port.Close();
    Port.Open();
    tio = Line.Settings();
    EXPECT_EQ(B9600, cfgetospeed(&tio));
}

TEST_F(IOSerialTest, MovesEveryByteValueUnchangedAndLogsIt) {
    Port.Open();
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);
    EXPECT_EQ(256, Port.Write(all.data(), 256));
    EXPECT_EQ(all, Line.Receive(256));

    Line.Send(std::string("\x0D\x0A\x03\x11\x13\x7F\xFF", 7));
    ASSERT_TRUE(Port.WaitForInput(5000));
    char buffer[16] = {};
    int n = Port.Read(buffer, sizeof buffer);
    EXPECT_EQ(std::string("\x0D\x0A\x03\x11\x13\x7F\xFF", 7), std::string(buffer, n));
    EXPECT_FALSE(Port.WaitForInput(0)); // the line is quiet: what came is one log line

    std::string log = TrafficLog();
    std::regex in(R"(\r\n\d{1,2}:\d{2}:\d{2}\.\d{3}  in: 0D 0A 03 11 13 7F FF\r\n$)");
    EXPECT_TRUE(std::regex_search(log, in)) << log;
    EXPECT_NE(std::string::npos, log.find(" out: 00 01 02 03 04 05 06 07 08 09 0A 0B"));
}

TEST_F(IOSerialTest, ReadWithNothingReceivedReturnsZeroAtOnceWithoutALogLine) {
    Port.Open();
    std::string before = TrafficLog();
    char buffer[8];
    auto start = TClock::now();
    EXPECT_EQ(0, Port.Read(buffer, sizeof buffer));
    EXPECT_LT(TClock::now() - start, 1000ms);
    EXPECT_EQ(0, Port.InputCount());
    EXPECT_EQ(before, TrafficLog());
    Line.Send("abc");
    ASSERT_TRUE(Port.WaitForInput(5000));
    EXPECT_EQ(3, Port.InputCount());
}

TEST_F(IOSerialTest, ReadAndWriteNeedAConnection) {
    char c = 0;
    EXPECT_THROW_MSG(Port.Read(&c, 1), EIOSerialException, NotConnected);
    EXPECT_THROW_MSG(Port.Write(&c, 1), EIOSerialException, NotConnected);
    Port.Open();
    Port.Close();
    EXPECT_THROW_MSG(Port.Read(&c, 1), EIOSerialException, NotConnected);
}

TEST_F(IOSerialTest, TimeoutsSetOnAnOpenPortApplyAtOnce) {
    Port.Open();
    char buffer[10];
    Port.SetReadTotalTimeoutConstant(200);
    auto start = TClock::now();
    EXPECT_EQ(0, Port.Read(buffer, sizeof buffer));
    auto waited = TClock::now() - start;
    EXPECT_GE(waited, 200ms);
    EXPECT_LT(waited, 2000ms);

    // Any byte ends the wait at once.
    Port.SetTimeouts({0xFFFFFFFF, 0xFFFFFFFF, 10000, 0, 0});
    std::thread peer([&] {
        std::this_thread::sleep_for(50ms);
        Line.Send("\x01\x02");
    });
    start = TClock::now();
    EXPECT_EQ(2, Port.Read(buffer, sizeof buffer));
    EXPECT_LT(TClock::now() - start, 5000ms);
    peer.join();

    // No time-outs at all: the read waits for every byte asked for.
    Port.SetTimeouts({0, 0, 0, 0, 0});
    std::thread slow([&] {
        Line.Send("x");
        std::this_thread::sleep_for(50ms);
        Line.Send("yz");
    });
    EXPECT_EQ(3, Port.Read(buffer, 3));
    EXPECT_EQ("xyz", std::string(buffer, 3));
    slow.join();

    // An interval time-out ends the read once the line has been quiet that long after a byte.
    Port.SetReadIntervalTimeout(50);
    Line.Send("ab");
    EXPECT_EQ(2, Port.Read(buffer, sizeof buffer));
}

TEST_F(IOSerialTest, WriteTimeoutEndsAWriteThatTheLineCannotTake) {
    Port.Open();
    Port.SetWriteTotalTimeoutConstant(200);
    std::string lot(4 << 20, 'w'); // far more than the line buffers while nobody reads
    auto start = TClock::now();
    int written = Port.Write(lot.data(), static_cast<int>(lot.size()));
    EXPECT_GT(written, 0);
    EXPECT_LT(written, static_cast<int>(lot.size()));
    EXPECT_LT(TClock::now() - start, 5000ms);
}

TEST_F(IOSerialTest, HangupOfTheFarEndFailsAsInputOutputError) {
    Port.Open();
    Port.SetReadTotalTimeoutConstant(10000); // a waiting read must not wait for a dead line
    Line.Hangup();
    auto start = TClock::now();
    EXPECT_TRUE(Port.WaitForInput(10000));
    char c;
    EXPECT_THROW_MSG(Port.Read(&c, 1), EOSError, "System Error.  Code: 5.\r\nInput/output error");
    EXPECT_THROW_MSG(Port.Write("x", 1), EOSError, "System Error.  Code: 5.\r\nInput/output error");
    EXPECT_LT(TClock::now() - start, 2000ms);
    EXPECT_EQ(5u, Port.LastError());
}

TEST_F(IOSerialTest, PortNamesMapToDevicePaths) {
    std::filesystem::create_symlink(Line.Path, Folder + "/COM3");
    std::filesystem::create_symlink(Line.Path, Folder + "/meter1");
    struct {
        const char* Name;
        std::string Path;
    } cases[] = {
        {"COM3", Folder + "/COM3"},     {"com3", Folder + "/COM3"},     {"COM1", "/dev/ttyS0"},
        {"com12", "/dev/ttyS11"},       {"/dev/pts/77", "/dev/pts/77"}, {"ttyUSB0", "/dev/ttyUSB0"},
        {"meter1", Folder + "/meter1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.Path, SerialDevicePath(c.Name)) << c.Name;

    for (const char* name : {"COM3", "meter1"}) {
        Port.SetPortName(name);
        Port.Open();
        Port.Write(name, 2);
        EXPECT_EQ(std::string(name, 2), Line.Receive(2)) << name;
        Port.Close();
    }
}

TEST_F(IOSerialTest, MissingPortFailsWithTheSystemText) {
    Port.SetPortName(Folder + "/no-such-port");
    EXPECT_THROW_MSG(Port.Open(), EOSError, "System Error.  Code: 2.\r\nNo such file or directory");
    EXPECT_FALSE(Port.Connected());
    EXPECT_EQ(2u, Port.LastError());
}

// A device that the user may not open: the system's text, then the hint for the device's rights
// (PortRightsTest has its texts). Root's children run as nobody.
static std::string PermissionDenied(const std::string& device) {
    struct stat info;
    EXPECT_EQ(0, ::stat(device.c_str(), &info));
    std::string group = getgrgid(info.st_gid)->gr_name;
    std::string owner = getpwuid(info.st_uid)->pw_name;
    std::string user = getpwuid(geteuid() == 0 ? 65534 : geteuid())->pw_name;
    return "System Error.  Code: 13.\r\nPermission denied\r\n" +
           PortRightsHint(device, info.st_mode, owner, group, user);
}

TEST_F(IOSerialTest, PortWithoutPermissionFailsWithTheSystemTextAndWhatToDoAboutIt) {
    // Only its owner may use it: its rights must change.
    ASSERT_EQ(0, chmod(Line.Path.c_str(), geteuid() == 0 ? 0600 : 0));
    const std::string ownerOnly = OpenInChild(Line.Path, true);
    EXPECT_EQ(PermissionDenied(Line.Path), ownerOnly);
    EXPECT_NE(std::string::npos, ownerOnly.find("их нужно изменить. Правило udev")) << ownerOnly;

    // An adapter's node as udev makes it: root's, readable and writable by the group dialout.
    std::string device = Folder + "/ttyUSB0";
    { std::ofstream(device) << ""; }
    ::chmod(Folder.c_str(), 0755);
    if (geteuid() == 0) {
        ASSERT_EQ(0, ::chown(device.c_str(), 0, getgrnam("dialout")->gr_gid));
    }
    ::chmod(device.c_str(), geteuid() == 0 ? 0660 : 0);
    EXPECT_EQ(PermissionDenied(device), OpenInChild(device, true));
    if (geteuid() == 0) {
        EXPECT_NE(std::string::npos, OpenInChild(device, true)
                                         .find("доступно группе dialout. Добавьте пользователя "
                                               "в эту группу командой \"sudo usermod -a -G "
                                               "dialout nobody\""));
    }
}

TEST_F(IOSerialTest, APortIsHeldExclusivelyUntilClosed) {
    Port.Open();
    TIOSerial second;
    second.SetPortName(Line.Path);
    EXPECT_THROW_MSG(second.Open(), EPortBusyException, Busy(Line.Path));
    EXPECT_EQ(EBUSY, static_cast<int>(second.LastError()));
    EXPECT_FALSE(second.Connected());
    second.Close();
    EXPECT_EQ(Busy(Line.Path, Holder(getpid())), OpenInChild(Line.Path, false));

    Port.Close();
    EXPECT_EQ("", OpenInChild(Line.Path, false));
    second.Open();
    EXPECT_TRUE(second.Connected());
}

// A port that another program holds says who: each process that has the device open, by the name
// the system lists it under and its number.
TEST_F(IOSerialTest, ABusyPortNamesItsHoldersFromTheProcessList) {
    std::filesystem::create_directories(Folder + "/dev");
    const std::string device = Folder + "/dev/ttyUSB0";
    { std::ofstream(device) << ""; }
    const std::string proc = Folder + "/proc";
    auto process = [&](const std::string& pid, const std::string& name, const std::string& fd) {
        std::filesystem::create_directories(proc + "/" + pid + "/fd");
        std::ofstream(proc + "/" + pid + "/comm") << name << "\n";
        std::filesystem::create_symlink(fd, proc + "/" + pid + "/fd/3");
    };
    process("4711", "mbpoll", device);
    process("812", "ModemManager", device);
    process("900", "bash", "/dev/pts/0");
    process(std::to_string(getpid()), "IOSerialTest", device); // this program is no other
    std::filesystem::create_directories(proc + "/self/fd");
    // A link to the device (a port folder entry, a by-id name) stands for the device.
    std::filesystem::create_symlink(device, Folder + "/COM3");
    EXPECT_EQ("ModemManager (PID 812), mbpoll (PID 4711)", DeviceHolders(Folder + "/COM3", proc));
    EXPECT_EQ("", DeviceHolders(Folder + "/dev/ttyUSB1", proc));

    setenv("TAVR_PORT_DIR", Folder.c_str(), 1);
    EXPECT_EQ("COM3 (" + Folder + "/COM3)", SerialPortCaption("COM3"));
    EXPECT_EQ("COM4 (/dev/ttyS3)", SerialPortCaption("COM4"));
    EXPECT_EQ("/dev/ttyUSB0", SerialPortCaption("/dev/ttyUSB0"));
    unsetenv("TAVR_PORT_DIR");
}

// A real serial port is held in the kernel's exclusive mode while it is open, released before
// the descriptor is closed; a pseudo-terminal never is.
class TRecordingSerial : public TIOSerial {
public:
    int PortIoctl(int handle, unsigned long request) override {
        Calls.push_back(request == TIOCEXCL   ? "TIOCEXCL"
                        : request == TIOCNXCL ? "TIOCNXCL"
                                              : "other");
        Handles.push_back(handle);
        return 0;
    }
    bool IsRealPort(const std::string& path) override {
        Asked.push_back(path);
        return Real;
    }
    bool Real = false;
    std::vector<std::string> Calls, Asked;
    std::vector<int> Handles;
};

TEST_F(IOSerialTest, ARealPortIsHeldInTheExclusiveModeAndAPseudoTerminalIsNot) {
    for (bool real : {true, false}) {
        TRecordingSerial port;
        port.Real = real;
        port.SetPortName(Line.Path);
        port.Open();
        const int handle = port.Handle();
        EXPECT_EQ(std::vector<std::string>{Line.Path}, port.Asked);
        using TCalls = std::vector<std::string>;
        EXPECT_EQ(real ? TCalls{"TIOCEXCL"} : TCalls(), port.Calls);
        port.Close();
        port.Close();
        EXPECT_EQ(real ? TCalls({"TIOCEXCL", "TIOCNXCL"}) : TCalls(), port.Calls);
        for (int h : port.Handles)
            EXPECT_EQ(handle, h);
    }
    // A port already held by a lock is refused before the mode is touched.
    Port.Open();
    TRecordingSerial second;
    second.Real = true;
    second.SetPortName(Line.Path);
    EXPECT_THROW(second.Open(), EPortBusyException);
    second.Close();
    EXPECT_TRUE(second.Calls.empty());
}

TEST_F(IOSerialTest, RealPortsAreThoseWithADriverInTheTtyClass) {
    const std::string tty = Folder + "/class";
    std::filesystem::create_directories(tty + "/ttyUSB0/device");
    std::filesystem::create_directories(tty + "/ttyS9"); // a line without a device behind it
    std::filesystem::create_directories(Folder + "/dev/serial/by-id");
    for (const char* name : {"ttyUSB0", "ttyS9"})
        std::ofstream(Folder + "/dev/" + name) << "";
    std::filesystem::create_symlink(Folder + "/dev/ttyUSB0", Folder + "/dev/serial/by-id/usb-1");
    EXPECT_TRUE(IsRealSerialDevice(Folder + "/dev/ttyUSB0", tty));
    EXPECT_TRUE(IsRealSerialDevice(Folder + "/dev/serial/by-id/usb-1", tty));
    EXPECT_FALSE(IsRealSerialDevice(Folder + "/dev/ttyS9", tty));
    EXPECT_FALSE(IsRealSerialDevice(Line.Path)); // a pseudo-terminal, against the system's list
}

TEST_F(IOSerialTest, RefusedLineSettingsKeepTheHandleUntilClose) {
    Port.SetByteSize(9);
    EXPECT_THROW_MSG(Port.Open(), EOSError, "System Error.  Code: 22.\r\nInvalid argument");
    EXPECT_FALSE(Port.Connected());
    EXPECT_GE(Port.Handle(), 0);
    EXPECT_EQ(Busy(Line.Path, Holder(getpid())), OpenInChild(Line.Path, false));
    Port.Close();
    EXPECT_EQ(-1, Port.Handle());
    EXPECT_EQ("", OpenInChild(Line.Path, false));
}

TEST_F(IOSerialTest, OpenAgainAfterAFailedOpenReleasesTheEarlierHandle) {
    Port.SetByteSize(9);
    EXPECT_THROW(Port.Open(), EOSError);
    Port.SetByteSize(8);
    Port.SetBaudRate(19200);
    Port.Open(); // the handle of the failed Open no longer holds the port
    EXPECT_TRUE(Port.Connected());
    termios tio = Line.Settings();
    EXPECT_EQ(B19200, cfgetospeed(&tio));
}

// Rates outside the termios table (the connection dialog offers 14400 and 28800) are set by
// number; the table's rates keep their codes.
TEST_F(IOSerialTest, AnyRateTheDriverTakesReachesTheLine) {
    for (uint32_t baud : {14400u, 28800u, 12345u, 9600u}) {
        Port.SetBaudRate(static_cast<int>(baud));
        Port.Open();
        uint32_t speed = 0;
        ASSERT_TRUE(GetLineSpeed(Line.Master, speed));
        EXPECT_EQ(baud, speed);
        Port.Close();
    }
    termios tio = Line.Settings();
    EXPECT_EQ(B9600, cfgetospeed(&tio));
    Port.SetBaudRate(0);
    EXPECT_THROW_MSG(Port.Open(), EOSError, "System Error.  Code: 22.\r\nInvalid argument");
}

// A holder killed while it holds the port leaves it free for the next opener, also one without
// root's privileges.
TEST_F(IOSerialTest, APortHeldByAKilledProgramIsFree) {
    ASSERT_EQ(0, chmod(Line.Path.c_str(), 0666));
    int ready[2];
    ASSERT_EQ(0, pipe(ready));
    pid_t holder = fork();
    if (holder == 0) {
        TIOSerial port;
        port.SetPortName(Line.Path);
        port.Open();
        (void)!::write(ready[1], "1", 1);
        pause();
        _exit(0);
    }
    char c;
    ASSERT_EQ(1, ::read(ready[0], &c, 1));
    // Root's holder is out of an unprivileged program's sight: the text then names nobody.
    EXPECT_EQ(geteuid() == 0 ? Busy(Line.Path) : Busy(Line.Path, Holder(holder)),
              OpenInChild(Line.Path, true));
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_EQ("", OpenInChild(Line.Path, true));
}

TEST_F(IOSerialTest, DestroyingAnOpenPortReleasesIt) {
    {
        TIOSerial first;
        first.SetPortName(Line.Path);
        first.Open();
    }
    Port.Open();
    EXPECT_TRUE(Port.Connected());
}

// Abort from another thread ends each kind of wait at once with the closed error; the
// descriptor stays until Close, after which Open makes the port usable again.
TEST_F(IOSerialTest, AbortFromAnotherThreadBreaksOffAPendingWait) {
    std::string lot(4 << 20, 'w'); // more than the line takes while nobody reads
    char buffer[16];
    struct {
        const char* Name;
        std::function<void()> Pending;
    } cases[] = {
        {"WaitForInput", [&] { Port.WaitForInput(10000); }},
        {"Read with a read time-out",
         [&] {
             Port.SetReadTotalTimeoutConstant(10000);
             Port.Read(buffer, sizeof buffer);
         }},
        {"Write that the line cannot take", [&] { Port.Write(lot.data(), int(lot.size())); }},
    };
    for (auto& c : cases) {
        Port.SetTimeouts(TCommTimeouts{});
        Port.Open();
        TAbortOutcome outcome = AbortWhilePending(Port, c.Pending);
        EXPECT_EQ(NotConnected, outcome.Error) << c.Name;
        EXPECT_LT(outcome.After, 50ms) << c.Name;
        EXPECT_FALSE(Port.Connected()) << c.Name;
        EXPECT_GE(Port.Handle(), 0) << c.Name;
        EXPECT_THROW_MSG(Port.Read(buffer, 1), EIOSerialException, NotConnected);
        EXPECT_THROW_MSG(Port.Write("x", 1), EIOSerialException, NotConnected);
        EXPECT_THROW_MSG(Port.WaitForInput(10000), EIOSerialException, NotConnected);
        Port.Close();
        EXPECT_EQ(-1, Port.Handle());
        tcflush(Line.Master, TCIOFLUSH);
    }

    Port.Open(); // re-armed by Close
    EXPECT_TRUE(Port.Connected());
    Line.Send("ok");
    EXPECT_TRUE(Port.WaitForInput(5000));
    EXPECT_EQ(2, Port.Read(buffer, sizeof buffer));
}

// A Stop may come before the port is open: the Open that follows fails at once, and so does every
// Open until the owner's Close.
TEST_F(IOSerialTest, AnAbortHoldsUntilCloseAlsoOneBeforeOpen) {
    Port.Abort();
    EXPECT_THROW_MSG(Port.Open(), EIOSerialException, NotConnected);
    EXPECT_FALSE(Port.Connected());
    EXPECT_EQ(-1, Port.Handle());
    Port.Close();
    Port.Open();
    EXPECT_TRUE(Port.Connected());
    Port.Abort();
    EXPECT_FALSE(Port.Connected());
    EXPECT_THROW_MSG(Port.WaitForInput(0), EIOSerialException, NotConnected);
    EXPECT_THROW_MSG(Port.Open(), EIOSerialException, NotConnected);
    Port.Close();
    Port.Open();
    EXPECT_TRUE(Port.Connected());
}

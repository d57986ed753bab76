/*
 * Checks the traffic log and the waits of TIODevice through a small subclass that keeps its line
 * in memory. Bytes put in with Arrive come out through Read, and both Read and Write pass on to
 * the base class, whose log file the tests read back and match against regular expressions. Input
 * gathers until a write, a wait that ends empty, a full line or Close puts it in the file, so the
 * order of calls decides what the log shows. Later tests cover where the file goes, how it
 * rotates, and the error and waiting calls.
 */
#include "io/IODevice.h"

#include "Shared/Units/StrRoutines.h"
#include "Shared/Units/TextLocale.h"

#include "IOTestFolder.h"
#include "ScopedEnv.h"
#include "TestHelpers.h"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <regex>
#include <thread>

// A device over an in-memory line: what the test puts into Incoming, Read hands out.
class TMemoryDevice : public TIODevice {
public:
    // Closes while this class's override can still be reached: once the base destructor runs, a
    // virtual call no longer gets here. After an explicit Close this is a second one, so Close has
    // to bear repeated calls.
    ~TMemoryDevice() override { Close(); }
    void Open() override { FConnected = true; }
    void Close() override {
        ++Closes;
        TIODevice::Close();
    }
    int Read(void* Buffer, int Count) override {
        std::lock_guard<std::mutex> lock(Mutex);
        int n = std::min<int>(Count, static_cast<int>(Incoming.size()));
        Incoming.copy(static_cast<char*>(Buffer), n);
        Incoming.erase(0, n);
        // The base gets n, not Count, so only bytes really handed out can be logged; its own
        // result is dropped. The mutex is still held here and is not recursive, so the base call
        // must not come back to InputCount.
        return TIODevice::Read(Buffer, n), n;
    }
    int Write(const void* Buffer, int Count) override {
        return TIODevice::Write(Buffer, Count), Count;
    }
    int InputCount() override {
        std::lock_guard<std::mutex> lock(Mutex);
        return static_cast<int>(Incoming.size());
    }
    // Takes the lock because a test may call it from a second thread while the device is waiting.
    void Arrive(const std::string& bytes) {
        std::lock_guard<std::mutex> lock(Mutex);
        Incoming += bytes;
    }

    std::mutex Mutex;
    std::string Incoming;
    int Closes = 0;
};

// The hour may have one digit or two. With regex_match these patterns must cover the entire log,
// so a surplus line fails a test as surely as a missing one.
static const std::string Time = R"(\d{1,2}:\d{2}:\d{2}\.\d{3})";
static const std::string FirstLine = R"(Created on \d{2}\.\d{2}\.\d{4}( \d{1,2}:\d{2}:\d{2})?\r\n)";

// The tests name the log both by a bare name and through Folder, so they rely on the base fixture
// making Folder the current folder.
class IODeviceTest : public TTempFolderTest {};

// What arrives between two writes in several reads is one line, written when a wait for input
// ends with nothing or the next write comes.
TEST_F(IODeviceTest, LogsEveryWriteAndWhatEachWaitForInputBroughtInCallOrder) {
    TMemoryDevice device;
    device.Open();
    device.Write("\x3A\x30\x31", 3);
    // An empty write still makes a line, with nothing after "out: ".
    device.Write("", 0);
    char buffer[16];
    EXPECT_EQ(0, device.Read(buffer, sizeof buffer)); // nothing arrived: no line
    device.Arrive(std::string("\x01\x03", 2));
    EXPECT_EQ(2, device.Read(buffer, sizeof buffer));
    device.Arrive(std::string("\x0A\xFF", 2));
    EXPECT_EQ(2, device.Read(buffer, sizeof buffer));
    // The four bytes read so far are deliberately absent here: they are still held back until the
    // wait below ends empty.
    std::string written = FirstLine + Time + " out: 3A 30 31\r\n" + Time + " out: \r\n";
    EXPECT_TRUE(std::regex_match(TrafficLog(), std::regex(written))) << TrafficLog();
    EXPECT_FALSE(device.WaitForInput(0));
    std::string expected = written + Time + "  in: 01 03 0A FF\r\n";
    EXPECT_TRUE(std::regex_match(TrafficLog(), std::regex(expected))) << TrafficLog();

    device.Arrive(std::string("\x05", 1));
    EXPECT_EQ(1, device.Read(buffer, sizeof buffer));
    // This write first puts out the pending 05, which keeps the log in call order; the 07 read
    // after it is put out by Close.
    device.Write("\x06", 1);
    device.Arrive(std::string("\x07", 1));
    EXPECT_EQ(1, device.Read(buffer, sizeof buffer));
    device.Close();
    expected += Time + "  in: 05\r\n" + Time + " out: 06\r\n" + Time + "  in: 07\r\n";
    EXPECT_TRUE(std::regex_match(TrafficLog(), std::regex(expected))) << TrafficLog();
}

// A line that never goes quiet still makes lines of at most 1024 bytes, not one a byte.
TEST_F(IODeviceTest, ALineThatNeverGoesQuietIsLoggedInLinesOf1024Bytes) {
    TMemoryDevice device;
    device.Open();
    char byte = 0;
    // 2100 single-byte reads with no wait or write between them give two full lines of 1024 and a
    // rest of 52, which Close writes.
    for (int i = 0; i < 2100; ++i) {
        device.Arrive("\x55");
        ASSERT_EQ(1, device.Read(&byte, 1));
    }
    device.Close();
    std::string log = TrafficLog();
    std::string k = "55";
    for (int i = 1; i < 1024; ++i)
        k += " 55";
    std::string rest = "55";
    for (int i = 1; i < 2100 - 2048; ++i)
        rest += " 55";
    std::string expected = FirstLine + Time + "  in: " + k + "\r\n" + Time + "  in: " + k + "\r\n" +
                           Time + "  in: " + rest + "\r\n";
    EXPECT_TRUE(std::regex_match(log, std::regex(expected))) << log.substr(0, 300);
}

TEST_F(IODeviceTest, LogLinesUseTheUsersLongTimeFormat) {
    // The settings are shared by the whole program, so they are put back after the device is gone.
    // They must be changed before the device is made, because its constructor already writes the
    // dated first line.
    TFormatSettings saved = FormatSettings();
    FormatSettings().LongTimeFormat = "HH-mm-ss";
    FormatSettings().ShortDateFormat = "yyyy/MM/dd";
    {
        TMemoryDevice device;
        device.Write("\x3A\x30\x31", 3);
        // A format changed while the device lives holds from the next line on, also within the
        // same second.
        FormatSettings().LongTimeFormat = "HH~mm~ss";
        device.Write("\x3B", 1);
    }
    FormatSettings() = saved;
    std::regex expected(R"(Created on \d{4}/\d{2}/\d{2}( \d{2}-\d{2}-\d{2})?\r\n)"
                        R"(\d{2}-\d{2}-\d{2}\.\d{3} out: 3A 30 31\r\n)"
                        R"(\d{2}~\d{2}~\d{2}\.\d{3} out: 3B\r\n)");
    EXPECT_TRUE(std::regex_match(TrafficLog(), expected)) << TrafficLog();
}

// Every byte value shows as the general hex dump writes it, and the line carries the time of day,
// to the millisecond, at which it was written.
TEST_F(IODeviceTest, ALineCarriesEveryByteValueAndTheTimeItWasWrittenAt) {
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);
    // Milliseconds since midnight: 01:02:03.004 gives 3723004.
    auto ms = [](const TDateTimeParts& t) {
        return ((t.Hour * 60 + t.Minute) * 60 + t.Second) * 1000 + t.Millisecond;
    };
    TMemoryDevice device;
    const int before = ms(Now());
    device.Write(all.data(), 256);
    const int after = ms(Now());
    // Kept in a variable because the match results point into this string.
    const std::string log = TrafficLog();
    std::smatch line;
    ASSERT_TRUE(std::regex_search(
        log, line, std::regex(R"(\r\n(\d{1,2}):(\d{2}):(\d{2})\.(\d{3}) out: ([^\r]*)\r\n$)")))
        << log;
    EXPECT_EQ(HexDump(all), line[5].str());
    TDateTimeParts logged;
    logged.Hour = std::stoi(line[1]);
    logged.Minute = std::stoi(line[2]);
    logged.Second = std::stoi(line[3]);
    logged.Millisecond = std::stoi(line[4]);
    const int at = ms(logged);
    // Across midnight the range wraps: with before 86399990 and after 5, a time is right if it is
    // at least the first or at most the second.
    if (before <= after) // not across midnight
        EXPECT_TRUE(before <= at && at <= after) << before << " " << at << " " << after;
    else
        EXPECT_TRUE(before <= at || at <= after) << before << " " << at << " " << after;
}

TEST_F(IODeviceTest, ReplacesTheLogOfAnEarlierRun) {
    { std::ofstream("io_debug.txt") << "old contents\r\n"; }
    TMemoryDevice device;
    EXPECT_TRUE(std::regex_match(TrafficLog(), std::regex(FirstLine))) << TrafficLog();
}

TEST_F(IODeviceTest, SecondLiveDeviceHasNoLogAndTheFirstKeepsLogging) {
    TMemoryDevice first;
    {
        TMemoryDevice second;
        second.Write("\x02", 1);
    }
    first.Write("\x01", 1);
    std::string expected = FirstLine + Time + " out: 01\r\n";
    EXPECT_TRUE(std::regex_match(TrafficLog(), std::regex(expected))) << TrafficLog();
}

TEST_F(IODeviceTest, LogGoesToTheStateFolderWhenTheCurrentFolderTakesNone) {
    // A folder of the log's name blocks the file even for root, whom permission bits would not
    // stop.
    std::filesystem::create_directory("io_debug.txt");
    TScopedEnv state("XDG_STATE_HOME", Folder + "/state");
    {
        TMemoryDevice device;
        device.Open();
        device.Write("\x01\x02", 2);
    }
    EXPECT_TRUE(std::filesystem::is_empty("io_debug.txt"));
    EXPECT_TRUE(std::regex_match(ReadFile(Folder + "/state/tavr/io_debug.txt"),
                                 std::regex(FirstLine + Time + " out: 01 02\r\n")));
}

TEST_F(IODeviceTest, DeviceWorksWithoutALogWhenTheFileCannotBeCreated) {
    std::filesystem::create_directory("io_debug.txt");
    { std::ofstream("state") << "a file where the state folder would be"; }
    // The parent "state" is a plain file, so the fallback folder cannot be made either.
    TScopedEnv state("XDG_STATE_HOME", Folder + "/state");
    TMemoryDevice device;
    device.Open();
    EXPECT_EQ(2, device.Write("\x01\x02", 2));
    device.Arrive("\x05");
    char c = 0;
    EXPECT_EQ(1, device.Read(&c, 1));
    EXPECT_EQ('\x05', c);
    EXPECT_TRUE(std::filesystem::is_empty("io_debug.txt"));
}

TEST_F(IODeviceTest, HasNoPositionOrSize) {
    TMemoryDevice device;
    EXPECT_EQ(0, device.Seek(100, 0));
    EXPECT_EQ(0, device.Seek(-5, 2));
    EXPECT_EQ(0, device.Position());
    EXPECT_EQ(0, device.Size());
}

TEST_F(IODeviceTest, RaiseLastErrorRecordsErrnoAndRaisesItsText) {
    TMemoryDevice device;
    // Nothing that could change errno may come between this line and the call; ENOENT is the 2 in
    // the expected text.
    errno = ENOENT;
    EXPECT_THROW_MSG(device.RaiseLastError(), EOSError,
                     "System Error.  Code: 2.\r\nNo such file or directory");
    EXPECT_EQ(2u, device.LastError());
}

TEST_F(IODeviceTest, WaitForInputReturnsWhenBytesArriveOrTheTimePasses) {
    TMemoryDevice device;
    device.Open();
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(device.WaitForInput(50));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));

    std::thread peer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        device.Arrive("\x07");
    });
    EXPECT_TRUE(device.WaitForInput(10000));
    // Joined before the count is read; the count of 1 shows that waiting does not consume the
    // byte.
    peer.join();
    EXPECT_EQ(1, device.InputCount());

    device.Close();
    EXPECT_TRUE(device.WaitForInput(10000)); // Read would fail at once: no wait
}

// Past its rotation size the log becomes "io_debug.1.txt" (replacing an older one) and a new
// file starts with its first line; the two together stay within twice the size.
TEST_F(IODeviceTest, TrafficLogIsRenamedAndStartedAnewPastItsRotationSize) {
    { std::ofstream("io_debug.1.txt") << "older run\r\n"; }
    TMemoryDevice device;
    // With a two-digit hour the first line takes 32 bytes and each four-byte write 31, so a file
    // passes 200 at its sixth write, with 218 bytes. Twenty writes therefore rotate three times,
    // each time replacing the older file.
    device.SetTrafficLogRotation(200);
    device.Open();
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(4, device.Write("\x01\x02\x03\x04", 4));
    device.Write("\x09", 1);
    const std::string line = Time + " out: 01 02 03 04\r\n";
    std::string current = TrafficLog();
    std::string older = ReadFile(Folder + "/io_debug.1.txt");
    EXPECT_TRUE(std::regex_match(older, std::regex(FirstLine + "(" + line + ")+"))) << older;
    EXPECT_TRUE(std::regex_match(current,
                                 std::regex(FirstLine + "(" + line + ")*" + Time + " out: 09\r\n")))
        << current;
    EXPECT_GT(older.size(), 200u);
    // The 40 spare bytes allow for the one line that carries a file past the limit.
    EXPECT_LE(older.size(), 200u + 40u);
    EXPECT_LE(current.size(), 200u + 40u);
    EXPECT_FALSE(std::filesystem::exists(Folder + "/io_debug.txt.new"));

    // The renamed file is no longer this device's: a second device takes the new one only
    // after the first is gone.
    {
        TMemoryDevice second;
        second.Write("\x0F", 1);
    }
    EXPECT_EQ(std::string::npos, TrafficLog().find("out: 0F"));
}

// Where the full file cannot be renamed, it is emptied and started anew.
TEST_F(IODeviceTest, TrafficLogIsEmptiedWhereItCannotBeRenamed) {
    // A folder with a file in it can be neither replaced by a rename nor removed as if empty.
    std::filesystem::create_directory("io_debug.1.txt");
    { std::ofstream("io_debug.1.txt/keep") << "x"; }
    TMemoryDevice device;
    device.SetTrafficLogRotation(200);
    for (int i = 0; i < 20; ++i)
        device.Write("\x01\x02\x03\x04", 4);
    std::string log = TrafficLog();
    EXPECT_TRUE(
        std::regex_match(log, std::regex(FirstLine + "(" + Time + " out: 01 02 03 04\r\n)+")))
        << log;
    // Without the emptying, twenty writes would leave about 650 bytes.
    EXPECT_LE(log.size(), 200u + 40u);
}

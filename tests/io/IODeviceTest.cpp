#include "io/IODevice.h"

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
        return TIODevice::Read(Buffer, n), n;
    }
    int Write(const void* Buffer, int Count) override {
        return TIODevice::Write(Buffer, Count), Count;
    }
    int InputCount() override {
        std::lock_guard<std::mutex> lock(Mutex);
        return static_cast<int>(Incoming.size());
    }
    void Arrive(const std::string& bytes) {
        std::lock_guard<std::mutex> lock(Mutex);
        Incoming += bytes;
    }

    std::mutex Mutex;
    std::string Incoming;
    int Closes = 0;
};

static const std::string Time = R"(\d{1,2}:\d{2}:\d{2}\.\d{3})";
static const std::string FirstLine = R"(Created on \d{2}\.\d{2}\.\d{4}( \d{1,2}:\d{2}:\d{2})?\r\n)";

class IODeviceTest : public TTempFolderTest {};

TEST_F(IODeviceTest, LogsEveryWriteAndEveryNonEmptyReadInCallOrder) {
    TMemoryDevice device;
    device.Open();
    device.Write("\x3A\x30\x31", 3);
    device.Write("", 0);
    char buffer[16];
    EXPECT_EQ(0, device.Read(buffer, sizeof buffer)); // nothing arrived: no line
    device.Arrive(std::string("\x01\x03\x0A\xFF", 4));
    EXPECT_EQ(4, device.Read(buffer, sizeof buffer));
    std::string expected = FirstLine + Time + " out: 3A 30 31\r\n" + Time + " out: \r\n" + Time +
                           "  in: 01 03 0A FF\r\n";
    EXPECT_TRUE(std::regex_match(TrafficLog(), std::regex(expected))) << TrafficLog();
}

TEST_F(IODeviceTest, LogLinesUseTheUsersLongTimeFormat) {
    TFormatSettings saved = FormatSettings();
    FormatSettings().LongTimeFormat = "HH-mm-ss";
    FormatSettings().ShortDateFormat = "yyyy/MM/dd";
    {
        TMemoryDevice device;
        device.Write("\x3A\x30\x31", 3);
    }
    FormatSettings() = saved;
    std::regex expected(R"(Created on \d{4}/\d{2}/\d{2}( \d{2}-\d{2}-\d{2})?\r\n)"
                        R"(\d{2}-\d{2}-\d{2}\.\d{3} out: 3A 30 31\r\n)");
    EXPECT_TRUE(std::regex_match(TrafficLog(), expected)) << TrafficLog();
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
    peer.join();
    EXPECT_EQ(1, device.InputCount());

    device.Close();
    EXPECT_TRUE(device.WaitForInput(10000)); // Read would fail at once: no wait
}

// The log stops at its limit with a last line that says so; the device goes on working.
TEST_F(IODeviceTest, TrafficLogStopsAtItsLimitWithALastLine) {
    TMemoryDevice device;
    device.SetTrafficLogLimit(200);
    device.Open();
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(4, device.Write("\x01\x02\x03\x04", 4));
    std::string log = TrafficLog();
    std::regex lines(FirstLine + "(" + Time + " out: 01 02 03 04\r\n)+" + Time +
                     " Traffic log size limit of 200 bytes reached; no further lines are "
                     "written\r\n");
    EXPECT_TRUE(std::regex_match(log, lines)) << log;
    EXPECT_LE(log.size(), 200u + 100u);
}

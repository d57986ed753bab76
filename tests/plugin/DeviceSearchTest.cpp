// The search on its own thread over a TCP line: how long it may take to give up on a host that
// takes no connection, and how soon Stop ends it; and the names the devices found get.
#include "plugin/DeviceSearch.h"

#include "DevSimProcess.h"
#include "FullListener.h"
#include "ScopedEnv.h"
#include "plugin/TAVRDispatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

std::string SilentHostLine(const TFullListener& host) {
    return "Name=Щит;ioType=iotTCP;TCPIP=127.0.0.1;TCPPort=" + std::to_string(host.Port) +
           ";Address=1";
}

TScanPlan OneAddress() {
    TScanPlan plan;
    plan.Addresses = {1};
    return plan;
}

// The state once the search has ended, or after 20 s.
TDeviceSearch::TState Ended(const TDeviceSearch& search) {
    for (auto until = TClock::now() + 20s; TClock::now() < until; std::this_thread::sleep_for(5ms))
        if (!search.State().Running)
            break;
    return search.State();
}

TEST(DeviceSearch, AHostThatTakesNoConnectionFailsAfterTheConnectTimeOut) {
    TFullListener host;
    ASSERT_GT(host.Port, 0);
    TDeviceSearch search(SilentHostLine(host), OneAddress());
    const auto start = TClock::now();
    search.Start();
    const TDeviceSearch::TState state = Ended(search);
    const auto took = TClock::now() - start;
    EXPECT_FALSE(state.Running);
    EXPECT_EQ("127.0.0.1, порт " + std::to_string(host.Port) + ": Соединение не установлено",
              state.Error);
    EXPECT_GE(took, std::chrono::milliseconds(DeviceConnectTimeout));
    EXPECT_LT(took, std::chrono::milliseconds(DeviceConnectTimeout) + 3s);
}

// A Stop that comes before the search's thread has opened its line, or while the line
// connects, ends the search at once and without an error; so does the destructor.
TEST(DeviceSearch, StopBeforeOrDuringTheConnectEndsTheSearchAtOnce) {
    TFullListener host;
    ASSERT_GT(host.Port, 0);
    for (auto wait : {0ms, 200ms}) {
        TDeviceSearch search(SilentHostLine(host), OneAddress());
        search.Start();
        std::this_thread::sleep_for(wait);
        const auto start = TClock::now();
        search.Stop();
        const TDeviceSearch::TState state = Ended(search);
        EXPECT_LT(TClock::now() - start, 300ms) << wait.count();
        EXPECT_FALSE(state.Running);
        EXPECT_EQ("", state.Error);
    }
    const auto start = TClock::now();
    {
        TDeviceSearch search(SilentHostLine(host), OneAddress());
        search.Start();
    }
    EXPECT_LT(TClock::now() - start, 300ms);
}

TEST(DeviceSearch, ARefusedConnectionNamesTheAddressThatRefusedIt) {
    int port = 0;
    {
        TFullListener closed; // its port is closed again when it goes
        port = closed.Port;
    }
    TDeviceSearch search("ioType=iotTCP;TCPIP=127.0.0.1;TCPPort=" + std::to_string(port),
                         OneAddress());
    search.Start();
    EXPECT_EQ("127.0.0.1, порт " + std::to_string(port) + ": Асинхронное соединение не установлено",
              Ended(search).Error);
}

// Stop breaks off a probe that waits for its reply, however long the probe would wait, on a
// serial line and over TCP, and so the user data read of a device that answered.
TEST(DeviceSearch, StopBreaksOffTheProbeThatWaitsForItsReply) {
    const std::string ports = ::testing::TempDir() + "search-ports-" + std::to_string(getpid());
    std::filesystem::create_directories(ports);
    TScopedEnv portDir("TAVR_PORT_DIR", ports);
    TDevSimProcess serial({"--link", ports + "/COM9", "--fault", "silent/all"});
    TDevSimProcess tcp({"--tcp", "0", "--fault", "silent/all"});
    TDevSimProcess answering({"--tcp", "0", "--fault", "ok/1", "--fault", "silent/all"});
    for (const std::string& line :
         {std::string("ioType=iotSerial;SerialComNumber=9;SerialBaudRate=57600"),
          "ioType=iotTCP;TCPIP=127.0.0.1;TCPPort=" + tcp.FirstLine,
          "ioType=iotTCP;TCPIP=127.0.0.1;TCPPort=" + answering.FirstLine}) {
        TScanPlan plan = OneAddress();
        plan.ProbeTimeout = 5000;
        TDeviceSearch search(line, plan);
        search.Start();
        std::this_thread::sleep_for(500ms); // the line open, and the probe sent
        const auto start = TClock::now();
        search.Stop();
        const TDeviceSearch::TState state = Ended(search);
        EXPECT_LT(TClock::now() - start, 300ms) << line;
        EXPECT_EQ("", state.Error) << line;
        EXPECT_EQ(0, state.Done) << line;
    }
    std::filesystem::remove_all(ports);
}

TEST(DeviceSearch, ADeviceFoundIsNamedByItsModificationAndAddress) {
    const struct {
        int modification, address;
        const char* name;
    } cases[] = {
        {1, 12, "ПМ8613/1-4 #12"},
        {4, 250, "ПМ8613/2-3 #250"}, // 15 characters, the most a name has
        {-1, 12, "Устройство 3"},    // it answered with an exception
        {0, 12, "Устройство 3"},     // a modification the program does not know
        {9, 12, "Устройство 3"},
    };
    for (const auto& c : cases) {
        TFoundDevice device;
        device.Modification = c.modification;
        device.Address = c.address;
        EXPECT_EQ(c.name, FoundDeviceName(device, "Устройство 3")) << c.modification;
    }
}

// The search opens its line as the operations open their device: a port that cannot be opened
// is named with the device file it tried.
TEST(DeviceSearch, APortThatCannotBeOpenedIsNamedWithItsDeviceFile) {
    TScopedEnv ports("TAVR_PORT_DIR", "/nonexistent/tavr-ports");
    TDeviceSearch search(
        "Name=Щит;ioType=iotSerial;SerialComNumber=250;SerialBaudRate=9600;Address=1",
        OneAddress());
    search.Start();
    EXPECT_EQ("COM250 (/dev/ttyS249): System Error.  Code: 2.\r\nNo such file or directory",
              Ended(search).Error);
}

} // namespace

// The search on its own thread over a TCP line: how long it may take to give up on a host that
// takes no connection, and how soon Stop ends it.
#include "plugin/DeviceSearch.h"

#include "FullListener.h"
#include "ScopedEnv.h"
#include "plugin/TAVRDispatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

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
    EXPECT_EQ("Соединение не установлено", state.Error);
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

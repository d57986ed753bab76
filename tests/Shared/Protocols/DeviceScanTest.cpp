#include "Shared/Protocols/DeviceScan.h"

#include "ProtocolPeers.h"
#include "Shared/Protocols/Modbus.h"
#include "Shared/Units/StrRoutines.h"
#include "Shared/Units/SysUtils.h"
#include "TestHelpers.h"
#include "io/IOSerial.h"
#include "io/IOSocketTCP.h"

#include <chrono>
#include <thread>

#include <arpa/inet.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

enum TLineEnd { leHangup, leReset };

// The far end of a line with one device at address 1: it answers the probe, then ends the line
// when the user data is asked for, by a hang-up (a pseudo-terminal's master closed) or a reset
// (a TCP close that drops what is unsent).
class TFailingPeer {
public:
    explicit TFailingPeer(TLineEnd end) : FEnd(end) {
        if (end == leHangup) {
            char name[256];
            // The slave end stays open while the peer lives: without it the master would see
            // a hang-up before the line is opened.
            if (openpty(&FPeer, &FSlave, name, nullptr, nullptr) == 0)
                FPath = name;
            FThread = std::thread([this] { Serve(FPeer); });
        } else {
            FListener = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t length = sizeof address;
            ::bind(FListener, reinterpret_cast<sockaddr*>(&address), sizeof address);
            ::listen(FListener, 1);
            ::getsockname(FListener, reinterpret_cast<sockaddr*>(&address), &length);
            FPort = ntohs(address.sin_port);
            FThread = std::thread([this] {
                if (WaitReadable(FListener))
                    Serve(::accept(FListener, nullptr, nullptr));
            });
        }
    }
    ~TFailingPeer() {
        FThread.join();
        if (FSlave >= 0)
            ::close(FSlave);
        if (FListener >= 0)
            ::close(FListener);
    }

    std::shared_ptr<TIODevice> Line() const {
        if (FEnd == leHangup) {
            auto serial = std::make_shared<TIOSerial>();
            serial->SetPortName(FPath);
            serial->Open();
            return serial;
        }
        auto tcp = std::make_shared<TIOSocketTCP>();
        tcp->SetHost("127.0.0.1");
        tcp->SetPort(FPort);
        tcp->Open();
        return tcp;
    }

private:
    static bool WaitReadable(int fd) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 20000) == 1;
    }
    // One RTU request of 8 bytes.
    static bool Request(int fd) {
        uint8_t buffer[8];
        for (int got = 0; got < 8;) {
            if (!WaitReadable(fd))
                return false;
            ssize_t n = ::read(fd, buffer + got, sizeof buffer - got);
            if (n <= 0)
                return false;
            got += static_cast<int>(n);
        }
        return true;
    }
    void Serve(int fd) {
        if (Request(fd)) {
            TBytes reply = Bytes({1, 4, 4, 0, 0, 0, 0x30});
            uint16_t crc = ModbusCRC(static_cast<int>(reply.size()), reply.data());
            reply.push_back(crc >> 8);
            reply.push_back(crc & 0xFF);
            if (::write(fd, reply.data(), reply.size()) == static_cast<ssize_t>(reply.size()))
                Request(fd);
        }
        if (FEnd == leReset) {
            linger drop{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &drop, sizeof drop);
        }
        ::close(fd);
    }

    TLineEnd FEnd;
    int FPeer = -1;
    int FSlave = -1;
    std::string FPath;
    int FListener = -1;
    int FPort = 0;
    std::thread FThread;
};

// A line that fails while the found device's user data is read ends the scan with the line's
// error, at once; the device is not listed.
TEST(DeviceScan, ALineFailingDuringTheUserDataReadEndsTheScan) {
    TTempFolder folder;
    struct {
        TLineEnd End;
        const char* Error;
    } cases[] = {
        {leHangup, "System Error.  Code: 5.\r\nInput/output error"},
        {leReset, "System Error.  Code: 104.\r\nConnection reset by peer"},
    };
    for (const auto& c : cases) {
        TFailingPeer peer(c.End);
        TScanPlan plan;
        plan.Addresses = {1, 2};
        plan.ProbeTimeout = 2000;
        int reported = 0;
        auto start = std::chrono::steady_clock::now();
        EXPECT_THROW_MSG(ScanDevices(
                             plan, [&](int) { return peer.Line(); },
                             [&](int, int, const TFoundDevice*) { return ++reported, true; }),
                         EOSError, c.Error);
        EXPECT_EQ(0, reported);
        EXPECT_LT(SecondsSince(start), 5);
    }
}

} // namespace

// The derived probe time-out: the request's and the reply's wire time at 11 bits a character,
// rounded up to whole milliseconds, plus the answer delay and the 20 ms margin; none over TCP.
TEST(DeviceScan, TheProbeTimeOutFollowsTheLine) {
    struct {
        int Baud;
        TModbusFraming Framing;
        int AnswerDelay;
        int Timeout;
    } cases[] = {
        {57600, mmRTU, MaxAnswerDelay, 4 + 255 + 20}, // (8 + 9) x 11 bits: 3.2 ms
        {9600, mmASCII, 5, 42 + 5 + 20},              // (17 + 19) x 11 bits: 41.3 ms
        {300, mmRTU, 0, 624 + 20},                    // 187 bits at 300 baud
        {0, mmRTU, MaxAnswerDelay, 255 + 20},         // a TCP line
        {0, mmTCP, 10, 10 + 20},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.Timeout, ProbeTimeoutFor(c.Baud, c.Framing, c.AnswerDelay)) << c.Baud;
}

// Address 0 is every device's broadcast, which no device answers: a search list refuses it.
TEST(DeviceScan, AnAddressListTakesOneTo255AndRefusesTheBroadcastAddress) {
    EXPECT_EQ((std::vector<int>{1, 2, 3, 250}), ParseAddressList("1-3,250"));
    EXPECT_EQ((std::vector<int>{255}), ParseAddressList("255"));
    for (const char* text : {"0", "0-5", "7,0", "256", "5-3"}) {
        try {
            ParseAddressList(text);
            ADD_FAILURE() << text << " was taken";
        } catch (const Exception& e) {
            EXPECT_EQ(Format("Неверный список адресов: %s. Допустимы адреса 1..255, через "
                             "запятую или диапазоном 1-10",
                             text),
                      e.Message());
        }
    }
}

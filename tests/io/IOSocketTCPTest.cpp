/*
 * Runs the TCP device classes against real loopback sockets, with the test itself as the remote
 * side. The fixture points Device at the port Peer listens on; Connect opens the device first and
 * accepts afterwards, which works on one thread because the kernel finishes the handshake from the
 * backlog. A second thread comes in where something must happen during a blocking call, such as
 * late data or an Abort. Failures are compared by exception type and exact text, and the numeric
 * codes are Linux errno values. Time limits are checked loosely upwards, so that a busy machine
 * does not fail them.
 */
#include "io/IOSocketTCP.h"

#include "FullListener.h"
#include "IOAbortProbe.h"
#include "IOTestFolder.h"
#include "TestHelpers.h"

#include <chrono>
#include <regex>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

static const char NotConnected[] = "Соединение не установлено";
static const char ClosedGracefully[] = "Соединение разорвано другой стороной (Closed Gracefully).";
static const char Refused[] = "System Error.  Code: 111.\r\nConnection refused";

// A listening socket on 127.0.0.1 with a port the system chose; the test plays the peer.
struct TPeer {
    // Binding with port 0 lets the kernel pick a free port, which getsockname then reads back. If
    // one of the steps fails, Port stays 0, and SetUp stops the test on that.
    TPeer() {
        Listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(Listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(Listener, 4) == 0 &&
            ::getsockname(Listener, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            Port = ntohs(address.sin_port);
    }
    ~TPeer() {
        Drop();
        ::close(Listener);
    }
    // The connection a client made (the connect completes in the backlog before this).
    void Accept() { Connection = ::accept(Listener, nullptr, nullptr); }
    // ASSERT_EQ returns from the enclosing function, so this must return void, and a failure here
    // leaves Send but not the calling test.
    void Send(const std::string& bytes) const {
        ASSERT_EQ(ssize_t(bytes.size()), ::send(Connection, bytes.data(), bytes.size(), 0));
    }
    // Gathers bytes until count have arrived, since TCP may deliver one write in several pieces.
    // The result is shorter when the stream ends, an error occurs or 5 s pass.
    std::string Receive(size_t count) const {
        std::string got;
        auto until = TClock::now() + 5s;
        while (got.size() < count && TClock::now() < until) {
            // The short poll lets the loop look at the deadline again every 100 ms; a plain recv
            // on a silent connection would block past it.
            pollfd p{Connection, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) {
                char buffer[4096];
                ssize_t n = ::recv(Connection, buffer, sizeof buffer, 0);
                // 0 is the orderly end of the stream and -1 an error; both end the collecting, and
                // what came before is still returned.
                if (n <= 0)
                    break;
                // Appends all that was read, even beyond count: with count 1 and three bytes
                // waiting the result has three, so surplus bytes show up in the caller's
                // comparison.
                got.append(buffer, n);
            }
        }
        return got;
    }
    // Closes the connection with a reset instead of an orderly shutdown.
    void Reset() {
        // Lingering switched on with a time of 0 makes close discard unsent data and send RST,
        // which the client sees as ECONNRESET (104).
        linger l{1, 0};
        ::setsockopt(Connection, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        Drop();
    }
    void Drop() {
        if (Connection >= 0)
            ::close(Connection);
        // Makes a second Drop do nothing. The destructor calls Drop again after tests that dropped
        // the connection, and by then the old descriptor number may belong to another socket.
        Connection = -1;
    }

    int Listener = -1;
    int Connection = -1;
    int Port = 0;
};

// A local port on which nobody listens: a socket bound to it without listen. A connect to it is
// refused, and while the socket is held the system gives the port to no other test.
struct TClosedPort {
    // Takes the same steps as TPeer except listen. Port stays 0 on failure, so users assert that
    // it is positive before connecting.
    TClosedPort() {
        Socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(Socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::getsockname(Socket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            Port = ntohs(address.sin_port);
    }
    ~TClosedPort() { ::close(Socket); }
    // A copy would close the same descriptor a second time in its destructor.
    TClosedPort(const TClosedPort&) = delete;
    TClosedPort& operator=(const TClosedPort&) = delete;

    int Socket = -1;
    int Port = 0;
};

// Returns -1 when the option cannot be read, which differs from the values the tests expect, so a
// failed query fails the check.
static int IntOption(int socket, int level, int name) {
    int value = -1;
    socklen_t length = sizeof value;
    getsockopt(socket, level, name, &value, &length);
    return value;
}

class IOSocketTCPTest : public TTempFolderTest {
protected:
    void SetUp() override {
        ASSERT_GT(Peer.Port, 0);
        Device.SetHost("127.0.0.1");
        Device.SetPort(Peer.Port);
    }
    // Open has to come before Accept: accept would block for ever with no client. A failed ASSERT
    // leaves only this function, skipping the Accept.
    void Connect() {
        Device.Open();
        ASSERT_TRUE(Device.Connected());
        Peer.Accept();
    }
    // Members are destroyed in reverse order, so Device closes its end before Peer closes the
    // connection and the listener.
    TPeer Peer;
    TIOSocketTCP Device;
};

TEST_F(IOSocketTCPTest, StartsClosedWithItsDefaults) {
    TIOSocketTCPNonblockingConnect device;
    EXPECT_TRUE(device.ReuseAddress);
    EXPECT_EQ(-1, device.Socket());
    EXPECT_EQ("", device.GetHost());
    EXPECT_EQ(0, device.GetPort());
    EXPECT_EQ(0, device.GetReadTimeout());
    EXPECT_EQ(0, device.LocalPort);
    EXPECT_FALSE(device.GetKeepAlive());
    EXPECT_FALSE(device.Connecting());
    EXPECT_FALSE(device.Connected());
    char c = 0;
    EXPECT_THROW_MSG(device.Read(&c, 1), EIOSocketTCPException, NotConnected);
    EXPECT_THROW_MSG(device.Write(&c, 1), EIOSocketTCPException, NotConnected);
}

TEST_F(IOSocketTCPTest, ExchangesBytesAndLogsThem) {
    Connect();
    // The data contains a zero byte, so lengths are passed explicitly here and in the strings
    // compared below; a plain C string would end after 01 03.
    EXPECT_EQ(4, Device.Write("\x01\x03\x00\xFF", 4));
    EXPECT_EQ(std::string("\x01\x03\x00\xFF", 4), Peer.Receive(4));
    Peer.Send(std::string("\x0A\x00\x7F", 3));
    ASSERT_TRUE(Device.WaitForInput(5000));
    char buffer[8];
    EXPECT_EQ(3, Device.Read(buffer, sizeof buffer));
    EXPECT_EQ(std::string("\x0A\x00\x7F", 3), std::string(buffer, 3));
    EXPECT_FALSE(Device.WaitForInput(0));
    std::string time = R"(\d{1,2}:\d{2}:\d{2}\.\d{3})";
    // regex_match must cover the whole log: one heading, one line out, one line in. A further
    // line, for instance from the empty wait above, would fail it. The log is read while the
    // device is still open, so the lines must already be in the file.
    std::regex lines("Created on [^\r]*\r\n" + time + " out: 01 03 00 FF\r\n" + time +
                     "  in: 0A 00 7F\r\n");
    EXPECT_TRUE(std::regex_match(TrafficLog(), lines)) << TrafficLog();
}

TEST_F(IOSocketTCPTest, InputCountIsATokenForWaitingData) {
    Connect();
    EXPECT_EQ(0, Device.InputCount());
    Peer.Send("x");
    ASSERT_TRUE(Device.WaitForInput(5000));
    // The answer is 8192 with 1 byte waiting and again after 20000 more, so callers may compare it
    // with 0 but must not take it as a length.
    EXPECT_EQ(8192, Device.InputCount());
    Peer.Send(std::string(20000, 'y'));
    EXPECT_EQ(8192, Device.InputCount());
}

TEST_F(IOSocketTCPTest, ReadWaitsAtMostTheReadTimeout) {
    Connect();
    char buffer[4];
    auto start = TClock::now();
    // With the default time-out of 0 and no data, Read returns 0 at once; silence is not an error.
    EXPECT_EQ(0, Device.Read(buffer, sizeof buffer));
    EXPECT_LT(TClock::now() - start, 1000ms);

    Device.SetReadTimeout(200);
    start = TClock::now();
    EXPECT_EQ(0, Device.Read(buffer, sizeof buffer));
    auto waited = TClock::now() - start;
    // The lower bound shows that Read really waited the 200 ms; the upper one leaves room for a
    // slow scheduler.
    EXPECT_GE(waited, 200ms);
    EXPECT_LT(waited, 2000ms);

    std::thread late([&] {
        std::this_thread::sleep_for(50ms);
        Peer.Send("z");
    });
    Device.SetReadTimeout(10000);
    start = TClock::now();
    // One byte is enough to end the wait: Read neither fills the 4-byte buffer nor uses up its 10
    // s.
    EXPECT_EQ(1, Device.Read(buffer, sizeof buffer));
    EXPECT_LT(TClock::now() - start, 5000ms);
    late.join();
}

TEST_F(IOSocketTCPTest, OrderlyShutdownOfThePeerClosesTheDevice) {
    Connect();
    Peer.Drop();
    char c;
    // The end of the stream also makes a socket readable, so the wait answers true although no
    // byte is there. The Read that follows is what reports the closing and releases the socket.
    EXPECT_TRUE(Device.WaitForInput(5000));
    EXPECT_THROW_MSG(Device.Read(&c, 1), EIOSocketTCPException, ClosedGracefully);
    EXPECT_FALSE(Device.Connected());
    EXPECT_EQ(-1, Device.Socket());
}

TEST_F(IOSocketTCPTest, ResetByThePeerClosesTheDevice) {
    Connect();
    Peer.Reset();
    char c;
    EXPECT_TRUE(Device.WaitForInput(5000));
    EXPECT_THROW_MSG(Device.Read(&c, 1), EOSError,
                     "System Error.  Code: 104.\r\nConnection reset by peer");
    EXPECT_FALSE(Device.Connected());
    EXPECT_EQ(-1, Device.Socket());
    // The error code outlives the socket, so the cause can still be asked for after the device has
    // closed itself.
    EXPECT_EQ(104u, Device.LastError());
}

// By default, writing to a broken connection raises SIGPIPE, which would end the whole test
// program; the failure must arrive as an exception instead.
TEST_F(IOSocketTCPTest, WriteToAResetConnectionFailsWithoutASignal) {
    Connect();
    Peer.Reset();
    auto until = TClock::now() + 5s;
    std::string text;
    // A write may still be accepted before the reset has been processed, so writing goes on until
    // one fails. That failure disconnects the device, which ends the loop. Either ECONNRESET or
    // EPIPE may be reported, depending on which the kernel notices first.
    while (Device.Connected() && TClock::now() < until) {
        try {
            Device.Write("ping", 4);
            std::this_thread::sleep_for(10ms);
        } catch (const EOSError& e) {
            text = e.what();
        }
    }
    EXPECT_TRUE(text == "System Error.  Code: 104.\r\nConnection reset by peer" ||
                text == "System Error.  Code: 32.\r\nBroken pipe")
        << text;
    EXPECT_FALSE(Device.Connected());
}

TEST_F(IOSocketTCPTest, KeepAliveIsSetWhenTheSocketIsCreated) {
    Device.SetKeepAlive(true);
    Connect();
    EXPECT_EQ(1, IntOption(Device.Socket(), SOL_SOCKET, SO_KEEPALIVE));
    EXPECT_EQ(10, IntOption(Device.Socket(), IPPROTO_TCP, TCP_KEEPIDLE));
    EXPECT_EQ(1, IntOption(Device.Socket(), IPPROTO_TCP, TCP_KEEPINTVL));
    EXPECT_EQ(1, IntOption(Device.Socket(), SOL_SOCKET, SO_REUSEADDR));
    // The setting goes into the socket at its creation, so a change while connected is refused and
    // the old value stays.
    EXPECT_THROW_MSG(Device.SetKeepAlive(false), EIOSocketTCPException,
                     "Невозможно изменить значение Keepalive так как соединение уже установлено");
    EXPECT_TRUE(Device.GetKeepAlive());

    TIOSocketTCP plain;
    plain.SetHost("127.0.0.1");
    plain.SetPort(Peer.Port);
    // This connection is never accepted; completing in the listener's backlog is enough for
    // reading the socket's options.
    plain.Open();
    EXPECT_EQ(0, IntOption(plain.Socket(), SOL_SOCKET, SO_KEEPALIVE));
}

TEST_F(IOSocketTCPTest, RefusedConnectKeepsTheSocketForAnotherAttempt) {
    TClosedPort closed;
    ASSERT_GT(closed.Port, 0);
    Device.SetPort(closed.Port);
    EXPECT_THROW_MSG(Device.Open(), EOSError, Refused);
    EXPECT_FALSE(Device.Connected());
    // Unlike after a connect time-out or a close by the peer, the descriptor is kept here, and
    // Close is what releases it.
    EXPECT_GE(Device.Socket(), 0);
    EXPECT_EQ(111u, Device.LastError());
    Device.Close();
    EXPECT_EQ(-1, Device.Socket());
}

TEST_F(IOSocketTCPTest, EmptyHostCannotBeConnected) {
    Device.SetHost("");
    // ResolveAddresses finds no address for an empty host, yet the error is code 99 and not the
    // message naming the host that unknown names get.
    EXPECT_THROW_MSG(Device.Open(), EOSError,
                     "System Error.  Code: 99.\r\nCannot assign requested address");
    EXPECT_FALSE(Device.Connected());
}

TEST_F(IOSocketTCPTest, HostNameIsResolvedForTheConnect) {
    // Peer listens on IPv4 alone. Where localhost also stands for ::1, the connect must still
    // arrive at 127.0.0.1.
    Device.SetHost("localhost");
    Connect();
    Device.Write("a", 1);
    EXPECT_EQ("a", Peer.Receive(1));
}

TEST_F(IOSocketTCPTest, DestroyingAConnectedDeviceClosesIt) {
    {
        // A local device instead of the fixture's, because its destructor has to run while Peer
        // can still observe the result.
        TIOSocketTCP device;
        device.SetHost("127.0.0.1");
        device.SetPort(Peer.Port);
        device.Open();
        Peer.Accept();
    }
    EXPECT_EQ("", Peer.Receive(1)); // end of stream at once
}

// Calls Open every 10 ms, as the owners do, until connected or an error; 5 s at most.
static void OpenRepeatedly(TIOSocketTCPNonblockingConnect& device) {
    // Exceptions from Open pass through to the caller. Running out of time is not reported here,
    // so callers check Connected themselves.
    auto until = TClock::now() + 5s;
    while (!device.Connected() && TClock::now() < until) {
        device.Open();
        if (!device.Connected())
            std::this_thread::sleep_for(10ms);
    }
}

TEST_F(IOSocketTCPTest, NonblockingConnectCompletesOverRepeatedOpens) {
    TIOSocketTCPNonblockingConnect device;
    device.SetHost("127.0.0.1");
    device.SetPort(Peer.Port);
    OpenRepeatedly(device);
    ASSERT_TRUE(device.Connected());
    EXPECT_FALSE(device.Connecting());
    Peer.Accept();
    // back in blocking mode: a read time-out waits
    device.SetReadTimeout(5000);
    std::thread late([&] {
        std::this_thread::sleep_for(50ms);
        Peer.Send("ok");
    });
    char buffer[4];
    EXPECT_EQ(2, device.Read(buffer, sizeof buffer));
    late.join();
    EXPECT_EQ(2, device.Write("go", 2));
    EXPECT_EQ("go", Peer.Receive(2));
}

TEST_F(IOSocketTCPTest, NonblockingConnectToAClosedPortFails) {
    TClosedPort closed;
    ASSERT_GT(closed.Port, 0);
    TIOSocketTCPNonblockingConnect device;
    device.SetHost("127.0.0.1");
    device.SetPort(closed.Port);
    // The refusal may surface in the first Open or a later one. It comes with its own text and
    // type, not as the EOSError of the blocking connect.
    EXPECT_THROW_MSG(OpenRepeatedly(device), EIOSocketTCPException,
                     "Асинхронное соединение не установлено");
    EXPECT_FALSE(device.Connected());
    EXPECT_FALSE(device.Connecting());
    device.Close();
    EXPECT_EQ(-1, device.Socket());
}

// Abort from another thread ends each kind of wait at once with the closed error; the socket
// stays until Close, after which Open makes the device usable again.
TEST_F(IOSocketTCPTest, AbortFromAnotherThreadBreaksOffAPendingWait) {
    std::string lot(64 << 20, 'w'); // more than the connection buffers while nobody reads
    char buffer[16];
    struct {
        const char* Name;
        std::function<void()> Pending;
    } cases[] = {
        {"WaitForInput", [&] { Device.WaitForInput(10000); }},
        {"Read with a read time-out",
         [&] {
             Device.SetReadTimeout(-1);
             Device.Read(buffer, sizeof buffer);
         }},
        {"Write that the peer does not take", [&] { Device.Write(lot.data(), int(lot.size())); }},
    };
    for (auto& c : cases) {
        // The Read case leaves -1 behind, which would otherwise carry over into the case after it.
        Device.SetReadTimeout(0);
        Connect();
        TAbortOutcome outcome = AbortWhilePending(Device, c.Pending);
        EXPECT_EQ(NotConnected, outcome.Error) << c.Name;
        // The waits would last 10 s or longer by themselves, so 50 ms can only be met by the Abort
        // breaking them off.
        EXPECT_LT(outcome.After, 50ms) << c.Name;
        EXPECT_FALSE(Device.Connected()) << c.Name;
        EXPECT_GE(Device.Socket(), 0) << c.Name;
        EXPECT_THROW_MSG(Device.Read(buffer, 1), EIOSocketTCPException, NotConnected);
        EXPECT_THROW_MSG(Device.Write("x", 1), EIOSocketTCPException, NotConnected);
        EXPECT_THROW_MSG(Device.WaitForInput(10000), EIOSocketTCPException, NotConnected);
        // Open fails too: the abort holds until Close, so an owner that keeps calling Open cannot
        // reconnect by accident.
        EXPECT_THROW_MSG(Device.Open(), EIOSocketTCPException, NotConnected);
        Device.Close();
        EXPECT_EQ(-1, Device.Socket()) << c.Name;
        // Accept overwrites Connection without closing it, so the old descriptor must go before
        // the next round.
        Peer.Drop();
    }

    Connect(); // re-armed by Close, on a new socket
    Device.SetReadTimeout(5000);
    Peer.Send("ok");
    EXPECT_EQ(2, Device.Read(buffer, sizeof buffer));
}

TEST_F(IOSocketTCPTest, AbortBreaksOffAConnectThatIsNotAnswered) {
    TFullListener full;
    ASSERT_GT(full.Port, 0);
    Device.SetPort(full.Port);
    TAbortOutcome outcome = AbortWhilePending(Device, [&] { Device.Open(); });
    EXPECT_EQ(NotConnected, outcome.Error);
    EXPECT_LT(outcome.After, 50ms);
    EXPECT_FALSE(Device.Connected());
    // An Abort that comes before the connect holds for it: the Open fails at once.
    TIOSocketTCP early;
    early.SetHost("127.0.0.1");
    early.SetPort(full.Port);
    early.Abort();
    auto start = TClock::now();
    EXPECT_THROW_MSG(early.Open(), EIOSocketTCPException, NotConnected);
    EXPECT_LT(TClock::now() - start, 50ms);
    // The abort came before there was a connection, and the failed Open leaves no socket behind.
    EXPECT_EQ(-1, early.Socket());

    TIOSocketTCPNonblockingConnect connecting;
    connecting.SetHost("127.0.0.1");
    connecting.SetPort(full.Port);
    // The first Open returns with the connect still pending, so the Abort below meets a device
    // that is connecting but not waiting inside a call.
    connecting.Open();
    EXPECT_TRUE(connecting.Connecting());
    connecting.Abort();
    EXPECT_THROW_MSG(connecting.Open(), EIOSocketTCPException, NotConnected);
    EXPECT_FALSE(connecting.Connecting());
    // The first Open after the Abort clears the connecting state, and the second must not take
    // that as leave to start afresh.
    EXPECT_THROW_MSG(connecting.Open(), EIOSocketTCPException, NotConnected);
    connecting.Close();
    connecting.SetPort(Peer.Port);
    OpenRepeatedly(connecting); // a new connect, re-armed by Close
    EXPECT_TRUE(connecting.Connected());
}

TEST_F(IOSocketTCPTest, ConnectTimeoutEndsAConnectThatIsNotAnswered) {
    TFullListener full;
    ASSERT_GT(full.Port, 0);
    Device.SetPort(full.Port);
    Device.SetConnectTimeout(300);
    auto start = TClock::now();
    EXPECT_THROW_MSG(Device.Open(), EIOSocketTCPException, NotConnected);
    auto waited = TClock::now() - start;
    EXPECT_GE(waited, 300ms);
    EXPECT_LT(waited, 3000ms);
    // The timed-out socket is already gone, so the next Connect needs no Close first. The error
    // text is the same as after an Abort; the waited time tells the two apart.
    EXPECT_EQ(-1, Device.Socket());
    Device.SetPort(Peer.Port);
    Connect(); // a new socket for the next attempt
}

TEST_F(IOSocketTCPTest, AHostThatCannotBeFoundIsNamed) {
    // The .invalid domain is reserved and never resolves; 300 exceeds the 255 an address part can
    // hold, so the second is no IPv4 address either.
    for (const char* host : {"nosuchhost.invalid", "300.1.2.3"}) {
        Device.SetHost(host);
        EXPECT_THROW_MSG(Device.Open(), EIOSocketTCPException,
                         std::string("Не удается найти узел ") + host);
        TIOSocketTCPNonblockingConnect connecting;
        connecting.SetHost(host);
        connecting.SetPort(Peer.Port);
        EXPECT_THROW_MSG(connecting.Open(), EIOSocketTCPException,
                         std::string("Не удается найти узел ") + host);
    }
}

TEST(ResolveHost, AnswersDottedAddresses) {
    struct {
        const char* Text;
        const char* Address;
    } cases[] = {
        {"", "0.0.0.0"},
        {"127.0.0.1", "127.0.0.1"},
        {"localhost", "127.0.0.1"},
        {"10.1.2.3", "10.1.2.3"},
        {"300.1.2.3", ""},
        {"1.2.3.4x", ""},
        {"no-such-host.invalid", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.Address, ResolveHost(c.Text)) << c.Text;
}

// The connect's own lookup takes every form of host a device line or tavrio may give.
TEST(ResolveAddresses, TakesNamesIPv4AndIPv6) {
    // Brackets around an IPv6 address are removed before the lookup, so [] counts as an empty host
    // and gives no address.
    const struct {
        const char* Host;
        int Family; // of the first address; AF_UNSPEC for none
    } cases[] = {
        {"127.0.0.1", AF_INET}, {"::1", AF_INET6}, {"[::1]", AF_INET6},
        {"", AF_UNSPEC},        {"[]", AF_UNSPEC}, {"no-such-host.invalid", AF_UNSPEC},
    };
    for (const auto& c : cases) {
        const std::vector<TSocketAddress> found = ResolveAddresses(c.Host, 502);
        EXPECT_EQ(c.Family, found.empty() ? AF_UNSPEC : found[0].Family()) << c.Host;
    }
    // The family is left unchecked, because whether localhost gives IPv4 or IPv6 first depends on
    // the machine.
    const std::vector<TSocketAddress> local = ResolveAddresses("localhost", 502);
    ASSERT_FALSE(local.empty());
    const std::vector<TSocketAddress> dotted = ResolveAddresses("10.1.2.3", 502);
    // Exactly one entry: a repeated address would make a connect that goes through the list try
    // the same target again.
    ASSERT_EQ(1u, dotted.size());
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(dotted[0].Address);
    // Ports are held in network byte order: 502 is 0x01F6, stored as the bytes 01 F6.
    EXPECT_EQ(htons(502), v4.sin_port);
    EXPECT_EQ(inet_addr("10.1.2.3"), v4.sin_addr.s_addr);
}

// Digits are taken as a number and names looked up as services, http giving 80. Empty text means
// port 0, but an unknown name raises a conversion error.
TEST(ResolvePort, AnswersServicesAndNumbers) {
    EXPECT_EQ(0, ResolvePort(""));
    EXPECT_EQ(502, ResolvePort("502"));
    EXPECT_EQ(80, ResolvePort("http"));
    EXPECT_THROW_MSG(ResolvePort("no-such-service"), EConvertError,
                     "\"no-such-service\" не является целым числом");
    sockaddr_in address = MakeSockAddr("192.168.1.20", "502");
    EXPECT_EQ(AF_INET, address.sin_family);
    EXPECT_EQ(htons(502), address.sin_port);
    EXPECT_EQ(inet_addr("192.168.1.20"), address.sin_addr.s_addr);
}

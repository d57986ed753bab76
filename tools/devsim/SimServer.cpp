/*
 * Runs the simulated device behind a loopback TCP listener or a pseudo-terminal, in one thread.
 * Serve polls the descriptors and appends what arrives to the connection's input; OnInput cuts
 * requests from it, serial frames by SimScanFrame or MBAP frames by their length field. A request
 * for a served address takes the next fault from the queue, the device makes the reply, and the
 * fault bends the payload or the finished frame. Replies are queued with a due time, which Flush
 * honours and PollTimeout turns into the next wait. A stop signal ends the loop.
 */
#include "tools/devsim/SimServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <list>
#include <map>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

using TClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Quiet time that ends an RTU frame whose length its function does not tell, or drops the
// incomplete rest of one.
constexpr auto FrameGap = 20ms;

volatile std::sig_atomic_t Stopping = 0;

void OnStopSignal(int) {
    Stopping = 1;
}

struct TOutput {
    TClock::time_point Due;
    TBytes Bytes;
    bool CloseAfter = false; // the connection ends once these bytes are out
};

// Outputs leave in queue order: one that is due early still waits for those before it. LastInput
// is when bytes last came, from which the frame gap is counted.
struct TConnection {
    int Fd;
    TBytes Input;
    TClock::time_point LastInput;
    std::deque<TOutput> Outputs;
};

const char* KindName(TSimFrameKind kind) {
    return kind == sfRTU ? "RTU" : kind == sfASCII ? "ASCII" : "FT1.2";
}

class TServer {
public:
    TServer(const TSimOptions& options, TSimDevice& device, TSimFaultQueue& faults)
        : FOptions(options), FDevice(device), FFaults(faults) {}

    void Serve(int listener, int pty);

private:
    void OnInput(TConnection& c, bool silence);
    void OnMBAPInput(TConnection& c);
    void ServeMBAP(TConnection& c, const TBytes& request);
    void ServeFrame(TConnection& c, const TSimScan& scan);
    TBytes BuildReply(TSimDevice& device, const TSimScan& scan, const TSimFault& fault);
    TSimDevice& DeviceAt(int address);
    void Schedule(TConnection& c, TBytes frame, size_t requestLength, int lateMs);
    bool Flush(TConnection& c);
    timespec PollTimeout() const;

    const TSimOptions& FOptions;
    TSimDevice& FDevice;
    TSimFaultQueue& FFaults;
    std::list<TConnection> FConnections;
    std::map<int, TSimDevice> FDevices; // with Separate: each address's own, copied from FDevice
};

TSimDevice& TServer::DeviceAt(int address) {
    if (!FOptions.Separate)
        return FDevice;
    // The copy is made when an address is first asked for and found again later, so what is
    // written through one address stays there. A std::map keeps the returned reference valid as
    // others are added.
    return FDevices.try_emplace(address, FDevice).first->second;
}

// A device that changes the area as it stores it: one byte of a record write, one higher.
void AlterStoredByte(TSimDevice& device, const TBytes& request, int address) {
    if (request.size() < 10 || request[1] != 0x15)
        return;
    // Bytes 6-7 hold the start address and 8-9 the length in words: start 0100h with 4 words
    // covers 0100h to 0107h. Without an argument the first byte is changed; an address outside the
    // record changes nothing.
    const int start = request[6] << 8 | request[7];
    const int length = 2 * (request[8] << 8 | request[9]);
    if (address < 0)
        address = start;
    if (address >= start && address < start + length && address < 65536)
        ++device.Memory[address];
}

// Ten bit times a byte: at 9600 baud 10 / 9600 s, about 1.04 ms. The baud rate must be above zero;
// Schedule turns other rates away before it calls this.
TClock::duration ByteTime(int baud) {
    return std::chrono::duration_cast<TClock::duration>(std::chrono::duration<double>(10.0 / baud));
}

// Faults of the payload are applied before framing, so the check bytes match the changed payload
// and the reply looks well formed; faults of the check, the length or the repetition work on the
// finished frame. An empty result means that nothing is sent, which is also what an exception
// fault gives for FT1.2.
TBytes TServer::BuildReply(TSimDevice& device, const TSimScan& scan, const TSimFault& fault) {
    TBytes payload;
    if (scan.Kind == sfFT12) {
        if (fault.Kind == TSimFault::fkException)
            return {};
        payload = device.ServeFT12(scan.Payload);
    } else if (fault.Kind == TSimFault::fkException) {
        payload = {scan.Payload[0], static_cast<uint8_t>(scan.Payload[1] | 0x80),
                   static_cast<uint8_t>(fault.Argument)};
    } else {
        payload = device.ServeModbus(scan.Payload);
        // The reply is already made, so it does not show the change. A reply with the high bit set
        // in its function is an exception, and then no byte is altered.
        if (fault.Kind == TSimFault::fkAlter && !payload.empty() && !(payload[1] & 0x80))
            AlterStoredByte(device, scan.Payload, fault.Argument);
    }
    if (payload.empty())
        return {};
    if (fault.Kind == TSimFault::fkBadEcho)
        payload.back() ^= 1;
    if (fault.Kind == TSimFault::fkWrongAddress)
        payload[0] += 1;
    if (fault.Kind == TSimFault::fkWrongFunction) // 3 and 4 trade places, others their neighbour
        payload[1] = payload[1] == 4 ? 3 : payload[1] == 3 ? 4 : payload[1] ^ 1;
    TBytes frame;
    if (scan.Kind == sfFT12) {
        frame.reserve(payload.size() + 3);
        frame.push_back(0x10);
        for (uint8_t b : payload)
            frame.push_back(b);
        frame.push_back(SimFT12Sum(payload.data(), payload.size()));
        frame.push_back(0x16);
        // The sum follows the start byte and seven user octets, so it is at index 8.
        if (fault.Kind == TSimFault::fkBadCheck)
            frame[8] += 1;
    } else if (scan.Kind == sfASCII) {
        frame = SimFrameASCII(payload, FOptions.LowerCase);
        if (fault.Kind == TSimFault::fkBadCheck) {
            uint8_t wrong = SimLRC(payload.data(), payload.size()) + 1;
            const char* digits = FOptions.LowerCase ? "0123456789abcdef" : "0123456789ABCDEF";
            // The frame ends in two LRC digits, CR and LF. The wrong value is written as valid
            // digits, so only the comparison fails.
            frame[frame.size() - 4] = digits[wrong >> 4];
            frame[frame.size() - 3] = digits[wrong & 15];
        }
    } else {
        frame = SimFrameRTU(payload);
        if (fault.Kind == TSimFault::fkBadCheck)
            frame.back() ^= 0xFF;
    }
    if (fault.Kind == TSimFault::fkShort) {
        // By default only the last byte is lost; an argument beyond the frame's size leaves it
        // whole, and 0 leaves nothing to send.
        size_t keep = fault.Argument >= 0 ? static_cast<size_t>(fault.Argument) : frame.size() - 1;
        frame.resize(std::min(keep, frame.size()));
    }
    if (fault.Kind == TSimFault::fkTwice) {
        const TBytes once = frame;
        frame.insert(frame.end(), once.begin(), once.end());
    }
    if (fault.Kind == TSimFault::fkNoise)
        frame.insert(frame.begin(), {0xFF, 0x00, 0x7E});
    return frame;
}

void TServer::Schedule(TConnection& c, TBytes frame, size_t requestLength, int lateMs) {
    auto due = TClock::now() + std::chrono::milliseconds(lateMs);
    if (FOptions.Baud <= 0) {
        c.Outputs.push_back({due, std::move(frame)});
        return;
    }
    // The request took its wire time to arrive; each reply byte leaves when it is on the wire.
    auto byteTime = ByteTime(FOptions.Baud);
    // At 9600 baud the first byte of a reply to an 8-byte request is due after 9 byte times, 9.375
    // ms, plus any lateness. An echo passes length 0, so its 8 bytes take times 1 to 8 and the
    // reply follows them.
    due += byteTime * static_cast<long>(requestLength);
    for (uint8_t b : frame) {
        due += byteTime;
        c.Outputs.push_back({due, TBytes{b}});
    }
}

void TServer::ServeFrame(TConnection& c, const TSimScan& scan) {
    const char* kind = KindName(scan.Kind);
    TBytes request(c.Input.begin(), c.Input.begin() + scan.Length);
    if (FOptions.Echo) // the line's echo comes whoever the request is for
        Schedule(c, request, 0, 0);
    if (!scan.CheckOk || scan.Payload.size() < 2) {
        if (FOptions.Log)
            std::fprintf(stderr, "devsim: %s in: %s (bad frame, ignored)\n", kind,
                         SimHexDump(request).c_str());
        return;
    }
    if (!FOptions.Addresses.count(scan.Payload[0])) {
        if (FOptions.Log)
            std::fprintf(stderr, "devsim: %s in: %s (address %d not served)\n", kind,
                         SimHexDump(request).c_str(), scan.Payload[0]);
        return;
    }
    // Taken only after the frame and address checks, so a damaged frame or one for another address
    // uses up no fault.
    TSimFault fault = FFaults.Next();
    // A silent fault does not call the device at all, so a write it covers is not stored.
    TBytes frame = fault.Kind == TSimFault::fkSilent
                       ? TBytes()
                       : BuildReply(DeviceAt(scan.Payload[0]), scan, fault);
    if (FOptions.Log) {
        std::string note;
        if (fault.Kind != TSimFault::fkOk) {
            note = std::string(" [") + SimFaultName(fault.Kind);
            if (fault.Argument >= 0)
                note += ":" + std::to_string(fault.Argument);
            note += "]";
        }
        std::fprintf(stderr, "devsim: %s in: %s out: %s%s\n", kind, SimHexDump(request).c_str(),
                     frame.empty() ? "(none)" : SimHexDump(frame).c_str(), note.c_str());
    }
    if (!frame.empty())
        Schedule(c, std::move(frame), scan.Length,
                 fault.Kind == TSimFault::fkLate ? fault.Argument : 0);
}

uint16_t Word(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

// The length field counts the payload, unit byte included; lengthDelta changes the field alone. A
// 5-byte payload with delta 1 announces 6 bytes but sends 5.
TBytes MBAPFrame(uint16_t transaction, uint16_t protocol, const TBytes& payload, int lengthDelta) {
    const int length = static_cast<int>(payload.size()) + lengthDelta;
    // Sized first and filled in place: an insert behind the header makes g++ 12 warn falsely.
    TBytes frame(6 + payload.size());
    frame[0] = static_cast<uint8_t>(transaction >> 8);
    frame[1] = static_cast<uint8_t>(transaction);
    frame[2] = static_cast<uint8_t>(protocol >> 8);
    frame[3] = static_cast<uint8_t>(protocol);
    frame[4] = static_cast<uint8_t>(length >> 8);
    frame[5] = static_cast<uint8_t>(length);
    std::copy(payload.begin(), payload.end(), frame.begin() + 6);
    return frame;
}

// One MBAP request: the header's transaction and protocol come back with the reply.
void TServer::ServeMBAP(TConnection& c, const TBytes& request) {
    // The payload starts at the unit byte, behind the six header bytes; OnMBAPInput lets through
    // only lengths of 2 or more, so unit and function are present.
    const TBytes payload(request.begin() + 6, request.end());
    const uint16_t transaction = Word(request.data());
    const uint16_t protocol = Word(request.data() + 2);
    if (protocol != 0 || !FOptions.Addresses.count(payload[0])) {
        if (FOptions.Log)
            std::fprintf(stderr, "devsim: MBAP in: %s (not served)\n", SimHexDump(request).c_str());
        return;
    }
    TSimFault fault = FFaults.Next();
    TBytes reply;
    if (fault.Kind == TSimFault::fkException)
        reply = {payload[0], static_cast<uint8_t>(payload[1] | 0x80),
                 static_cast<uint8_t>(fault.Argument)};
    else if (fault.Kind != TSimFault::fkSilent)
        reply = FDevice.ServeModbus(payload);
    TBytes frame;
    bool close = false;
    if (!reply.empty()) {
        if (fault.Kind == TSimFault::fkBadEcho)
            reply.back() ^= 1;
        if (fault.Kind == TSimFault::fkBadUnit)
            reply[0] += 1;
        // The foreign reply goes first, in the same output as the right one; for transaction 0 the
        // number wraps to FFFFh.
        if (fault.Kind == TSimFault::fkOtherTransaction)
            frame = MBAPFrame(static_cast<uint16_t>(transaction - 1), 0, reply, 0);
        // MBAP frames carry no check bytes, so a bad check is shown as protocol 1 in place of 0.
        const TBytes own = MBAPFrame(transaction, fault.Kind == TSimFault::fkBadCheck ? 1 : 0,
                                     reply, fault.Kind == TSimFault::fkBadLength ? 1 : 0);
        frame.insert(frame.end(), own.begin(), own.end());
        if (fault.Kind == TSimFault::fkShort || fault.Kind == TSimFault::fkClose) {
            size_t keep = fault.Argument >= 0 ? static_cast<size_t>(fault.Argument)
                                              : frame.size() - std::min<size_t>(3, frame.size());
            frame.resize(std::min(keep, frame.size()));
            close = fault.Kind == TSimFault::fkClose;
        }
    }
    if (FOptions.Log)
        std::fprintf(stderr, "devsim: MBAP in: %s out: %s%s%s\n", SimHexDump(request).c_str(),
                     frame.empty() ? "(none)" : SimHexDump(frame).c_str(),
                     fault.Kind == TSimFault::fkOk ? "" : " ",
                     fault.Kind == TSimFault::fkOk ? "" : SimFaultName(fault.Kind));
    // A close with argument 0 has an empty frame but must still be queued, since the connection
    // ends through its output.
    if (frame.empty() && !close)
        return;
    auto due = TClock::now() +
               std::chrono::milliseconds(fault.Kind == TSimFault::fkLate ? fault.Argument : 0);
    c.Outputs.push_back({due, std::move(frame), close});
}

// The MBAP header tells each frame's length; a length no request can have leaves the stream
// without frame boundaries, so what came is dropped.
void TServer::OnMBAPInput(TConnection& c) {
    while (c.Input.size() >= 6) {
        const int length = Word(c.Input.data() + 4);
        if (length < 2 || length > 254) {
            c.Input.clear();
            return;
        }
        if (c.Input.size() < static_cast<size_t>(6 + length))
            return;
        const TBytes request(c.Input.begin(), c.Input.begin() + 6 + length);
        c.Input.erase(c.Input.begin(), c.Input.begin() + 6 + length);
        ServeMBAP(c, request);
    }
}

void TServer::OnInput(TConnection& c, bool silence) {
    if (FOptions.ModbusTCP) {
        OnMBAPInput(c);
        return;
    }
    // Goes on until the scan asks for more bytes, since one read may hold several frames. Garbage
    // is erased unanswered. A Frame or Garbage result has a length above zero, so the loop moves
    // on, and an empty buffer scans as incomplete.
    for (;;) {
        TSimScan scan = SimScanFrame(c.Input, silence);
        if (scan.State == TSimScan::Incomplete)
            return;
        if (scan.State == TSimScan::Frame)
            ServeFrame(c, scan);
        c.Input.erase(c.Input.begin(), c.Input.begin() + scan.Length);
    }
}

// Writes the outputs that are due and stops at the first that is not. False tells the caller to
// end the connection, after a failed write or an output marked CloseAfter; Serve does not act on
// it for the pseudo-terminal.
bool TServer::Flush(TConnection& c) {
    auto now = TClock::now();
    while (!c.Outputs.empty() && c.Outputs.front().Due <= now) {
        const TBytes& bytes = c.Outputs.front().Bytes;
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(c.Fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return false;
            done += static_cast<size_t>(n);
        }
        const bool close = c.Outputs.front().CloseAfter;
        c.Outputs.pop_front();
        if (close)
            return false;
    }
    return true;
}

// To the microsecond: paced reply bytes fall due every few hundred microseconds, and a wait
// rounded up to whole milliseconds would add its rounding to every reply.
timespec TServer::PollTimeout() const {
    auto now = TClock::now();
    // At most 200 ms, so a signal that lands between the test of Stopping and ppoll is noticed
    // soon.
    auto next = now + 200ms;
    for (const auto& c : FConnections) {
        if (!c.Outputs.empty())
            next = std::min(next, c.Outputs.front().Due);
        if (!c.Input.empty() && !FOptions.ModbusTCP)
            next = std::min(next, c.LastInput + FrameGap);
    }
    // A time already past gives a zero wait, as ppoll refuses a negative one.
    auto ns =
        next <= now ? 0 : std::chrono::duration_cast<std::chrono::nanoseconds>(next - now).count();
    return {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

// The pollfd list is rebuilt on each turn: the listener first if there is one, then the
// connections in list order, and the index at walks it in step with the list.
void TServer::Serve(int listener, int pty) {
    if (pty >= 0)
        FConnections.push_back({pty, {}, TClock::now(), {}});
    std::vector<pollfd> fds;
    while (!Stopping) {
        fds.clear();
        if (listener >= 0)
            fds.push_back({listener, POLLIN, 0});
        for (const auto& c : FConnections)
            fds.push_back({c.Fd, POLLIN, 0});
        timespec timeout = PollTimeout();
        int ready = ::ppoll(fds.data(), fds.size(), &timeout, nullptr);
        // A signal leaves revents at the zeros set above, so the turn goes on with nothing ready
        // and still flushes.
        if (ready < 0 && errno != EINTR)
            break;
        size_t at = 0;
        if (listener >= 0 && (fds[at++].revents & POLLIN)) {
            int client = ::accept(listener, nullptr, nullptr);
            if (client >= 0) {
                // Paced replies go out a byte at a time; Nagle's algorithm would hold each byte
                // back until the previous one is acknowledged.
                int on = 1;
                ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                // The new connection has no pollfd yet; the bound on at in the loop below leaves
                // it for the next turn.
                FConnections.push_back({client, {}, TClock::now(), {}});
            }
        }
        auto now = TClock::now();
        for (auto it = FConnections.begin(); it != FConnections.end() && at < fds.size(); ++at) {
            TConnection& c = *it;
            bool closed = false;
            if (fds[at].revents & (POLLIN | POLLHUP | POLLERR)) {
                uint8_t buffer[4096];
                ssize_t n = ::read(c.Fd, buffer, sizeof buffer);
                if (n > 0) {
                    c.Input.insert(c.Input.end(), buffer, buffer + n);
                    c.LastInput = now;
                    OnInput(c, false);
                } else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EIO)) {
                    // The pseudo-terminal is not closed here: its clients come and go on the same
                    // master, while a TCP connection is finished.
                    closed = c.Fd != pty;
                }
            }
            // Input read in this turn has LastInput equal to now, so it is not taken for quiet.
            if (!c.Input.empty() && now - c.LastInput >= FrameGap && !FOptions.ModbusTCP)
                OnInput(c, true);
            if (!closed && !Flush(c))
                closed = c.Fd != pty;
            if (closed) {
                ::close(c.Fd);
                it = FConnections.erase(it);
            } else {
                ++it;
            }
        }
        // Sends outputs that fell due while other connections were handled. Flush stands first in
        // the test so that the pseudo-terminal is flushed too and only its closing is left out.
        for (auto it = FConnections.begin(); it != FConnections.end();) {
            if (!Flush(*it) && it->Fd != pty) {
                ::close(it->Fd);
                it = FConnections.erase(it);
            } else {
                ++it;
            }
        }
    }
}

int OpenPty(std::string& path, int& slave) {
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) < 0 || ::unlockpt(master) < 0)
        return -1;
    path = ::ptsname(master);
    // Holding the slave open keeps the master readable while no client has the line open, and
    // raw mode keeps the line discipline from touching the bytes before a client sets it up.
    slave = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    if (slave < 0)
        return -1;
    termios tio;
    ::tcgetattr(slave, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(slave, TCSANOW, &tio);
    return master;
}

// Binds to the loopback address only. Port 0 lets the system choose, so the port really bound is
// read back into actual.
int Listen(int port, bool ipv6, int& actual) {
    int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (ipv6) {
        auto* address = reinterpret_cast<sockaddr_in6*>(&storage);
        address->sin6_family = AF_INET6;
        address->sin6_port = htons(static_cast<uint16_t>(port));
        address->sin6_addr = in6addr_loopback;
        length = sizeof *address;
    } else {
        auto* address = reinterpret_cast<sockaddr_in*>(&storage);
        address->sin_family = AF_INET;
        address->sin_port = htons(static_cast<uint16_t>(port));
        address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof *address;
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) < 0 || ::listen(fd, 8) < 0) {
        ::close(fd);
        return -1;
    }
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length);
    actual = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                        : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
    return fd;
}

} // namespace

// Sets up one of the two lines, prints its port or path on standard output for whoever started it,
// and serves until SIGINT or SIGTERM. The result is 1 when the set-up fails, 0 once the serving
// has ended.
int SimServe(const TSimOptions& options, TSimDevice& device, TSimFaultQueue& faults) {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    // A write to a connection the client has closed then fails with EPIPE, which ends that
    // connection instead of the process.
    std::signal(SIGPIPE, SIG_IGN);

    int listener = -1, pty = -1, slave = -1;
    std::string pathOfPty;
    if (options.Tcp) {
        int port = 0;
        listener = Listen(options.Port, options.IPv6, port);
        if (listener < 0) {
            std::fprintf(stderr, "devsim: cannot listen on %s:%d: %s\n",
                         options.IPv6 ? "[::1]" : "127.0.0.1", options.Port, std::strerror(errno));
            return 1;
        }
        std::printf("%d\n", port);
    } else {
        std::string path;
        pty = OpenPty(path, slave);
        if (pty < 0) {
            std::fprintf(stderr, "devsim: cannot create a pseudo-terminal: %s\n",
                         std::strerror(errno));
            return 1;
        }
        if (!options.Link.empty()) {
            // Only a link of an earlier run is replaced, never a file of someone else's.
            struct stat existing;
            if (::lstat(options.Link.c_str(), &existing) == 0 && S_ISLNK(existing.st_mode))
                ::unlink(options.Link.c_str());
            if (::symlink(path.c_str(), options.Link.c_str()) < 0) {
                std::fprintf(stderr, "devsim: cannot create the link %s: %s\n",
                             options.Link.c_str(), std::strerror(errno));
                return 1;
            }
        }
        std::printf("%s\n", path.c_str());
        pathOfPty = path;
    }
    // Into a pipe stdout is fully buffered; unflushed, the port or path would not reach a reader
    // while the server runs.
    std::fflush(stdout);

    // Paced bytes fall due to the microsecond; the default timer slack would send each reply's
    // last byte up to 50 us late.
    ::prctl(PR_SET_TIMERSLACK, 1UL);
    TServer server(options, device, faults);
    server.Serve(listener, pty);

    // Removes the link only while it still points to this run's terminal, as another run may have
    // replaced it. readlink adds no terminating zero, so its count gives the length.
    if (!options.Link.empty() && !pathOfPty.empty()) {
        char target[256];
        ssize_t n = ::readlink(options.Link.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, n) == pathOfPty)
            ::unlink(options.Link.c_str());
    }
    if (listener >= 0)
        ::close(listener);
    if (pty >= 0)
        ::close(pty);
    if (slave >= 0)
        ::close(slave);
    return 0;
}

/*
 * Turns host and port texts into socket addresses and provides the socket handling that TCP
 * devices build on. A device first obtains its candidate addresses from RemoteAddresses, creates
 * FSocket, and only then calls Bind. Both input checks run through WaitFor, which polls FSocket
 * together with the wake handle so that an Abort can end a wait early. FSocket is -1 while there
 * is no socket, and both ways of closing restore that value.
 */
#include "io/IOSocket.h"

#include "Shared/Units/TextLocale.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// The first character decides the path: a leading digit never reaches the name lookup, so a host
// name such as "3host" gives "". inet_aton also takes short forms, so "10.1" comes back unchanged.
std::string ResolveHost(const std::string& Text) {
    if (Text.empty())
        return "0.0.0.0";
    // The cast matters for bytes above 127, such as UTF-8 text: isdigit is undefined for negative
    // values.
    if (!std::isdigit(static_cast<unsigned char>(Text[0]))) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (getaddrinfo(Text.c_str(), nullptr, &hints, &found) != 0 || !found)
            return "";
        // The address is in network order, so its bytes print from left to right whatever the
        // machine's byte order.
        auto* bytes = reinterpret_cast<const unsigned char*>(
            &reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr);
        std::string text = Format("%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
        freeaddrinfo(found);
        return text;
    }
    in_addr address;
    return inet_aton(Text.c_str(), &address) ? Text : "";
}

int ResolvePort(const std::string& Text) {
    if (Text.empty())
        return 0;
    servent entry;
    servent* found = nullptr;
    char buffer[1024];
    // Service names are tried before numbers, and a null protocol matches any. The entry's port is
    // in network order, hence ntohs: "http" normally gives 80.
    if (getservbyname_r(Text.c_str(), nullptr, &entry, buffer, sizeof buffer, &found) == 0 && found)
        return ntohs(static_cast<uint16_t>(found->s_port));
    int64_t value = 0;
    if (!TryStrToInt64(Text, value) || value < INT32_MIN || value > INT32_MAX)
        throw EConvertError(Format("\"%s\" не является целым числом", Text.c_str()));
    return static_cast<int>(value);
}

std::vector<TSocketAddress> ResolveAddresses(const std::string& Host, int Port) {
    // getaddrinfo takes no brackets, so "[::1]" is looked up as "::1"; "[]" becomes empty and
    // yields no addresses.
    std::string host = Host;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    std::vector<TSocketAddress> addresses;
    if (host.empty())
        return addresses;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type, getaddrinfo would list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(static_cast<uint16_t>(Port));
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0)
        return addresses;
    for (addrinfo* a = found; a; a = a->ai_next) {
        // The length check keeps the copy below within sockaddr_storage.
        if ((a->ai_family != AF_INET && a->ai_family != AF_INET6) ||
            a->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        TSocketAddress address;
        std::memcpy(&address.Address, a->ai_addr, a->ai_addrlen);
        address.Length = a->ai_addrlen;
        addresses.push_back(address);
    }
    freeaddrinfo(found);
    return addresses;
}

sockaddr_in MakeSockAddr(const std::string& Host, const std::string& PortText) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    if (!inet_aton(ResolveHost(Host).c_str(), &address.sin_addr))
        address.sin_addr.s_addr = INADDR_NONE;
    address.sin_port = htons(static_cast<uint16_t>(ResolvePort(PortText)));
    return address;
}

TIOSocket::TIOSocket() = default;

TIOSocket::~TIOSocket() {
    try {
        Close();
    } catch (const std::exception&) {
        // a destructor has nobody to tell
    }
}

void TIOSocket::Close() {
    int result = 0, code = 0;
    if (FSocket >= 0) {
        result = ::close(FSocket);
        // Saved at once because TIODevice::Close may change errno before it is examined. EINTR is
        // not raised: on Linux the descriptor is already released by then.
        code = errno;
        FSocket = -1;
    }
    TIODevice::Close();
    if (result != 0 && code != EINTR) {
        errno = code;
        RaiseLastError();
    }
}

// The close may change errno, so a caller that still needs the code saves it first, as
// CreateSocket does.
void TIOSocket::ReleaseSocket() {
    FConnected = false;
    if (FSocket >= 0) {
        ::close(FSocket);
        FSocket = -1;
    }
}

bool TIOSocket::WaitFor(bool* Readable, bool* Writable, bool* Failed, int Timeout) {
    short events = (Readable ? POLLIN : 0) | (Writable ? POLLOUT : 0);
    pollfd p[2] = {{FSocket, events, 0}, {WakeHandle(), POLLIN, 0}};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Timeout);
    int r;
    for (;;) {
        // Each pass recomputes the time left, so signals cannot stretch the wait. With 500 ms
        // asked and a signal after 200.3 ms, the remaining 299.7 ms round up to 300; rounding down
        // would end the wait early.
        int wait = -1;
        if (Timeout >= 0)
            wait = static_cast<int>(
                std::max<int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(
                                         deadline - std::chrono::steady_clock::now())
                                         .count()));
        r = Aborted() ? 0 : ::poll(p, WakeHandle() >= 0 ? 2 : 1, wait);
        if (r >= 0 || errno != EINTR)
            break;
    }
    if (r < 0)
        FLastError = static_cast<uint32_t>(errno);
    // An Abort ends the wait with nothing reported; the caller finds the device aborted.
    if (p[1].revents || Aborted()) {
        r = 0;
        p[0].revents = 0;
    }
    // A hang-up reads as readable: the next receive tells what happened.
    if (Readable)
        *Readable = r > 0 && (p[0].revents & (POLLIN | POLLHUP | POLLERR));
    if (Writable)
        *Writable = r > 0 && (p[0].revents & POLLOUT);
    // poll reports these conditions unasked, so Failed needs no bit in events.
    if (Failed)
        *Failed = r > 0 && (p[0].revents & (POLLERR | POLLNVAL));
    return r > 0;
}

int TIOSocket::InputCount() {
    bool readable = false;
    WaitFor(&readable, nullptr, nullptr, 0);
    // WaitFor counts a hang-up or error as readable, so a dead connection also gives 8192 and the
    // next read meets the failure.
    return readable ? 8192 : 0;
}

bool TIOSocket::WaitForInput(int Milliseconds) {
    if (Aborted())
        RaiseNotConnected();
    // Answers true without waiting, so the caller goes on to Read, which raises the closed error
    // in TIOSocketTCP.
    if (!FConnected)
        return true;
    bool readable = false;
    WaitFor(&readable, nullptr, nullptr, Milliseconds);
    // Checked again because an Abort during the wait looks like a time-out in readable.
    if (Aborted())
        RaiseNotConnected();
    if (!readable)
        EndInputLine();
    return readable;
}

void TIOSocket::Bind(int Family) {
    int on = 1;
    // Address reuse has to be set before bind to affect it. It lets a fixed LocalPort be bound
    // again while an old connection lingers in TIME_WAIT; port 0 lets the system choose.
    if (ReuseAddress && ::setsockopt(FSocket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
        RaiseLastError();
    if (Family == AF_INET6) {
        sockaddr_in6 local{};
        local.sin6_family = AF_INET6;
        local.sin6_addr = in6addr_any;
        local.sin6_port = htons(static_cast<uint16_t>(LocalPort));
        if (::bind(FSocket, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
            RaiseLastError();
        return;
    }
    LocalAddress = MakeSockAddr("0.0.0.0", std::to_string(LocalPort));
    if (::bind(FSocket, reinterpret_cast<const sockaddr*>(&LocalAddress), sizeof LocalAddress) != 0)
        RaiseLastError();
}

namespace {

bool IsWildcard(const TSocketAddress& address) {
    if (address.Family() == AF_INET6) {
        const in6_addr& a = reinterpret_cast<const sockaddr_in6&>(address.Address).sin6_addr;
        return IN6_IS_ADDR_UNSPECIFIED(&a);
    }
    return reinterpret_cast<const sockaddr_in&>(address.Address).sin_addr.s_addr ==
           htonl(INADDR_ANY);
}

} // namespace

std::vector<TSocketAddress> TIOSocket::RemoteAddresses() {
    // An address that cannot be had says so, with the name; connecting to the stand-in address
    // would only report an unreachable network.
    if (FHost.empty()) { // the wildcard address
        errno = EADDRNOTAVAIL;
        RaiseLastError();
    }
    std::vector<TSocketAddress> addresses = ResolveAddresses(FHost, FPort);
    if (addresses.empty())
        throw EIOSocketTCPException(Format("Не удается найти узел %s", FHost.c_str()));
    for (const TSocketAddress& address : addresses)
        if (IsWildcard(address)) {
            errno = EADDRNOTAVAIL;
            RaiseLastError();
        }
    return addresses;
}

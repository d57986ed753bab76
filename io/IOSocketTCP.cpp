#include "io/IOSocketTCP.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

static const char NotConnected[] = "Соединение не установлено";

void TIOSocketTCP::SetKeepAlive(bool Value) {
    if (FConnected)
        throw EIOSocketTCPException(
            "Невозможно изменить значение Keepalive так как соединение уже установлено");
    FKeepAlive = Value;
}

void TIOSocketTCP::CreateSocket(int Family) {
    FSocket = ::socket(Family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (FSocket < 0)
        RaiseLastError();
    FFamily = Family;
    if (FKeepAlive) { // failures are of no consequence to the connection
        int on = 1, idle = 10, interval = 1;
        ::setsockopt(FSocket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
        ::setsockopt(FSocket, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
        ::setsockopt(FSocket, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    }
    try {
        Bind(Family);
    } catch (...) {
        int code = errno;
        ReleaseSocket();
        errno = code;
        throw;
    }
}

void TIOSocketTCP::Open() {
    if (FConnected)
        return;
    if (Aborted())
        RaiseNotConnected();
    const std::vector<TSocketAddress> addresses = RemoteAddresses();
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(FConnectTimeout);
    for (size_t i = 0; i < addresses.size(); ++i) {
        const bool last = i + 1 == addresses.size();
        int timeout = FConnectTimeout;
        if (FConnectTimeout >= 0)
            timeout = static_cast<int>(
                std::max<int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(
                                         deadline - std::chrono::steady_clock::now())
                                         .count()));
        if (FSocket >= 0 && FFamily != addresses[i].Family())
            ReleaseSocket();
        if (FSocket < 0)
            CreateSocket(addresses[i].Family());
        try {
            Connect(addresses[i], timeout);
        } catch (const EOSError&) {
            if (last)
                throw;
            ReleaseSocket();
            continue;
        }
        SetConnected();
        return;
    }
}

// The connect runs in non-blocking mode so that its wait can be broken off; to the caller it is
// the blocking connect: it returns once connected and raises the system's error otherwise.
void TIOSocketTCP::Connect(const TSocketAddress& Address, int Timeout) {
    SetBlocking(false);
    if (::connect(FSocket, reinterpret_cast<const sockaddr*>(&Address.Address), Address.Length) !=
        0) {
        if (errno != EINPROGRESS)
            RaiseBlockingError();
        bool writable = false, failed = false;
        WaitFor(nullptr, &writable, &failed, Timeout);
        if (Aborted()) // the wait was broken off; Close releases the socket
            RaiseNotConnected();
        if (!writable && !failed) {
            ReleaseSocket(); // a socket whose connect is still running cannot start another
            RaiseNotConnected();
        }
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(FSocket, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            RaiseBlockingError();
        if (error != 0) {
            errno = error;
            RaiseBlockingError();
        }
    }
    SetBlocking(true);
}

// Restores blocking mode, which a refused connect keeps for the next attempt, and raises errno.
void TIOSocketTCP::RaiseBlockingError() {
    int code = errno;
    int flags = ::fcntl(FSocket, F_GETFL);
    if (flags >= 0)
        ::fcntl(FSocket, F_SETFL, flags & ~O_NONBLOCK);
    FLastError = static_cast<uint32_t>(code);
    RaiseOSError(code);
}

void TIOSocketTCP::SetBlocking(bool Blocking) {
    int flags = ::fcntl(FSocket, F_GETFL);
    if (flags < 0 ||
        ::fcntl(FSocket, F_SETFL, Blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK) != 0)
        RaiseLastError();
}

void TIOSocketTCP::RaiseNotConnected() const {
    throw EIOSocketTCPException(NotConnected);
}

void TIOSocketTCP::CheckConnected() const {
    if (!FConnected || Aborted())
        RaiseNotConnected();
}

// A reset, and a send on a connection that the peer has already reset, end the connection.
void TIOSocketTCP::RaiseConnectionError() {
    int code = errno;
    if (code == ECONNRESET || code == EPIPE)
        ReleaseSocket();
    FLastError = static_cast<uint32_t>(code);
    RaiseOSError(code);
}

int TIOSocketTCP::Read(void* Buffer, int Count) {
    CheckConnected();
    bool readable = false;
    WaitFor(&readable, nullptr, nullptr, FReadTimeout);
    CheckConnected();
    if (!readable || Count <= 0)
        return 0;
    ssize_t n = ::recv(FSocket, Buffer, static_cast<size_t>(Count), 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return 0;
    if (n < 0)
        RaiseConnectionError();
    if (n == 0) {
        ReleaseSocket();
        throw EIOSocketTCPException("Соединение разорвано другой стороной (Closed Gracefully).");
    }
    TIODevice::Read(Buffer, static_cast<int>(n));
    return static_cast<int>(n);
}

// Sends as a blocking send does, every byte before it returns, but waits for room in the
// socket's buffer with poll, so that an Abort can end the wait.
int TIOSocketTCP::Write(const void* Buffer, int Count) {
    CheckConnected();
    const char* data = static_cast<const char*>(Buffer);
    int done = 0;
    while (done < Count) {
        // MSG_NOSIGNAL: a dead connection is an error to report, not a signal that ends the
        // process.
        ssize_t n = ::send(FSocket, data + done, static_cast<size_t>(Count - done),
                           MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            RaiseConnectionError();
        bool writable = false;
        WaitFor(nullptr, &writable, nullptr, -1);
        CheckConnected();
    }
    TIODevice::Write(Buffer, done);
    return done;
}

void TIOSocketTCPNonblockingConnect::Open() {
    if (FConnected)
        return;
    if (Aborted()) {
        FConnecting = false; // the pending connect is broken off; Close releases its socket
        RaiseNotConnected();
    }
    if (FConnecting) {
        CheckConnect();
        return;
    }
    if (FAddresses.empty()) {
        FAddresses = RemoteAddresses();
        FNext = 0;
    }
    if (FSocket >= 0 && FFamily != FAddresses[FNext].Family())
        ReleaseSocket();
    if (FSocket < 0) {
        CreateSocket(FAddresses[FNext].Family());
        try {
            SetBlocking(false);
        } catch (...) {
            int code = errno;
            ReleaseSocket();
            errno = code;
            throw;
        }
    }
    StartConnect();
}

// The connect has ended when the socket is writable or failed; only the socket's pending error
// tells a refused connect from an accepted one.
void TIOSocketTCPNonblockingConnect::CheckConnect() {
    bool writable = false, failed = false;
    WaitFor(nullptr, &writable, &failed, 0);
    int error = 0;
    socklen_t length = sizeof error;
    if ((writable || failed) &&
        (::getsockopt(FSocket, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0))
        failed = true;
    if (failed) {
        FConnecting = false;
        if (error)
            FLastError = static_cast<uint32_t>(error);
        // The next address, if the host has one, at the next Open.
        if (++FNext < FAddresses.size()) {
            ReleaseSocket();
            return;
        }
        FNext = 0;
        throw EIOSocketTCPException("Асинхронное соединение не установлено");
    }
    if (writable) {
        SetBlocking(true);
        FConnecting = false;
        SetConnected();
    }
}

void TIOSocketTCPNonblockingConnect::StartConnect() {
    const TSocketAddress& address = FAddresses[FNext];
    if (::connect(FSocket, reinterpret_cast<const sockaddr*>(&address.Address), address.Length) ==
        0) {
        SetBlocking(true);
        FConnecting = false;
        SetConnected();
        return;
    }
    int code = errno;
    FLastError = static_cast<uint32_t>(code);
    if (code == EINPROGRESS) {
        FConnecting = true;
        return;
    }
    if (++FNext < FAddresses.size()) {
        ReleaseSocket();
        return;
    }
    FNext = 0;
    RaiseOSError(code);
}

void TIOSocketTCPNonblockingConnect::Close() {
    FConnecting = false;
    FAddresses.clear();
    FNext = 0;
    TIOSocketTCP::Close();
}

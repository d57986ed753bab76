#pragma once

#include "io/IODevice.h"

#include <string>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>

// "0.0.0.0" for an empty text; a text that does not begin with a decimal digit is looked up as a
// host name and answers its first IPv4 address ("" when the lookup fails); a text beginning with
// a digit is answered unchanged when it is an IPv4 address, else "".
std::string ResolveHost(const std::string& Text);
// 0 for an empty text, the port of a known service name, else the text as a decimal integer
// (EConvertError when it is none).
int ResolvePort(const std::string& Text);
// The IPv4 address of ResolveHost(Host) with the port ResolvePort(PortText) in network order.
sockaddr_in MakeSockAddr(const std::string& Host, const std::string& PortText);

// One address of a remote host, IPv4 or IPv6.
struct TSocketAddress {
    sockaddr_storage Address{};
    socklen_t Length = 0;
    int Family() const { return Address.ss_family; }
};

// Every address of Host with Port, in the system's order: a host name, a dotted IPv4 address
// or an IPv6 address, also in brackets ("[::1]"). Empty when there is none.
std::vector<TSocketAddress> ResolveAddresses(const std::string& Host, int Port);

// The socket base of the TCP devices: the socket, its local binding, the remote host and port,
// and waiting on the socket.
class TIOSocket : public TIODevice {
public:
    TIOSocket();
    ~TIOSocket() override;

    virtual std::string GetHost() const { return FHost; }
    virtual int GetPort() const { return FPort; }
    virtual void SetHost(const std::string& Value) { FHost = Value; }
    virtual void SetPort(int Value) { FPort = Value; }
    // Milliseconds that Read waits for data: 0 not at all, negative without limit.
    virtual void SetReadTimeout(int Value) { FReadTimeout = Value; }
    // Kept with the settings; nothing uses it.
    virtual void SetWriteTimeout(int Value) { FWriteTimeout = Value; }
    int GetReadTimeout() const { return FReadTimeout; }
    int GetWriteTimeout() const { return FWriteTimeout; }

    // Releases the socket. The descriptor is gone even when the system reports a failure, which
    // is raised after the device has been marked closed.
    void Close() override;
    // 8192 when the socket is readable at once, else 0: a token for "data waits", not a count.
    int InputCount() override;
    bool WaitForInput(int Milliseconds) override;

    // Waits at most Timeout milliseconds (negative: without limit) for the conditions whose flag
    // is given, and sets each given flag to whether it holds. True when the socket was reported;
    // otherwise a failed wait leaves its error code in LastError.
    bool WaitFor(bool* Readable, bool* Writable, bool* Failed, int Timeout);
    // Sets address reuse when ReuseAddress asks for it and binds to 0.0.0.0:LocalPort (the
    // wildcard address of IPv6 for an IPv6 socket).
    void Bind(int Family = AF_INET);

    int Socket() const { return FSocket; }

    bool ReuseAddress = true;
    sockaddr_in LocalAddress{};
    int LocalPort = 0;

protected:
    // The addresses Open tries, in turn. A host that cannot be resolved raises "Не удается
    // найти узел <host>". Connecting to 0.0.0.0 (or ::) would reach this host; it fails as an
    // address that cannot be used instead.
    std::vector<TSocketAddress> RemoteAddresses();
    // Closes the socket of a connection that has ended or failed inside the device's own
    // calls; unlike Close it leaves an Abort in force.
    void ReleaseSocket();

    int FSocket = -1;
    int FPort = 0;
    std::string FHost;
    int FReadTimeout = 0;
    int FWriteTimeout = 0;
};

#pragma once

#include "io/IOSocket.h"

// A TCP stream client that connects in blocking mode. A peer's orderly shutdown or reset
// closes the device and is reported by the Read or Write that meets it.
class TIOSocketTCP : public TIOSocket {
public:
    virtual bool GetKeepAlive() const { return FKeepAlive; }
    // Taken when the socket is created (10 s idle, probes every second); refused while connected.
    virtual void SetKeepAlive(bool Value);

    // How long Open waits for the connect, in milliseconds; negative (the default) waits as long
    // as the system tries.
    void SetConnectTimeout(int Value) { FConnectTimeout = Value; }
    int GetConnectTimeout() const { return FConnectTimeout; }

    // Connects to Host:Port, trying each of the host's addresses in turn within the connect
    // time-out; does nothing when connected. A refused connect to the last address keeps the
    // socket for another attempt; a connect that the connect time-out ends releases it and
    // raises "Соединение не установлено".
    void Open() override;
    // Waits at most the read time-out for data, then receives once; 0 when nothing came.
    int Read(void* Buffer, int Count) override;
    // Sends every byte before it returns, as a blocking send does; returns the number sent.
    int Write(const void* Buffer, int Count) override;

protected:
    // Creates and binds a socket of the family (keepalive as asked); a failed bind closes it
    // again.
    void CreateSocket(int Family);
    void SetBlocking(bool Blocking);
    [[noreturn]] void RaiseNotConnected() const override;
    // Raises the closed error also after an Abort.
    void CheckConnected() const;
    // Raises errno's text, closing the device first when the connection is gone.
    [[noreturn]] void RaiseConnectionError();

    bool FKeepAlive = false;
    int FConnectTimeout = -1;
    int FFamily = AF_UNSPEC; // of the socket while there is one

private:
    void Connect(const TSocketAddress& Address, int Timeout);
    [[noreturn]] void RaiseBlockingError();
};

// A TCP client whose connect runs in non-blocking mode: the owner calls Open repeatedly until
// Connected, or gives up when its own time limit has passed.
class TIOSocketTCPNonblockingConnect : public TIOSocketTCP {
public:
    void Open() override;
    void Close() override;
    bool Connecting() const { return FConnecting; }

private:
    void CheckConnect();
    void StartConnect();

    bool FConnecting = false;
    // The host's addresses, tried in turn until one connects; resolved at the first Open.
    std::vector<TSocketAddress> FAddresses;
    size_t FNext = 0;
};

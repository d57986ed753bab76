#pragma once

#include "io/IOSocket.h"

// A TCP stream client that connects in blocking mode. A peer's orderly shutdown or reset
// closes the device and is reported by the Read or Write that meets it.
class TIOSocketTCP : public TIOSocket {
public:
    virtual bool GetKeepAlive() const { return FKeepAlive; }
    // Taken when the socket is created (10 s idle, probes every second); refused while connected.
    virtual void SetKeepAlive(bool Value);

    // Connects to Host:Port; does nothing when connected. A refused connect keeps the socket for
    // another attempt.
    void Open() override;
    // Waits at most the read time-out for data, then receives once; 0 when nothing came.
    int Read(void* Buffer, int Count) override;
    // Sends once, blocking; returns the number of bytes sent.
    int Write(const void* Buffer, int Count) override;

protected:
    // Creates and binds the socket (keepalive as asked); a failed bind closes it again.
    void CreateSocket();
    void CheckConnected() const;
    // Raises errno's text, closing the device first when the connection is gone.
    [[noreturn]] void RaiseConnectionError();

    bool FKeepAlive = false;
};

// A TCP client whose connect runs in non-blocking mode: the owner calls Open repeatedly until
// Connected, or gives up when its own time limit has passed.
class TIOSocketTCPNonblockingConnect : public TIOSocketTCP {
public:
    void Open() override;
    void Close() override;
    bool Connecting() const { return FConnecting; }

private:
    void SetBlocking(bool Blocking);
    void CheckConnect();
    void StartConnect();

    bool FConnecting = false;
};

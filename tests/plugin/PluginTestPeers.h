#pragma once

// Far ends and recorders for the plug-in's tests: TCP listeners on 127.0.0.1 that never accept
// or never even answer a connect, a status receiver that records the texts it is shown, and the
// simulator's parameter memory written as an Intel HEX file.

#include "Shared/Units/Memory.h"
#include "Shared/Units/PluginInterface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// A listening socket on a free port of 127.0.0.1. With `blackHole`, its one-place accept queue
// is filled at once, so that a further connect is never answered.
class TTcpListener {
public:
    explicit TTcpListener(bool blackHole = false) {
        Fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(0, bind(Fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)));
        EXPECT_EQ(0, listen(Fd, blackHole ? 0 : 4));
        socklen_t n = sizeof(a);
        getsockname(Fd, reinterpret_cast<sockaddr*>(&a), &n);
        Port = ntohs(a.sin_port);
        if (blackHole) {
            Filler = socket(AF_INET, SOCK_STREAM, 0);
            EXPECT_EQ(0, connect(Filler, reinterpret_cast<sockaddr*>(&a), sizeof(a)));
        }
    }
    ~TTcpListener() {
        if (Filler >= 0)
            close(Filler);
        close(Fd);
    }
    TTcpListener(const TTcpListener&) = delete;
    TTcpListener& operator=(const TTcpListener&) = delete;

    // True when a connection waits to be accepted.
    bool Pending() const {
        pollfd p{Fd, POLLIN, 0};
        return poll(&p, 1, 0) == 1;
    }

    int Fd = -1;
    int Filler = -1;
    int Port = 0;
};

class TStatusLog : public IPluginStatusReceiver {
public:
    void ShowPluginStatus(const char* text) override { Texts.push_back(text); }
    intptr_t Window() {
        return reinterpret_cast<intptr_t>(static_cast<IPluginStatusReceiver*>(this));
    }
    std::vector<std::string> Texts;
};

// The parameter memory of the simulator: `bytes` from address 0.
inline void WriteParamHex(const std::string& fileName, const std::vector<uint8_t>& bytes) {
    TMemory image;
    TMemoryBlock* block = image.AddBlock(0, static_cast<int>(bytes.size()));
    std::memcpy(block->Data, bytes.data(), bytes.size());
    image.SaveToHex(fileName, false);
}

inline std::vector<uint8_t> CountingBytes(int count, uint8_t first = 1) {
    std::vector<uint8_t> bytes(count);
    for (int i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>(first + i);
    return bytes;
}

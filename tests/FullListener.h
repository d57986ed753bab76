#pragma once

#include <vector>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

// A listener whose accept queue is full: a further connect to it waits for ever.
struct TFullListener {
    TFullListener() {
        Listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(Listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(Listener, 0) != 0 ||
            ::getsockname(Listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        Port = ntohs(address.sin_port);
        // Backlog 0 still queues one connection; the next one's handshake is not answered.
        for (int type : {int(SOCK_STREAM), int(SOCK_STREAM | SOCK_NONBLOCK)}) {
            int s = ::socket(AF_INET, type, 0);
            ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
            Fillers.push_back(s);
        }
    }
    ~TFullListener() {
        for (int s : Fillers)
            ::close(s);
        ::close(Listener);
    }
    int Listener = -1;
    int Port = 0;
    std::vector<int> Fillers;
};

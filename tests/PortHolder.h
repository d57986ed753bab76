#pragma once

// Another program holding a serial port: a child process that opens it as the suite does and
// keeps it open until the holder is destroyed.

#include "io/IOSerial.h"

#include <fstream>
#include <string>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

class TPortHolder {
public:
    explicit TPortHolder(const std::string& path) {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        FPid = ::fork();
        if (FPid == 0) {
            TIOSerial port;
            port.SetPortName(path);
            try {
                port.Open();
            } catch (...) {
                ::_exit(1);
            }
            (void)!::write(ready[1], "1", 1);
            ::pause();
            ::_exit(0);
        }
        char c = 0;
        ::close(ready[1]);
        Holding = FPid > 0 && ::read(ready[0], &c, 1) == 1;
        ::close(ready[0]);
    }
    ~TPortHolder() {
        if (FPid > 0) {
            ::kill(FPid, SIGKILL);
            ::waitpid(FPid, nullptr, 0);
        }
    }
    TPortHolder(const TPortHolder&) = delete;
    TPortHolder& operator=(const TPortHolder&) = delete;

    // How the busy-port text names the holder: the program's name as the system lists it.
    std::string Named() const {
        std::ifstream comm("/proc/self/comm"); // the child runs this same program
        std::string name;
        std::getline(comm, name);
        return name + " (PID " + std::to_string(FPid) + ")";
    }

    bool Holding = false;

private:
    pid_t FPid = -1;
};

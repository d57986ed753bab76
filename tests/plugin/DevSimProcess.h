#pragma once

// Runs the transducer simulator (SUITE_BIN_DIR/devsim) as the far end of a test: started with
// the given options, its first output line (the pseudo-terminal's path or the TCP port) read,
// stopped with SIGTERM when the object goes.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

class TDevSimProcess {
public:
    explicit TDevSimProcess(std::vector<std::string> options) {
        const char* bin = std::getenv("SUITE_BIN_DIR");
        std::string program = std::string(bin ? bin : ".") + "/devsim";
        int out[2];
        if (pipe(out) != 0)
            return;
        Pid = fork();
        if (Pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            std::vector<char*> argv{program.data()};
            for (std::string& o : options)
                argv.push_back(o.data());
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(out[1]);
        Output = out[0];
        FirstLine = ReadLine();
    }
    ~TDevSimProcess() {
        if (Pid > 0) {
            kill(Pid, SIGTERM);
            waitpid(Pid, nullptr, 0);
        }
        if (Output >= 0)
            close(Output);
    }
    TDevSimProcess(const TDevSimProcess&) = delete;
    TDevSimProcess& operator=(const TDevSimProcess&) = delete;

    // The path of the pseudo-terminal, or the TCP port, as the simulator printed it.
    std::string FirstLine;

private:
    std::string ReadLine() {
        std::string line;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{Output, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            char c;
            if (read(Output, &c, 1) != 1)
                break;
            if (c == '\n')
                return line;
            line += c;
        }
        ADD_FAILURE() << "devsim printed no first line";
        return line;
    }

    pid_t Pid = -1;
    int Output = -1;
};

#pragma once

// Runs the transducer simulator as the far end of a test or a benchmark: started with the
// given options, its first output line (the pseudo-terminal's path or the TCP port) read,
// stopped with SIGTERM when the object goes.

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

// The simulator of the build being tested: SUITE_BIN_DIR/devsim.
inline std::string DevSimProgram() {
    const char* bin = std::getenv("SUITE_BIN_DIR");
    return std::string(bin ? bin : ".") + "/devsim";
}

class TDevSimProcess {
public:
    // stderrPath: a file that receives the simulator's standard error; empty keeps ours.
    // Raises std::runtime_error when the simulator prints no first line within 10 s.
    explicit TDevSimProcess(std::vector<std::string> options, std::string program = DevSimProgram(),
                            const std::string& stderrPath = "") {
        int out[2];
        if (pipe(out) != 0)
            throw std::runtime_error("pipe failed");
        // Everything the child needs is made before the fork: a child of a process with other
        // threads must not allocate, since another thread may hold the allocator's lock.
        std::vector<char*> argv{program.data()};
        for (std::string& o : options)
            argv.push_back(o.data());
        argv.push_back(nullptr);
        Pid = fork();
        if (Pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            if (!stderrPath.empty()) {
                int err = open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (err >= 0)
                    dup2(err, STDERR_FILENO);
            }
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(out[1]);
        Output = out[0];
        if (!ReadLine()) {
            Stop();
            throw std::runtime_error("devsim printed no first line");
        }
    }
    ~TDevSimProcess() { Stop(); }
    TDevSimProcess(const TDevSimProcess&) = delete;
    TDevSimProcess& operator=(const TDevSimProcess&) = delete;

    // The path of the pseudo-terminal, or the TCP port, as the simulator printed it.
    std::string FirstLine;

private:
    bool ReadLine() {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{Output, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            char c;
            if (read(Output, &c, 1) != 1)
                break;
            if (c == '\n')
                return true;
            FirstLine += c;
        }
        return false;
    }
    void Stop() {
        if (Pid > 0) {
            kill(Pid, SIGTERM);
            waitpid(Pid, nullptr, 0);
            Pid = -1;
        }
        if (Output >= 0) {
            close(Output);
            Output = -1;
        }
    }

    pid_t Pid = -1;
    int Output = -1;
};

// 200 reads of 46 input registers from devsim on a pseudo-terminal. Paced, each exchange is set
// against the wire time of its request and reply bytes at 10 bits a byte.
#include "Shared/Protocols/Modbus.h"
#include "io/IOSerial.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int Registers = 46;
constexpr int RequestBytes = 8;
constexpr int ReplyBytes = 2 * Registers + 5;

// The simulator as a child process; the bench program lives in bench-bin beside bin.
class TSimulator {
public:
    explicit TSimulator(std::vector<std::string> args) {
        auto self = std::filesystem::read_symlink("/proc/self/exe").parent_path();
        std::string program = (self.parent_path() / "bin" / "devsim").string();
        args.insert(args.begin(), program);
        int out[2];
        if (::pipe(out) != 0)
            return;
        FPid = ::fork();
        if (FPid == 0) {
            ::dup2(out[1], 1);
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n')
            Path += c;
        ::close(out[0]);
    }
    ~TSimulator() {
        if (FPid > 0) {
            ::kill(FPid, SIGTERM);
            ::waitpid(FPid, nullptr, 0);
        }
    }
    std::string Path;

private:
    pid_t FPid = -1;
};

// The old way for comparison: a blind sleep of the poll interval between reads.
class TBlindSleepSerial : public TIOSerial {
public:
    bool WaitForInput(int Milliseconds) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
        return false;
    }
};

template <class TDevice> void ReadRecords(benchmark::State& state, int baud) {
    std::vector<std::string> args;
    if (baud) {
        args = {"--baud", std::to_string(baud)};
    }
    TSimulator sim(args);
    if (sim.Path.empty()) {
        state.SkipWithError("devsim did not start");
        return;
    }
    TDevice device;
    device.SetPortName(sim.Path);
    device.Open();
    uint8_t record[2 * Registers];
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        ModbusReadBlock(device, record, 1, 0, Registers, 4, false);
    double perExchange =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
        static_cast<double>(state.iterations());
    device.Close();
    if (baud) {
        double wire = (RequestBytes + ReplyBytes) * 10.0 / baud;
        state.counters["wire_ms"] = wire * 1e3;
        state.counters["ratio_to_wire"] = perExchange / wire;
    }
}

void Unpaced(benchmark::State& state) {
    ReadRecords<TIOSerial>(state, 0);
}
void Paced57600(benchmark::State& state) {
    ReadRecords<TIOSerial>(state, 57600);
}
void Paced57600BlindSleep(benchmark::State& state) {
    ReadRecords<TBlindSleepSerial>(state, 57600);
}

} // namespace

BENCHMARK(Unpaced)->Iterations(200)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Paced57600)->Iterations(200)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Paced57600BlindSleep)->Iterations(200)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

// 200 reads of 46 input registers from devsim on a pseudo-terminal. Paced, each exchange is set
// against the wire time of its request and reply bytes at 10 bits a byte.
#include "Shared/Protocols/Modbus.h"
#include "io/IOSerial.h"
#include "tests/DevSimProcess.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int Registers = 46;
constexpr int RequestBytes = 8;
constexpr int ReplyBytes = 2 * Registers + 5;

// The bench program lives in bench-bin beside bin.
std::string SimulatorProgram() {
    auto self = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    return (self.parent_path() / "bin" / "devsim").string();
}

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
    std::unique_ptr<TDevSimProcess> sim;
    try {
        sim = std::make_unique<TDevSimProcess>(args, SimulatorProgram());
    } catch (const std::runtime_error&) {
        state.SkipWithError("devsim did not start");
        return;
    }
    TDevice device;
    device.SetPortName(sim->FirstLine);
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
        state.counters["yardstick_ms"] = wire * 1e3;
        state.counters["ratio_to_wire"] = perExchange / wire;
        state.SetLabel("wire time");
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

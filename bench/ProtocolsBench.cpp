// Reads from devsim on a pseudo-terminal: 200 reads of 46 input registers (unpaced, paced at
// 57600 baud, and paced with the old blind sleep), the drain of waiting input that precedes every
// request, 100 reads of 125 holding registers, and the parameter area of 200 bytes read in
// 20-byte records. Paced, each exchange is set against the
// wire time of its request and reply bytes at 10 bits a byte.
#include "Shared/Protocols/Modbus.h"
#include "Shared/Units/MegaLoader.h"
#include "bench/BenchSimulator.h"
#include "io/IOSerial.h"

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

// The old way for comparison: a blind sleep of the poll interval between reads.
class TBlindSleepSerial : public TIOSerial {
public:
    bool WaitForInput(int Milliseconds) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
        return false;
    }
};

// Runs `exchange` on a device connected to a fresh simulator; wireBytes is what one exchange
// puts on the line, both ways.
template <class TDevice, class TExchange>
void Exchanges(benchmark::State& state, int baud, int wireBytes, TExchange exchange) {
    std::vector<std::string> args;
    if (baud) {
        args = {"--baud", std::to_string(baud)};
    }
    auto sim = StartSimulator(state, args);
    if (!sim)
        return;
    TDevice device;
    device.SetPortName(sim->FirstLine);
    device.SetBaudRate(baud ? baud : 57600);
    device.Open();
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        exchange(device);
    double perExchange =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
        static_cast<double>(state.iterations());
    device.Close();
    if (baud) {
        double wire = wireBytes * 10.0 / baud;
        state.counters["yardstick_ms"] = wire * 1e3;
        state.counters["ratio_to_wire"] = perExchange / wire;
        state.SetLabel("wire time");
    }
}

template <class TDevice> void ReadRecords(benchmark::State& state, int baud) {
    uint8_t record[2 * Registers];
    Exchanges<TDevice>(state, baud, RequestBytes + ReplyBytes, [&](TIODevice& device) {
        ModbusReadBlock(device, record, 1, 0, Registers, 4, false);
    });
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

// What every request now does first: dropping the input that waits, here on a quiet line, set
// against the wire time of the 46-register read that it precedes.
void DrainOnAQuietLine(benchmark::State& state) {
    auto sim = StartSimulator(state, {"--baud", "57600"});
    if (!sim)
        return;
    TIOSerial device;
    device.SetPortName(sim->FirstLine);
    device.Open();
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        ModbusDiscardInput(device, 0);
    double perDrain =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
        static_cast<double>(state.iterations());
    device.Close();
    double wire = (RequestBytes + ReplyBytes) * 10.0 / 57600;
    state.counters["yardstick_ms"] = wire * 1e3;
    state.counters["ratio_to_wire"] = perDrain / wire;
    state.SetLabel("wire time of the 46-register read");
}

// The longest read a Modbus request can ask for.
void Paced57600Holding125(benchmark::State& state) {
    uint8_t registers[250];
    Exchanges<TIOSerial>(state, 57600, 8 + 2 * 125 + 5, [&](TIODevice& device) {
        ModbusReadBlock(device, registers, 1, 0, 125, 3, false);
    });
}

// One iteration reads 200 bytes in ten records: each a 12-byte request and a 27-byte reply.
void Paced57600ParamRecords(benchmark::State& state) {
    std::vector<uint8_t> data;
    Exchanges<TIOSerial>(state, 57600, 10 * (12 + 27), [&](TIODevice& device) {
        LoaderReadParams(device, data, 0, 200, 1, 20, true, true, false);
    });
}

} // namespace

BENCHMARK(Unpaced)->Iterations(200)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Paced57600)->Iterations(200)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Paced57600BlindSleep)->Iterations(200)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(DrainOnAQuietLine)->Iterations(2000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(Paced57600Holding125)->Iterations(100)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Paced57600ParamRecords)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

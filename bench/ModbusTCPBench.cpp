// 1,000 reads of 125 holding registers over Modbus TCP on loopback from the simulator: the
// median read of the suite's master (traffic log and all), set against the median read of a
// libmodbus client of the same simulator. The two clients take turns read by read, so that the
// load of the machine falls on both alike.
#include "Shared/Protocols/Modbus.h"
#include "bench/BenchSimulator.h"
#include "io/IOSocketTCP.h"

#include <benchmark/benchmark.h>
#include <modbus/modbus.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int Reads = 1000;
constexpr int Registers = 125;

// Both medians are in seconds and count only while Error is empty; every failure path of Measure
// leaves them at 0.
struct TMedians {
    double Suite = 0, Libmodbus = 0;
    std::string Error;
};

// A failed read clears ok for good, since nothing here sets it back to true. read() stands on the
// left of && so that it runs, and is timed, even when ok is already false.
double Seconds(const std::function<bool()>& read, bool& ok) {
    auto start = std::chrono::steady_clock::now();
    ok = read() && ok;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Takes its own copy because nth_element reorders it. The list must not be empty; for 1,000 times
// the result is element 500 in sorted order, the upper of the two middle ones.
double Median(std::vector<double> times) {
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    return times[times.size() / 2];
}

TMedians Measure() {
    TMedians medians;
    std::unique_ptr<TDevSimProcess> sim;
    try {
        sim = std::make_unique<TDevSimProcess>(
            std::vector<std::string>{"--tcp", "0", "--modbus-tcp"}, SimulatorProgram());
    } catch (const std::exception&) {
        medians.Error = "devsim did not start";
        return medians;
    }
    const int port = std::atoi(sim->FirstLine.c_str());
    TIOSocketTCP line;
    line.SetHost("127.0.0.1");
    line.SetPort(port);
    line.Open();
    modbus_t* context = modbus_new_tcp("127.0.0.1", port);
    if (!context || modbus_connect(context) != 0) {
        medians.Error = "libmodbus did not connect";
        modbus_free(context);
        return medians;
    }
    modbus_set_slave(context, 1);
    uint8_t data[2 * Registers];
    uint16_t registers[Registers];
    auto suite = [&] {
        // A full reply returns 253 here: 2 * 125 data bytes and 3 more. Any other count is a
        // failed read.
        return ModbusReadBlock(line, data, 1, 0, Registers, 3, mmTCP) == 2 * Registers + 3;
    };
    auto libmodbus = [&] {
        return modbus_read_registers(context, 0, Registers, registers) == Registers;
    };
    std::vector<double> ours, theirs;
    bool ok = true;
    // A failure ends the loop only after both clients have had their turn.
    for (int i = 0; i < Reads && ok; ++i) {
        ours.push_back(Seconds(suite, ok));
        theirs.push_back(Seconds(libmodbus, ok));
    }
    modbus_close(context);
    modbus_free(context);
    line.Close();
    if (!ok) {
        medians.Error = "a read failed";
        return medians;
    }
    medians.Suite = Median(ours);
    medians.Libmodbus = Median(theirs);
    return medians;
}

// The static runs Measure once, at the first call, so both benchmarks report medians from the same
// interleaved run, and a failure shows in both.
const TMedians& Medians() {
    static const TMedians medians = Measure();
    return medians;
}

void Report(benchmark::State& state, double TMedians::*median) {
    const TMedians& m = Medians();
    for (auto _ : state) {
        if (!m.Error.empty()) {
            state.SkipWithError(m.Error.c_str());
            return;
        }
        state.SetIterationTime(m.*median);
    }
}

void BM_SuiteModbusTCPRead125(benchmark::State& state) {
    Report(state, &TMedians::Suite);
    // The label spells out the other benchmark's full name, with the suffixes that Iterations(1)
    // and UseManualTime() add, so it must change with that registration.
    state.SetLabel("vs BM_LibmodbusRead125/iterations:1/manual_time");
}

void BM_LibmodbusRead125(benchmark::State& state) {
    Report(state, &TMedians::Libmodbus);
}

} // namespace

// One iteration is enough: its manual time is already the median of 1,000 reads, and more would
// repeat the same stored figure.
BENCHMARK(BM_SuiteModbusTCPRead125)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LibmodbusRead125)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();

// The polling thread's exchanges of one cycle, from its connection check to its data message
// (the pause after it left out), with devsim on a pseudo-terminal paced at 57600 baud. The
// cycle's wire time: four requests of 8 bytes and replies of 9, 9, 37 and 97 bytes, 10 bits a
// byte. The first cycle, which opens the port, is not counted.
#include "bench/BenchSimulator.h"
#include "metrology/IOThread.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

namespace {

using TClock = std::chrono::steady_clock;

constexpr int Baud = 57600;
constexpr int CycleBytes = 4 * 8 + 9 + 9 + 37 + 97;

void PollingCycle57600(benchmark::State& state) {
    auto sim = StartSimulator(state, {"--baud", std::to_string(Baud)});
    if (!sim)
        return;
    TMetrologyDevice device;
    device.Create(sim->FirstLine);
    std::mutex lock;
    std::condition_variable arrived;
    std::deque<double> cycles; // seconds, in the order the cycles ended
    TClock::time_point began;
    int seen = 0;
    TIOThread::TEvents events;
    events.Status = [&](const std::string& text) {
        if (text == "Проверка соединения...")
            began = TClock::now();
    };
    events.Data = [&](const TMeasurementData&) {
        double took = std::chrono::duration<double>(TClock::now() - began).count();
        std::lock_guard<std::mutex> guard(lock);
        if (seen++ > 0)
            cycles.push_back(took);
        arrived.notify_all();
    };
    TIOThread thread(device, std::move(events));
    double total = 0;
    for (auto _ : state) {
        std::unique_lock<std::mutex> guard(lock);
        if (!arrived.wait_for(guard, std::chrono::seconds(10), [&] { return !cycles.empty(); })) {
            state.SkipWithError("no polling cycle ended");
            break;
        }
        state.SetIterationTime(cycles.front());
        total += cycles.front();
        cycles.pop_front();
    }
    thread.Terminate();
    thread.Join();
    double wire = CycleBytes * 10.0 / Baud;
    double perCycle = total / static_cast<double>(state.iterations());
    state.counters["wire_ms"] = wire * 1e3;
    state.counters["cycle_ms"] = perCycle * 1e3;
    state.counters["ratio_to_wire"] = perCycle / wire;
}

} // namespace

BENCHMARK(PollingCycle57600)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

// The device search over a pseudo-terminal paced at 57600 baud: 250 addresses where no device
// answers, against 250 probe time-outs. With a fixed 20 ms probe, and with the time-out derived
// from the line for devices that answer within 5 ms.
#include "Shared/Protocols/DeviceScan.h"
#include "bench/BenchSimulator.h"
#include "io/IOSerial.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

namespace {

constexpr int Baud = 57600;
constexpr int Addresses = 250;

void Scan(benchmark::State& state, int probe, int answerDelay) {
    // The one device on the line sits above the addresses asked.
    auto sim = StartSimulator(state, {"--baud", std::to_string(Baud), "--address", "252"});
    if (!sim)
        return;
    TScanPlan plan;
    plan.BaudRates = {Baud};
    plan.Addresses = ParseAddressList("1-250");
    plan.ProbeTimeout = probe;
    plan.AnswerDelay = answerDelay;
    const int timeout = probe > 0 ? probe : ProbeTimeoutFor(Baud, mmRTU, answerDelay);
    const auto open = [&](int baud) {
        auto line = std::make_shared<TIOSerial>();
        line->SetPortName(sim->FirstLine);
        line->SetBaudRate(baud);
        line->Open();
        return std::shared_ptr<TIODevice>(line);
    };
    for (auto _ : state)
        benchmark::DoNotOptimize(ScanDevices(plan, open));
    state.counters["yardstick_ms"] = Addresses * timeout;
    state.counters["probe_ms"] = timeout;
    state.SetLabel("addresses x probe time-out");
}

void Probe20ms(benchmark::State& state) {
    Scan(state, 20, 0);
}

void DerivedProbe(benchmark::State& state) {
    Scan(state, 0, 5);
}

} // namespace

BENCHMARK(Probe20ms)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(DerivedProbe)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

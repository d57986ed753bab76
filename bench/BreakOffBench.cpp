// A parameter read from a silent simulator over TCP, broken off from another thread 50 ms
// after it began: the time from the request to the end of the call, against the 9 s that the
// read would otherwise wait (three attempts of 3 s).
#include "Shared/Units/Memory.h"
#include "Shared/Units/SysUtils.h"
#include "bench/BenchSimulator.h"
#include "plugin/DeviceList.h"
#include "plugin/TAVRDispatch.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace {

class TNoUI : public TOperationUI {
public:
    bool ConfirmWrite(const std::string&) override { return true; }
    bool EditDevices(TDeviceEntries&, const std::string&) override { return false; }
    void RunDialog(int, const TMemoryBlockList*, const std::string&) override {}
};

void BreakOffSilentRead(benchmark::State& state) {
    auto sim = StartSimulator(state, {"--tcp", "0", "--fault", "silent/all"});
    if (!sim)
        return;
    const std::string list = std::filesystem::temp_directory_path() / "BreakOffBench.dvs";
    std::ofstream(list, std::ios::binary)
        << "ioType=iotTCP;Name=Silent;TCPIP=127.0.0.1;TCPPort=" << sim->FirstLine << ";Address=1";
    DeviceListPath = list;
    TMemoryBlockList input(true);
    input.Add(new TMemoryBlock(0, 20));
    TNoUI ui;
    double longest = 0;
    for (auto _ : state) {
        std::chrono::steady_clock::time_point asked;
        std::thread reader([&] {
            TMemoryBlockList* out = nullptr;
            try {
                InvokeOperation(1, 0, "TAVR", &input, &out, NoStatusWindow, ui);
            } catch (const std::exception&) {
            }
            delete out;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        asked = std::chrono::steady_clock::now();
        AbortOperation();
        reader.join();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
        longest = std::max(longest, seconds);
        state.SetIterationTime(seconds);
    }
    state.counters["longest_ms"] = longest * 1000;
    DeviceListPath.clear();
    std::filesystem::remove(list);
}

} // namespace

BENCHMARK(BreakOffSilentRead)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

BENCHMARK_MAIN();

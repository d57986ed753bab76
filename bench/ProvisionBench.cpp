// tavrio provision writing the demo scheme's parameter file into 10 devices on one pseudo-terminal
// paced at 57600 baud, whose simulator answers each request 5 ms late: against the wire time of
// every request and reply it exchanges plus that answer delay per exchange.
#include "Shared/Units/Memory.h"
#include "bench/BenchSimulator.h"
#include "configurator/ParamFiles.h"
#include "tools/tavrio/TavrioProvision.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <sstream>
#include <string>

namespace {

constexpr int Baud = 57600;
constexpr int Devices = 10;
constexpr int AnswerDelay = 5;
constexpr int ParamsBlockSize = 20;
constexpr int UserDataWords = 16;

// The bytes of one device's exchanges, both ways, and how many exchanges they are: the user data
// before and after, and each 20-byte record of the area written and read back.
int DeviceWireBytes(int areaSize, int& exchanges) {
    int bytes = 2 * (8 + 2 * UserDataWords + 5);
    exchanges = 2;
    for (int offset = 0; offset < areaSize; offset += ParamsBlockSize) {
        const int words = (std::min(ParamsBlockSize, areaSize - offset) + 1) / 2;
        bytes += 2 * (10 + 2 * words + 2); // the write and its echo
        bytes += 12 + (5 + 2 * words + 2); // the read
        exchanges += 2;
    }
    return bytes;
}

void Provision10Devices(benchmark::State& state) {
    auto sim = StartSimulator(state, {"--baud", std::to_string(Baud), "--address",
                                      "1,2,3,4,5,6,7,8,9,10", "--separate", "--fault",
                                      "late:" + std::to_string(AnswerDelay) + "/all"});
    if (!sim)
        return;
    const std::filesystem::path bin = std::filesystem::path(SimulatorProgram()).parent_path();
    const std::string scheme = (bin / "TAVR.scm").string();
    const std::string file =
        (std::filesystem::temp_directory_path() / "ProvisionBench.hex").string();
    TParamDocument document;
    document.Scheme.LoadLibraries = false;
    document.NewFromScheme(scheme);
    document.SaveParamFile(file);
    TMemory image;
    BuildImage(*document.DataRoot, image, true);
    const int areaSize = image.Blocks(0)->Size;

    TTavrioProvision provision;
    std::string error;
    if (!ParseTavrioProvision({"--port", sim->FirstLine, "--baud", std::to_string(Baud), "--hex",
                               file, "--scheme", scheme, "--address", "1-10", "--set",
                               "Преобразователь ПМ8613/Связь/Адрес устройства={address}"},
                              provision, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        std::ostringstream out, err;
        if (RunTavrioProvision(provision, out, err) != 0)
            state.SkipWithError((out.str() + err.str()).c_str());
    }
    int exchanges = 0;
    const int bytes = DeviceWireBytes(areaSize, exchanges);
    state.counters["yardstick_ms"] =
        Devices * (bytes * 10.0 * 1000 / Baud + exchanges * AnswerDelay);
    state.SetLabel("wire time + answer delay of every exchange");
    std::filesystem::remove(file);
}

} // namespace

BENCHMARK(Provision10Devices)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

// --diff over many unnamed fields under one parent: the comparison keys each field without
// looking at its namesakes, so ten times the fields take about ten times as long.
//
//   build-release/bench-bin/DiffBench
//
// BM_Diff60000 is timed against BM_Diff6000; a ratio far above 10 means the comparison grows
// faster than the number of fields (at most 30 is allowed).

#include "configurator/SchemeModes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// A scheme of `count` unnamed bytes, and two files of it that differ in every hundredth byte.
class TDiffFiles {
public:
    explicit TDiffFiles(int count) {
        Dir = std::filesystem::temp_directory_path() /
              ("diff-bench-" + std::to_string(count) + "-" + std::to_string(getpid()));
        std::filesystem::create_directories(Dir);
        Scheme = (Dir / "Bench.scm").string();
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Object name=\"Прибор\">\n";
        for (int i = 0; i < count; ++i)
            xml += "<UInt8/>\n";
        std::ofstream(Scheme, std::ios::binary) << xml << "</Object>\n";
        A = (Dir / "Bench.A.hex").string();
        B = (Dir / "Bench.B.hex").string();
        WriteHex(A, count, 0);
        WriteHex(B, count, 1);
    }
    ~TDiffFiles() {
        std::error_code error;
        std::filesystem::remove_all(Dir, error);
    }
    std::filesystem::path Dir;
    std::string Scheme, A, B;

private:
    static void WriteHex(const std::string& file, int count, int change) {
        std::ofstream out(file, std::ios::binary);
        for (int address = 0; address < count; address += 16) {
            const int n = std::min(16, count - address);
            unsigned sum = n + (address >> 8) + (address & 0xFF);
            char line[64];
            std::snprintf(line, sizeof line, ":%02X%04X00", n, address);
            out << line;
            for (int i = 0; i < n; ++i) {
                const unsigned byte = (address + i) % 100 == 0 ? change : 0;
                sum += byte;
                std::snprintf(line, sizeof line, "%02X", byte);
                out << line;
            }
            std::snprintf(line, sizeof line, "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
            out << line;
        }
        out << ":00000001FF\r\n";
    }
};

void RunDiff(benchmark::State& state, int count) {
    const TDiffFiles files(count);
    for (auto _ : state) {
        std::ostringstream out, err;
        const std::optional<int> status =
            RunSchemeMode({"--diff", files.A, files.B, "--scheme", files.Scheme}, out, err);
        if (status != 1) {
            state.SkipWithError(("--diff failed: " + err.str()).c_str());
            return;
        }
        benchmark::DoNotOptimize(out);
    }
}

void BM_Diff6000(benchmark::State& state) {
    RunDiff(state, 6000);
}
BENCHMARK(BM_Diff6000)->Unit(benchmark::kMillisecond);

void BM_Diff60000(benchmark::State& state) {
    RunDiff(state, 60000);
    state.SetLabel("vs BM_Diff6000");
}
BENCHMARK(BM_Diff60000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

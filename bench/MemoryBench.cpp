// Loading Intel HEX parameter files of 20,000 and 200,000 data records in one run: the larger
// must take at most 12 times the smaller (linear growth of the block list).
// Reading every 2-byte field of a full 64 KB parameter area (4,096 blocks of 16 bytes, as they
// are cut for a scheme): ascending blocks are searched by halves; the second figure adds one
// overlapping block, which makes every look-up scan the list as before.
//
//   build/bench-bin/MemoryBench

#include "Shared/Units/Memory.h"
#include "Shared/Units/StrRoutines.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

// Records of 16 bytes at ascending addresses, wrapping within the 16-bit address space.
std::string HexFile(int records) {
    auto path = std::filesystem::temp_directory_path() /
                ("memory-bench-" + std::to_string(records) + ".hex");
    std::ofstream out(path, std::ios::binary);
    out << ":0200000480007A\r\n";
    for (int r = 0; r < records; ++r) {
        uint16_t address = static_cast<uint16_t>(r * 16);
        uint8_t sum = 16 + (address >> 8) + (address & 0xFF);
        std::string line = ":10" + WordToHex(address) + "00";
        for (int i = 0; i < 16; ++i) {
            uint8_t b = static_cast<uint8_t>(r + i);
            line += ByteToHex(b);
            sum += b;
        }
        out << line << ByteToHex(static_cast<uint8_t>(-sum)) << "\r\n";
    }
    out << ":00000001FF\r\n";
    return path.string();
}

std::map<int64_t, double> SecondsPerLoad;

void BM_LoadHex(benchmark::State& state) {
    const int records = static_cast<int>(state.range(0));
    const std::string file = HexFile(records);
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        TMemory image;
        image.LoadFromHex(file);
        benchmark::DoNotOptimize(image.BlockCount());
    }
    SecondsPerLoad[records] =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
        static_cast<double>(state.iterations());
    if (records != 20000 && SecondsPerLoad.count(20000))
        state.counters["ratio_to_20k"] = SecondsPerLoad[records] / SecondsPerLoad[20000];
    std::filesystem::remove(file);
}

void BM_TransferWholeImage(benchmark::State& state) {
    TMemory image;
    for (int address = 0; address < 0x10000; address += 16)
        image.AddBlock(static_cast<uint16_t>(address), 16);
    if (state.range(0))
        image.AddBlock(0, 1);
    for (auto _ : state) {
        uint8_t field[2];
        for (int address = 0; address < 0x10000; address += 2)
            benchmark::DoNotOptimize(image.Transfer(address, 2, field, false));
    }
    state.counters["fields"] = 0x10000 / 2;
}

} // namespace

BENCHMARK(BM_TransferWholeImage)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadHex)->Arg(20000)->Arg(200000)->Iterations(5)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

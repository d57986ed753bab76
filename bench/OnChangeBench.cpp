// Loading a scheme of 32,000 two-byte fields (as many as fill most of the 64 KiB parameter
// memory), each with its own "onchange" formula (distinct texts and numbers, so that the
// constant pool grows with the scheme), against libxml2's bare parse of the same file: the load
// must take at most 3 times the parse.
//
//   build/bench-bin/OnChangeBench

#include "configurator/SchemeModel.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr int FieldCount = 32000;
constexpr int FieldsPerObject = 100;

std::string GeneratedScheme() {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Object name=\"Прибор\">\n";
    for (int f = 0; f < FieldCount; ++f) {
        if (f % FieldsPerObject == 0)
            xml += "  <Object name=\"Раздел " + std::to_string(f / FieldsPerObject) + "\">\n";
        const std::string n = std::to_string(f);
        // Each field's formula names the next field of its own object, the last one the first:
        // a formula reaches only the fields that its panel shows.
        const int next =
            f % FieldsPerObject == FieldsPerObject - 1 ? f - FieldsPerObject + 1 : f + 1;
        xml += "    <UInt16 name=\"Параметр " + n + "\" ctrl=\"Edit\" onchange='SetEnabled(" +
               "GetValue(\"Параметр " + n + "\") &lt; " + n + ", \"Параметр " +
               std::to_string(next) + "\")'/>\n";
        if (f % FieldsPerObject == FieldsPerObject - 1)
            xml += "  </Object>\n";
    }
    return xml + "</Object>\n";
}

const std::string& SchemeFile() {
    static const std::string path = [] {
        auto file = std::filesystem::temp_directory_path() / "onchange-bench.scm";
        std::ofstream(file, std::ios::binary) << GeneratedScheme();
        return file.string();
    }();
    return path;
}

double ParseSeconds = 0;

double SecondsPerIteration(benchmark::State& state, std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
           static_cast<double>(state.iterations());
}

void BM_BareParse(benchmark::State& state) {
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        xmlDocPtr document = xmlReadFile(SchemeFile().c_str(), nullptr, XML_PARSE_NONET);
        benchmark::DoNotOptimize(document);
        xmlFreeDoc(document);
    }
    ParseSeconds = SecondsPerIteration(state, start);
}
BENCHMARK(BM_BareParse)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_LoadScheme(benchmark::State& state) {
    TScheme scheme;
    scheme.LoadLibraries = false;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        LoadScheme(scheme, SchemeFile());
    if (ParseSeconds > 0)
        state.counters["ratio_to_parse"] = SecondsPerIteration(state, start) / ParseSeconds;
}
BENCHMARK(BM_LoadScheme)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

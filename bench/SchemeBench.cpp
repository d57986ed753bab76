// The scheme pipeline against the bare XML parse of the same generated file.
//
//   build/bench-bin/SchemeBench [--benchmark_filter=...]
//
// BM_BareParse is what "xmllint --noout" does with the file; BM_NewAndSave is "Создать" then
// "Сохранить": LoadScheme, the data tree at its defaults, addresses, the image and its file.

#include "Shared/Units/TextLocale.h"
#include "configurator/ParamFiles.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Should stay a multiple of FieldsPerObject: an object's closing tag is written after its fiftieth
// field, so a remainder would leave the last object open and the XML malformed. 10000 fields at 50
// each make 200 objects.
constexpr int FieldCount = 10000;
constexpr int FieldsPerObject = 50;

// Objects of 50 fields each: every leaf type, enumerations, bit-field runs, a selector with two
// groups, and a formula on every tenth field.
std::string GeneratedScheme() {
    const char* const types[] = {"UInt8", "UInt16", "Int16", "Float", "UInt32", "Int8", "Int32"};
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Object name=\"Прибор\">\n";
    for (int f = 0; f < FieldCount; ++f) {
        // Position inside the current object, which decides the kind of field: f = 123 is position
        // 23 of object 2.
        const int k = f % FieldsPerObject;
        if (k == 0)
            xml += "  <Object name=\"Раздел " + std::to_string(f / FieldsPerObject) + "\">\n";
        // Each branch leaves the tag open so that attributes can still be added. Positions 2 and 3
        // get group 0, 4 and 5 get group 1 (k / 4). Positions 6 to 9 take bits 0, 2, 4 and 6, two
        // bits each, which fills one UInt8.
        std::string field;
        if (k == 1)
            field = "<UInt8 name=\"Режим\" ctrl=\"Combo\" enum=\"Первый;Второй=4\" groups=\"А;Б\"";
        else if (k >= 2 && k <= 5)
            field = "<UInt16 name=\"Группа " + std::to_string(k) + "\" group=\"" +
                    std::to_string(k / 4) + "\"";
        else if (k >= 6 && k <= 9)
            field = "<UInt8 name=\"Бит " + std::to_string(k) + "\" field=\"1\" bit=\"" +
                    std::to_string(2 * (k - 6)) + "\" bitc=\"2\"";
        else
            field = std::string("<") + types[k % 7] + " name=\"Параметр " + std::to_string(f) +
                    "\" desc=\"Описание параметра номер " + std::to_string(f) + "\" def=\"" +
                    std::to_string(k) + "\"";
        // Positions 0, 10, 20, 30 and 40: five formulas an object, 1000 in the file.
        if (k % 10 == 0)
            field += " ctrl=\"Edit\" onchange='SetEnabled(GetValue(\"Режим\") = \"Первый\", "
                     "\"Группа 2\")'";
        xml += "    " + field + "/>\n";
        if (k == FieldsPerObject - 1)
            xml += "  </Object>\n";
    }
    return xml + "</Object>\n";
}

class TSchemeFile {
public:
    TSchemeFile() {
        Dir = std::filesystem::temp_directory_path() / "scheme-bench";
        std::filesystem::create_directories(Dir);
        Scheme = (Dir / "Bench.scm").string();
        // The temporary stream is destroyed at the end of this statement, so the file is flushed
        // and closed before a benchmark opens it.
        std::ofstream(Scheme, std::ios::binary) << GeneratedScheme();
    }
    std::filesystem::path Dir;
    std::string Scheme;
};

const TSchemeFile& File() {
    // Built on the first call and shared by the benchmarks after that, so the scheme is generated
    // once per run.
    static const TSchemeFile file;
    return file;
}

void BM_BareParse(benchmark::State& state) {
    // Fetched ahead of the loop, which keeps generating the file out of the parse time.
    const std::string& scheme = File().Scheme;
    for (auto _ : state) {
        xmlDocPtr document = xmlReadFile(scheme.c_str(), nullptr, XML_PARSE_NONET);
        benchmark::DoNotOptimize(document);
        // Freed inside the loop, so the time covers building and releasing the tree, and memory
        // does not grow with the iterations.
        xmlFreeDoc(document);
    }
}
BENCHMARK(BM_BareParse)->Unit(benchmark::kMillisecond);

void BM_LoadScheme(benchmark::State& state) {
    TScheme scheme;
    scheme.LoadLibraries = false;
    for (auto _ : state)
        LoadScheme(scheme, File().Scheme);
    state.SetLabel("vs BM_BareParse");
}
BENCHMARK(BM_LoadScheme)->Unit(benchmark::kMillisecond);

void BM_NewAndSave(benchmark::State& state) {
    const std::string output = (File().Dir / "Bench.Default.hex").string();
    TParamDocument document;
    document.Scheme.LoadLibraries = false;
    for (auto _ : state) {
        // Repeated on each pass, so loading the scheme and creating the tree are timed along with
        // the save.
        document.NewFromScheme(File().Scheme);
        document.SaveParamFile(output);
    }
}
BENCHMARK(BM_NewAndSave)->Unit(benchmark::kMillisecond);

void BM_Save(benchmark::State& state) {
    const std::string output = (File().Dir / "Bench.Default.hex").string();
    TParamDocument document;
    document.Scheme.LoadLibraries = false;
    // Done once, outside the timing: the loop measures the save alone, and the gap to
    // BM_NewAndSave is the cost of creating the document.
    document.NewFromScheme(File().Scheme);
    for (auto _ : state)
        document.SaveParamFile(output);
}
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

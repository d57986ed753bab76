// A reading appended to a day of readings (172,800 at two a second) and the plot redrawn:
// the thinned points of the quantities ticked (the four default ones, or all 22), the series
// replaced and the chart view painted.
// The yardstick is 5 ms a reading; ratio_to_yardstick below 1 meets it. Runs on the offscreen
// platform unless one is set.
//
//   build/bench-bin/TrendBench

#include "plugin/TrendWnd.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QPixmap>
#include <QtCharts/QChartView>

#include <chrono>
#include <cmath>

namespace {

constexpr int DayReadings = 24 * 3600 * 2;
constexpr double YardstickMs = 5.0;

std::array<float, QuantityCount> Reading(int i) {
    std::array<float, QuantityCount> values{};
    for (int q = 0; q < QuantityCount; ++q)
        values[q] = 230.0f + 3.0f * std::sin(0.001f * static_cast<float>(i + q));
    values[17] = 50.0f + 0.01f * std::sin(0.01f * static_cast<float>(i));
    return values;
}

// Arguments: the window, 0, 1, 2 for 1, 5, 30 minutes (the thinning walks the whole window each
// time), and the quantities ticked, 4 (the default ones) or 22.
void AppendAndRedraw(benchmark::State& state) {
    QWidget owner;
    TTrendWindow window(&owner);
    const int64_t t0 = 1797861909000LL;
    for (int i = 0; i < DayReadings; ++i)
        window.AddReading(t0 + 500LL * i, Reading(i));
    window.findChild<QComboBox*>()->setCurrentIndex(static_cast<int>(state.range(0)));
    if (state.range(1) == QuantityCount)
        for (int quantity = 0; quantity < QuantityCount; ++quantity)
            window.SetTicked(quantity, true);
    window.resize(1000, 500);
    window.show();
    QChartView* chart = window.findChild<QChartView*>();
    int64_t next = t0 + 500LL * DayReadings;
    double redrawMs = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        window.AddReading(next, Reading(static_cast<int>(next / 500)));
        next += 500;
        auto a = std::chrono::steady_clock::now();
        window.Redraw();
        auto b = std::chrono::steady_clock::now();
        redrawMs += std::chrono::duration<double, std::milli>(b - a).count();
        // The chart view is what a new reading repaints; the controls beside it stay as they are.
        QPixmap painted = chart->grab();
        benchmark::DoNotOptimize(painted);
    }
    const double perReadingMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count() /
        static_cast<double>(state.iterations());
    state.counters["ms_per_reading"] = perReadingMs;
    state.counters["yardstick_ms"] = YardstickMs;
    state.counters["redraw_ms"] = redrawMs / static_cast<double>(state.iterations());
    state.counters["ratio_to_yardstick"] = perReadingMs / YardstickMs;
}

} // namespace

BENCHMARK(AppendAndRedraw)
    ->ArgsProduct({{0, 1, 2}, {4, QuantityCount}})
    ->Iterations(50)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}

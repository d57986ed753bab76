// Reading cycles of the measurements dialog, its two pauses set to 0, against devsim paced at
// 57600 baud over a pseudo-terminal and over TCP. A Modbus RTU cycle after the first (which also
// reads the caption table) is four exchanges: the two ratios (8 + 9 bytes each), the user data
// (8 + 37) and the record (8 + 97). The dialog runs on the offscreen platform and each cycle
// ends with its data message, as a user would see it.
#include "bench/BenchSimulator.h"
#include "io/IOSerial.h"
#include "io/IOSocketTCP.h"
#include "plugin/MeasureDlg.h"
#include "plugin/TAVRDispatch.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProgressBar>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int Baud = 57600;
constexpr int CycleBytes = (8 + 9) + (8 + 9) + (8 + 37) + (8 + 97);
constexpr int Cycles = 40;

std::unique_ptr<TIODevice> OpenDevice(const TDevSimProcess& sim, bool tcp) {
    if (!tcp) {
        auto serial = std::make_unique<TIOSerial>();
        serial->SetPortName(sim.FirstLine);
        serial->Open();
        return serial;
    }
    auto socket = std::make_unique<TIOSocketTCPNonblockingConnect>();
    socket->SetHost("127.0.0.1");
    socket->SetPort(std::stoi(sim.FirstLine));
    for (int i = 0; i < 500 && !socket->Connected(); ++i) {
        socket->Open();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return socket;
}

void Cycle(benchmark::State& state, bool tcp) {
    std::vector<std::string> args{"--baud", std::to_string(Baud), "--steady"};
    if (tcp)
        args.insert(args.end(), {"--tcp", "0"});
    auto sim = StartSimulator(state, args);
    if (!sim)
        return;
    ActiveDevice = OpenDevice(*sim, tcp);
    DeviceAddress = 1;
    UseFT12 = UseASCII = false;
    CaptionsKnown = true; // the caption table would make the first cycle longer
    double perCycle = 0;
    for (auto _ : state) {
        TMeasurementsDialog dialog;
        dialog.CyclePause = std::chrono::milliseconds(0);
        std::vector<qint64> ends;
        QElapsedTimer clock;
        clock.start();
        QObject::connect(dialog.findChild<QProgressBar*>("ProgressBar"),
                         &QProgressBar::valueChanged,
                         [&](int) { ends.push_back(clock.nsecsElapsed()); });
        dialog.show();
        while (ends.size() < Cycles + 1)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        dialog.close();
        perCycle = (ends.back() - ends.front()) / 1e9 / Cycles;
        state.SetIterationTime(perCycle);
    }
    ActiveDevice.reset();
    double wire = CycleBytes * 10.0 / Baud;
    state.counters["wire_ms"] = wire * 1e3;
    state.counters["cycle_ms"] = perCycle * 1e3;
    state.counters["ratio_to_wire"] = perCycle / wire;
}

void PtyRTU57600(benchmark::State& state) {
    Cycle(state, false);
}
void TcpRTU57600(benchmark::State& state) {
    Cycle(state, true);
}

} // namespace

BENCHMARK(PtyRTU57600)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(TcpRTU57600)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

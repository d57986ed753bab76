// The metrology program with its main window in the loop (offscreen), against devsim on a
// pseudo-terminal paced at 57600 baud:
// - the polling cycle: the time between two readings shown, beyond the 500 ms pause, against
//   the wire time of the cycle's four requests (8 bytes each) and replies (9, 9, 37 and 97
//   bytes), 10 bits a byte;
// - an ADC capture of 500 samples through the capture dialog while polling runs, against the
//   3 ms pause plus the wire time of each request (8 bytes) and reply (7 bytes); the ratio
//   printed is that ideal over the time measured;
// - "Записать" into a log of a million lines (a long day's log) and into a new one, the
//   question answered at once: the first save into the long log, then the next ones;
// - the same polling requests and samples from a bare loop on a thread of its own, neither
//   window nor polling thread nor capture worker: what the pseudo-terminal and the simulator
//   cost by themselves on this machine at the time, beside which the figures above are read.
#include "bench/BenchSimulator.h"
#include "io/IOSerial.h"
#include "metrology/IOThread.h"
#include "metrology/MainFrm.h"
#include "plugin/ADCCapture.h"
#include "plugin/DeviceRegisters.h"

#include "Shared/Units/SysUtils.h"
#include "Shared/Units/TextLocale.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

constexpr int Baud = 57600;
constexpr double ByteSeconds = 10.0 / Baud;
constexpr int CycleBytes = 4 * 8 + 9 + 9 + 37 + 97;
constexpr int Samples = 500;

template <class F> bool WaitFor(F condition, int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// Milliseconds between readings shown, beyond the good cycle's pause; the first cycles, which
// open the port, left out.
double PollingBeyondPause(TMainForm& form) {
    auto* bar = form.findChild<QProgressBar*>("ProgressBar");
    std::vector<qint64> shown;
    QElapsedTimer clock;
    clock.start();
    auto connection = QObject::connect(bar, &QProgressBar::valueChanged,
                                       [&] { shown.push_back(clock.nsecsElapsed()); });
    WaitFor([&] { return shown.size() >= 14; }, 30000);
    QObject::disconnect(connection);
    if (shown.size() < 4)
        return -1;
    double total = 0;
    int cycles = 0;
    for (size_t i = 3; i < shown.size(); ++i, ++cycles)
        total += (shown[i] - shown[i - 1]) / 1e6 - TIOThread::GoodCyclePause;
    return total / cycles;
}

// Seconds for a capture of `Samples` through the dialog, from Start until Start is enabled
// again.
double CaptureThroughTheDialog(TMainForm& form, const std::string& file) {
    double seconds = -1;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        dialog->findChild<QLineEdit*>("ReadCountEdit")->setText(QString::number(Samples));
        dialog->findChild<QLineEdit*>("FileNameEdit")->setText(QString::fromStdString(file));
        auto* start = dialog->findChild<QPushButton*>("StartButton");
        QElapsedTimer timer;
        timer.start();
        start->click();
        WaitFor([&] { return start->isEnabled(); }, 60000);
        seconds = timer.nsecsElapsed() / 1e9;
        dialog->reject();
    });
    form.acADCExecute();
    return seconds;
}

// Milliseconds of one "Записать", the question answered with Yes as soon as it shows.
double Save(TMainForm& form, const std::string& file) {
    form.findChild<QLineEdit*>("FileEdit")->setText(QString::fromStdString(file));
    QTimer answer;
    answer.setInterval(0);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            answer.stop();
            box->button(QMessageBox::Yes)->click();
        }
    });
    answer.start();
    QElapsedTimer timer;
    timer.start();
    form.acSaveExecute();
    return timer.nsecsElapsed() / 1e6;
}

// Runs `measure` on a thread of its own, as the program's exchanges run, against the port.
template <class F> double OnPortThread(const std::string& port, F measure) {
    double result = -1;
    std::thread thread([&] {
        UsePreciseTimers();
        try {
            TIOSerial serial;
            serial.SetPortName(port);
            serial.SetBaudRate(Baud);
            serial.Open();
            result = measure(TRegisterTarget{serial, 1, false});
        } catch (const std::exception& e) {
            std::fprintf(stderr, "bare loop: %s\n", e.what());
        }
    });
    thread.join();
    return result;
}

// Milliseconds of the polling cycle's four requests, each cycle after a pause of the good
// cycle's length; the first two cycles left out as above.
double BarePollingCycle(const std::string& port) {
    return OnPortThread(port, [](const TRegisterTarget& target) {
        using namespace std::chrono;
        TMeasurementData readings;
        double total = 0;
        int cycles = 0;
        for (int i = 0; i < 13; ++i) {
            std::this_thread::sleep_for(milliseconds(TIOThread::GoodCyclePause));
            auto start = steady_clock::now();
            readings.VoltageRatio = ReadRatio(target, 0);
            readings.CurrentRatio = ReadRatio(target, 1);
            ReadUserData(target, readings);
            ReadMeasurements(target, readings.Record, MeasurementMirrorRegister);
            if (i >= 2) {
                total += duration<double, std::milli>(steady_clock::now() - start).count();
                ++cycles;
            }
        }
        return total / cycles;
    });
}

// Seconds for `Samples` samples, each after the 3 ms pause from the end of the one before.
double BareCapture(const std::string& port) {
    return OnPortThread(port, [](const TRegisterTarget& target) {
        using namespace std::chrono;
        auto start = steady_clock::now();
        SwitchADCCapture(target, 0, true);
        auto due = steady_clock::now() + milliseconds(TADCCapture::SamplePauseMs);
        for (int i = 0; i < Samples; ++i) {
            std::this_thread::sleep_until(due);
            ReadADCSample(target);
            due = steady_clock::now() + milliseconds(TADCCapture::SamplePauseMs);
        }
        SwitchADCCapture(target, 0, false);
        return duration<double>(steady_clock::now() - start).count();
    });
}

void WriteLongLog(const std::string& file, int lines) {
    std::ofstream out(file, std::ios::binary);
    std::string line = "07.03.2026 14:05:09";
    for (int i = 0; i < 22; ++i)
        line += "\t230,456";
    line += "\r\n";
    out << "header\r\n";
    for (int i = 0; i < lines; ++i)
        out << line;
}

void Line(const char* what, double figure, const char* yardstickName, double yardstick) {
    std::printf("%-44s %9.3f ms   %-32s %9.3f ms   ratio %.2f\n", what, figure, yardstickName,
                yardstick, figure / yardstick);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C"); // Qt takes the locale from the environment
    LoadSystemFormatSettings();
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("metrology-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder / "ports");
    std::filesystem::current_path(folder);
    setenv("TAVR_PORT_DIR", (folder / "ports").c_str(), 1);
    int status = 0;
    {
        TDevSimProcess sim({"--steady", "--baud", std::to_string(Baud), "--link",
                            (folder / "ports" / "COM7").string()},
                           SimulatorProgram());
        TMainForm form;
        form.show();
        form.findChild<QComboBox*>("PortComboBox")->setCurrentText("COM7");
        form.findChild<QAction*>("acRun")->trigger();

        double wire = CycleBytes * ByteSeconds * 1e3;
        double beyond = PollingBeyondPause(form);
        if (beyond < 0) {
            std::fprintf(stderr, "no readings shown\n");
            status = 1;
        } else {
            Line("polling cycle beyond its pause (window)", beyond, "wire time", wire);
        }

        double seconds = CaptureThroughTheDialog(form, (folder / "ADC.txt").string());
        double ideal = Samples * (TADCCapture::SamplePauseMs / 1000.0 + 15 * ByteSeconds);
        if (seconds < 0) {
            std::fprintf(stderr, "the capture did not run\n");
            status = 1;
        } else {
            std::printf("%-44s %9.3f ms   %-32s %9.3f ms   ratio %.2f (ideal/measured)\n",
                        "ADC sample, capture beside polling (window)", seconds * 1e3 / Samples,
                        "3 ms pause and wire time", ideal * 1e3 / Samples, ideal / seconds);
        }
        form.findChild<QAction*>("acStop")->trigger();

        std::string longLog = (folder / "long.xls").string();
        WriteLongLog(longLog, 1000000);
        double first = Save(form, longLog);
        double next = 0;
        for (int i = 0; i < 5; ++i)
            next += Save(form, longLog) / 5;
        double fresh = 0;
        for (int i = 0; i < 5; ++i) {
            std::string newLog = (folder / ("new" + std::to_string(i) + ".xls")).string();
            fresh += Save(form, newLog) / 5;
        }
        Line("first save into a log of 1000000 lines", first, "save into a new log", fresh);
        Line("next saves into it", next, "save into a new log", fresh);

        std::string port = (folder / "ports" / "COM7").string();
        double bareCycle = BarePollingCycle(port);
        if (bareCycle > 0)
            Line("polling requests of a cycle (bare loop)", bareCycle, "wire time", wire);
        double bareSeconds = BareCapture(port);
        if (bareSeconds > 0)
            std::printf("%-44s %9.3f ms   %-32s %9.3f ms   ratio %.2f (ideal/measured)\n",
                        "ADC sample, alone (bare loop)", bareSeconds * 1e3 / Samples,
                        "3 ms pause and wire time", ideal * 1e3 / Samples, ideal / bareSeconds);
    }
    std::filesystem::current_path("/");
    std::filesystem::remove_all(folder);
    return status;
}

// ADC capture rate: 500 samples from devsim on a pseudo-terminal paced at 57600 baud, once by the
// capture worker alone and once through the capture dialog on the offscreen platform. Each
// sample costs at least the 3 ms pause plus the wire time of its request (8 bytes) and reply
// (7 bytes) at 10 bits a byte; the ratio printed is that ideal over the time measured.
#include "bench/BenchSimulator.h"
#include "io/IOSerial.h"
#include "plugin/ADCCapture.h"
#include "plugin/ReadADCDlg.h"
#include "plugin/TAVRDispatch.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace {

constexpr int Samples = 500;
constexpr int Baud = 57600;
constexpr int RequestBytes = 8;
constexpr int ReplyBytes = 7;

double IdealSeconds() {
    double wire = (RequestBytes + ReplyBytes) * 10.0 / Baud;
    return Samples * (TADCCapture::SamplePauseMs / 1000.0 + wire);
}

// Seconds for the samples and the two capture-mode requests around them, worker alone.
double WorkerCapture(const std::string& file) {
    TADCFile out;
    out.Create(file);
    auto start = std::chrono::steady_clock::now();
    TADCCapture capture({*ActiveDevice, 1, false}, out, {6, Samples}, nullptr, nullptr);
    capture.WaitFor();
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!capture.ErrorText().empty())
        std::fprintf(stderr, "worker: %s\n", capture.ErrorText().c_str());
    return seconds;
}

double DialogCapture(const std::string& file) {
    TReadADCDialog dialog;
    dialog.show();
    dialog.findChild<QLineEdit*>("ReadCountEdit")->setText(QString::number(Samples));
    dialog.findChild<QLineEdit*>("FileNameEdit")->setText(QString::fromStdString(file));
    auto* stop = dialog.findChild<QPushButton*>("StopButton");
    QElapsedTimer timer;
    timer.start();
    dialog.findChild<QPushButton*>("StartButton")->click();
    while (stop->isEnabled() && timer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return timer.nsecsElapsed() / 1e9;
}

void Report(const char* what, double seconds) {
    // The two capture-mode requests cost a little wire time of their own; they count against
    // the capture.
    std::printf("%-8s %d samples in %.3f s, %.3f ms a sample; ideal %.3f ms; ratio %.3f\n", what,
                Samples, seconds, seconds * 1e3 / Samples, IdealSeconds() * 1e3 / Samples,
                IdealSeconds() / seconds);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C"); // Qt takes the locale from the environment
    TDevSimProcess sim({"--baud", std::to_string(Baud)}, SimulatorProgram());
    auto serial = std::make_unique<TIOSerial>();
    serial->SetPortName(sim.FirstLine);
    ActiveDevice = std::move(serial);
    ActiveDevice->Open();
    DeviceAddress = 1;
    std::string file = (std::filesystem::temp_directory_path() /
                        ("adc-bench-" + std::to_string(getpid()) + ".txt"))
                           .string();
    Report("worker", WorkerCapture(file));
    Report("dialog", DialogCapture(file));
    std::filesystem::remove(file);
    ActiveDevice->Close();
    ActiveDevice.reset();
    return 0;
}

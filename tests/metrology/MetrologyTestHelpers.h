#pragma once

// The metrology window tests: each test in a temporary folder of its own (the traffic log, the
// log files and "ADC.txt" land there), with a port folder for TAVR_PORT_DIR, and the simulator
// on a pseudo-terminal mapped to a COM name there, logging the requests it serves.

#include "DevSimProcess.h"
#include "configurator/WindowTestHelpers.h"

#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

// Calls `answer` with the next message box, shown over a dialog that is modal already, for as
// long as the returned timer lives.
[[nodiscard]] inline std::unique_ptr<QTimer>
WhenMessageBox(std::function<void(QMessageBox*)> answer) {
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(5);
    QObject::connect(timer.get(), &QTimer::timeout, [t = timer.get(), answer] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        t->stop();
        answer(box);
        if (box->isVisible())
            box->reject();
    });
    timer->start();
    return timer;
}

class TMetrologyFolderTest : public ::testing::Test {
protected:
    TMetrologyFolderTest() {
        char pattern[] = "/tmp/metrology-test-XXXXXX";
        Folder = mkdtemp(pattern);
        Previous = std::filesystem::current_path();
        std::filesystem::current_path(Folder);
        std::filesystem::create_directory(Folder + "/ports");
        setenv("TAVR_PORT_DIR", (Folder + "/ports").c_str(), 1);
    }
    ~TMetrologyFolderTest() override {
        Simulator.reset();
        std::filesystem::current_path(Previous);
        std::filesystem::remove_all(Folder);
    }

    // Starts the simulator as the device on `port` (COMn), with its request log.
    void StartSimulator(std::vector<std::string> options, const std::string& port = "COM7") {
        options.insert(options.end(), {"--link", Folder + "/ports/" + port, "--log"});
        Simulator = std::make_unique<TDevSimProcess>(options, DevSimProgram(), SimulatorLogFile());
    }
    void StopSimulator() { Simulator.reset(); }
    std::string SimulatorLogFile() const { return Folder + "/devsim.log"; }
    // The simulator's log lines, "RTU in: ... out: ..." without the "devsim: " prefix.
    std::vector<std::string> SimulatorLog() const {
        std::vector<std::string> lines;
        std::ifstream in(SimulatorLogFile());
        for (std::string line; std::getline(in, line);)
            lines.push_back(line.rfind("devsim: ", 0) == 0 ? line.substr(8) : line);
        return lines;
    }
    // The log lines of the requests that begin with `request` (hex bytes without the CRC).
    std::vector<std::string> Requests(const std::string& request) const {
        std::vector<std::string> found;
        for (const std::string& line : SimulatorLog())
            if (line.rfind("RTU in: " + request, 0) == 0)
                found.push_back(line);
        return found;
    }
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string Folder;
    std::filesystem::path Previous;
    std::unique_ptr<TDevSimProcess> Simulator;
};

#pragma once

// The device of the current operation for the dialog tests: the simulator over a pseudo-terminal
// or TCP, opened into ActiveDevice as the dispatcher opens it, and the requests that reached the
// simulator, read from its --log output.

#include "DevSimProcess.h"
#include "Shared/Units/StrRoutines.h"
#include "io/IOSerial.h"
#include "io/IOSocketTCP.h"
#include "plugin/TAVRDispatch.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

enum TLine { lnPty, lnTcp };

struct TLineMode {
    TLine Line;
    bool Ascii;
};

inline std::string LineModeName(const ::testing::TestParamInfo<TLineMode>& info) {
    return std::string(info.param.Line == lnPty ? "Pty" : "Tcp") +
           (info.param.Ascii ? "Ascii" : "Rtu");
}

// Serves events until the condition holds or the time is up; the condition's last answer.
inline bool WaitUntil(const std::function<bool()>& condition, int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class TSimulatedDevice {
public:
    // The simulator serves `address`; its request log goes to `logFile`.
    TSimulatedDevice(TLineMode mode, std::vector<std::string> options, const std::string& logFile,
                     uint8_t address = 250)
        : LogFile(logFile), Ascii(mode.Ascii) {
        options.insert(options.end(), {"--address", std::to_string(address), "--log"});
        if (mode.Line == lnTcp)
            options.insert(options.end(), {"--tcp", "0"});
        Sim = std::make_unique<TDevSimProcess>(options, DevSimProgram(), logFile);
        if (mode.Line == lnPty) {
            auto serial = std::make_unique<TIOSerial>();
            serial->SetPortName(Sim->FirstLine);
            ActiveDevice = std::move(serial);
            ActiveDevice->Open();
        } else {
            auto socket = std::make_unique<TIOSocketTCPNonblockingConnect>();
            socket->SetHost("127.0.0.1");
            socket->SetPort(std::stoi(Sim->FirstLine));
            ActiveDevice = std::move(socket);
            for (int i = 0; i < 200 && !ActiveDevice->Connected(); ++i) {
                ActiveDevice->Open();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        EXPECT_TRUE(ActiveDevice->Connected());
        DeviceAddress = address;
        UseASCII = mode.Ascii;
        UseFT12 = false;
    }
    ~TSimulatedDevice() {
        if (ActiveDevice)
            ActiveDevice->Close();
        ActiveDevice.reset();
    }
    TSimulatedDevice(const TSimulatedDevice&) = delete;
    TSimulatedDevice& operator=(const TSimulatedDevice&) = delete;

    // The payloads (address, function, data; no check bytes) of the requests served so far, as
    // upper-case hexadecimal bytes separated by blanks.
    std::vector<std::string> Requests() const {
        std::vector<std::string> requests;
        std::ifstream log(LogFile);
        std::string line;
        while (std::getline(log, line)) {
            size_t in = line.find(" in: ");
            size_t out = line.find(" out: ");
            if (in == std::string::npos || out == std::string::npos)
                continue;
            std::vector<int> bytes = Bytes(line.substr(in + 5, out - in - 5));
            requests.push_back(Payload(line.find("ASCII in:") != std::string::npos, bytes));
        }
        return requests;
    }
    // Waits until `count` requests have been served.
    bool WaitForRequests(size_t count, int milliseconds = 20000) const {
        return WaitUntil([&] { return Requests().size() >= count; }, milliseconds);
    }

    std::string LogFile;
    bool Ascii;
    std::unique_ptr<TDevSimProcess> Sim;

private:
    static std::vector<int> Bytes(const std::string& dump) {
        std::vector<int> bytes;
        std::istringstream in(dump);
        std::string item;
        while (in >> item)
            bytes.push_back(std::stoi(item, nullptr, 16));
        return bytes;
    }
    static std::string Payload(bool ascii, const std::vector<int>& frame) {
        std::vector<int> payload;
        if (ascii) {
            // ":", hexadecimal pairs, the LRC pair, CR LF
            for (size_t i = 1; i + 3 < frame.size(); i += 2)
                payload.push_back(
                    std::stoi(std::string{char(frame[i]), char(frame[i + 1])}, nullptr, 16));
            if (!payload.empty())
                payload.pop_back();
        } else if (frame.size() >= 2) {
            payload.assign(frame.begin(), frame.end() - 2);
        }
        std::string text;
        for (int b : payload)
            text += (text.empty() ? "" : " ") + ByteToHex(static_cast<uint8_t>(b));
        return text;
    }
};

/*
 * Sets up a simulated device and the global settings the dialogs read, so that a test can open a
 * dialog on a live link. SetUp writes the parameter memory to a file and resets the caption state;
 * Connect then starts the simulator on that file and opens ActiveDevice with the protocol flags
 * for the chosen link. Tests compare what the dialog shows with the simulator's log, which lies in
 * the same folder.
 */
#pragma once

// The measurement and cut dialogs' tests: the simulator as the device over a pseudo-terminal or
// TCP, with a caption table in its parameter memory and its requests logged to a file, opened
// into ActiveDevice as the dispatcher would.

#include "DevSimProcess.h"
#include "PluginTestFolder.h"
#include "PluginTestPeers.h"
#include "configurator/WindowTestHelpers.h"
#include "io/IOSerial.h"
#include "io/IOSocketTCP.h"
#include "plugin/MeasureIO.h"
#include "plugin/QuantityGrid.h"
#include "plugin/TAVRDispatch.h"

#include <QLabel>
#include <QTest>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

enum TLinkKind { lkPtyRTU, lkTcpASCII, lkPtyFT12, lkTcpRTU };

inline const char* LinkName(TLinkKind kind) {
    switch (kind) {
    case lkPtyRTU:
        return "PtyRTU";
    case lkTcpASCII:
        return "TcpASCII";
    case lkPtyFT12:
        return "PtyFT12";
    default:
        return "TcpRTU";
    }
}

// Row 1 shows Ia, row 2 the number 30, row 3 nothing; the rest as their index.
inline std::vector<uint8_t> TestCaptionTable() {
    std::vector<uint8_t> table{14, 30, 255};
    // Entry i holds i from here on, so row 4 shows quantity 3.
    for (int i = 3; i < QuantityCount; ++i)
        table.push_back(static_cast<uint8_t>(i));
    return table;
}

class TMeasureDialogTest : public TPluginFolderTest {
protected:
    void SetUp() override {
        TPluginFolderTest::SetUp();
        std::vector<uint8_t> memory(64, 0);
        std::vector<uint8_t> table = TestCaptionTable();
        // The offset must equal CaptionsAddress below. With 64 bytes of memory, at most 44 entries
        // fit after it.
        std::copy(table.begin(), table.end(), memory.begin() + 20);
        WriteParamHex(Folder + "/params.hex", memory);
        CaptionsAddress = 20;
        CaptionsKnown = false;
        CutCounter = 0;
        CaptionTable = IdentityCaptionTable();
    }
    void TearDown() override {
        // The device goes before the simulator it is connected to, and both before the base
        // class's teardown.
        ActiveDevice.reset();
        Sim.reset();
        TPluginFolderTest::TearDown();
    }

    // The simulator (steady values, the test caption table) and ActiveDevice open on it.
    void Connect(TLinkKind kind, std::vector<std::string> options = {}) {
        bool tcp = kind == lkTcpASCII || kind == lkTcpRTU;
        options.insert(options.end(), {"--steady", "--log", "--hex", Folder + "/params.hex"});
        if (tcp)
            options.insert(options.end(), {"--tcp", "0"});
        Sim = std::make_unique<TDevSimProcess>(options, DevSimProgram(), Folder + "/sim.log");
        DeviceAddress = 1;
        // These flags are globals that SetUp leaves alone, so a test that opens its own device
        // without Connect must set them itself.
        UseFT12 = kind == lkPtyFT12;
        UseASCII = kind == lkTcpASCII;
        if (tcp) {
            auto socket = std::make_unique<TIOSocketTCPNonblockingConnect>();
            socket->SetHost("127.0.0.1");
            // Over TCP the simulator's first line is its port number; over a pseudo-terminal it is
            // the port name.
            socket->SetPort(std::stoi(Sim->FirstLine));
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            // One Open may return before the connection is made, so it is repeated every 5 ms for
            // up to 5 seconds.
            while (!socket->Connected() && std::chrono::steady_clock::now() < deadline) {
                socket->Open();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            ActiveDevice = std::move(socket);
        } else {
            auto serial = std::make_unique<TIOSerial>();
            serial->SetPortName(Sim->FirstLine);
            serial->Open();
            ActiveDevice = std::move(serial);
        }
        // A failure here returns from Connect only; the calling test runs on.
        ASSERT_TRUE(ActiveDevice->Connected());
    }

    // What the simulator logged so far.
    std::string SimLog() const {
        std::ifstream in(Folder + "/sim.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    size_t SimLogCount(const std::string& piece) const {
        std::string log = SimLog();
        size_t count = 0;
        // Stepping by one character also counts overlapping matches.
        for (size_t at = log.find(piece); at != std::string::npos; at = log.find(piece, at + 1))
            ++count;
        return count;
    }

    static QString Cell(QWidget* dialog, int row, int column) {
        // Rows count from 1 as on screen, columns from 0: row 1, column 3 reads Text(0, 3).
        return dialog->findChild<TQuantityGrid*>("Grid")->Text(row - 1, column);
    }
    static QString LabelText(QWidget* dialog, const char* name) {
        return dialog->findChild<QLabel*>(name)->text();
    }

    std::unique_ptr<TDevSimProcess> Sim;
};

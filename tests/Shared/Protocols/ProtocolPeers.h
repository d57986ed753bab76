#pragma once

#include "DevSimProcess.h"
#include "io/IODevice.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

using TBytes = std::vector<uint8_t>;

TBytes Bytes(std::initializer_list<int> values);
TBytes Text(const std::string& text);

// A temporary folder that the test process works in while it lives (the traffic log lands
// there).
class TTempFolder {
public:
    TTempFolder();
    ~TTempFolder();
    const std::string& Path() const { return FPath; }

private:
    std::string FPath;
    std::string FPrevious;
};

// A device whose replies are scripted: each Write takes the next scripted reply, which Read
// then hands out. Records every frame written.
class TScriptedDevice : public TIODevice {
public:
    TScriptedDevice() { FConnected = true; }
    void Open() override { FConnected = true; }
    int Read(void* Buffer, int Count) override;
    int Write(const void* Buffer, int Count) override;
    int InputCount() override { return static_cast<int>(FInput.size()); }

    void Reply(const TBytes& bytes) { FReplies.push_back(bytes); }
    std::vector<TBytes> Written;
    int Reads = 0;
    int ReadsSinceWrite = 0; // the reads that waited for a reply, not the drain before a request

private:
    std::deque<TBytes> FReplies;
    std::deque<uint8_t> FInput;
};

enum TSimLine { slPty, slTcp };

// The simulator as a child process, on a pseudo-terminal or a loopback TCP port.
class TDevSim {
public:
    TDevSim(TSimLine line, const std::vector<std::string>& arguments);
    ~TDevSim();
    // An open device connected to the simulator: TIOSerial or TIOSocketTCP.
    std::unique_ptr<TIODevice> Connect() const;
    // What the simulator logged on stderr so far (it runs with --log).
    std::string Log() const;
    const std::string& Address() const { return FAddress; } // the pty path or the TCP port

private:
    TSimLine FLine;
    std::unique_ptr<TDevSimProcess> FProcess;
    std::string FAddress;
    std::string FLogPath;
};

const char* LineName(TSimLine line);

// Seconds since `start`.
double SecondsSince(std::chrono::steady_clock::time_point start);

// Writes an Intel HEX file of `data` at address 0, 16 bytes a record.
void WriteHexFile(const std::string& path, const TBytes& data);

#pragma once

// Finding the devices on the line of a device entry: the scan runs on a thread of its own while
// the connection dialog shows how far it got, and each device found becomes a settings string
// for the device list. Free of Qt.

#include "Shared/Protocols/DeviceScan.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TDeviceSearch {
public:
    struct TState {
        int Done = 0;
        int Total = 0;
        bool Running = false;
        std::vector<TFoundDevice> Found;
        std::string Error; // the line's failure, when it ended the search
    };

    // lineSettings: the settings string whose port or host is searched ("ioType",
    // "SerialComNumber", the line settings, "TCPIP", "TCPPort").
    TDeviceSearch(std::string lineSettings, TScanPlan plan);
    ~TDeviceSearch(); // stops the search and waits for its thread
    TDeviceSearch(const TDeviceSearch&) = delete;
    TDeviceSearch& operator=(const TDeviceSearch&) = delete;

    void Start();
    // Ends the search after the probe under way, breaking off a probe that waits for a reply.
    void Stop();
    TState State() const;

private:
    void Run();
    std::shared_ptr<TIODevice> OpenLine(int baudRate);

    const std::string FLineSettings;
    TScanPlan FPlan;
    mutable std::mutex FLock;
    TState FState;
    // The line of the pass under way, for Stop; held here too, so that it is let go (and its
    // descriptors closed) under FLock on the search's own thread.
    std::shared_ptr<TIODevice> FLine;
    std::atomic<bool> FStopping{false};
    std::thread FThread;
};

// The settings string of a device found: the line's settings with the device's speed, framing
// and address, named `name`.
std::string FoundDeviceSettings(const std::string& lineSettings, const TFoundDevice& device,
                                const std::string& name);
// The longest name the connection dialog takes, in characters.
constexpr int DeviceNameLength = 15;
// What a device found is called in the device list: its modification and address ("ПМ8613/1-4
// #12"), or `fallback` when its modification is not known or the name would be longer than
// DeviceNameLength.
std::string FoundDeviceName(const TFoundDevice& device, const std::string& fallback);
// How the dialog lists a device found: "Адрес 5, 19200 бод, RTU, ПМ8613/2-4, Щит 4".
std::string FoundDeviceCaption(const TFoundDevice& device);

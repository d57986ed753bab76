#pragma once

// Writing the document's parameters into several devices of the plug-in's device list: the
// devices to choose from, the block each device gets (the address field set to its own
// address), the plug-in's operation that writes them one after another, and a report row for
// each device as it ends. Free of Qt; the run is meant for a worker thread.

#include "Shared/Units/PluginInterface.h"
#include "configurator/ProvisionReport.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TParamDocument;

// One device of the device list that can be written.
struct TWriteTarget {
    int DeviceIndex = 0;  // its line in the device list, which the plug-in understands
    std::string Caption;  // as the tool bar's device list shows it
    std::string Name;     // the report's device column
    std::string Settings; // its device line
};

// The non-empty lines of a device list text, in order.
std::vector<TWriteTarget> WriteTargets(const char* devicesText);

// A device's own address as the plug-in takes it: the low 8 bits of "Address"; raises
// "Недопустимое значение адреса устройства" when that is no integer.
int TargetAddress(const TWriteTarget& target);

class TWriteDevicesRun : public IProvisionReceiver {
public:
    using TRowHandler = std::function<void(const TProvisionRow&)>;
    using TStatusHandler = std::function<void(const std::string&)>;

    // Builds every target's block from the document's data tree, `addressField` (a path of
    // AddressFieldPaths, or empty for none) holding each device's own address; the tree keeps
    // its values. A device whose block cannot be built is not sent: its row comes first.
    TWriteDevicesRun(TParamDocument& document, std::vector<TWriteTarget> targets,
                     const std::string& addressField);
    ~TWriteDevicesRun();
    TWriteDevicesRun(const TWriteDevicesRun&) = delete;
    TWriteDevicesRun& operator=(const TWriteDevicesRun&) = delete;

    // How many devices the run reports on, the ones not sent included.
    int Count() const { return static_cast<int>(FTargets.size()); }

    // Calls the plug-in's operation and waits for it: `onRow` for each device as it ends,
    // `onStatus` for the plug-in's status texts, both on the calling thread. Raises what the
    // plug-in raises for the whole operation (an operation it does not know, a scheme it does
    // not serve).
    void Run(const TRowHandler& onRow, const TStatusHandler& onStatus);
    // From any thread: no further device is begun; the one being written is finished.
    void Stop() { FStopped = true; }
    bool Stopped() const { return FStopped; }

    // IProvisionReceiver, called by the plug-in during Run.
    void ShowPluginStatus(const char* text) override;
    int32_t ProvisionDeviceIndex(int32_t block) override;
    bool ProvisionStopped() override { return FStopped; }
    void ProvisionDeviceDone(const TProvisionResult& result) override;

private:
    TProvisionRow RowFor(const TWriteTarget& target, int address) const;

    TParamDocument& FDocument;
    std::vector<TWriteTarget> FTargets;
    std::vector<TProvisionRow> FRefused; // the devices whose block could not be built
    // The devices sent, in the order of the blocks, with their addresses.
    std::vector<const TWriteTarget*> FSent;
    std::vector<int> FSentAddresses;
    TMemoryBlockList FBlocks{true};
    std::atomic<bool> FStopped{false};
    const TRowHandler* FOnRow = nullptr;
    const TStatusHandler* FOnStatus = nullptr;
};

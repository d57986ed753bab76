#pragma once

// The boundary between the configurator and a device plug-in. Both sides include this one
// header. Objects that cross are freed by the side that made them, through virtual destructors.
// Texts that cross are NUL-terminated UTF-8. An error crosses as an exception derived from
// std::exception; the host catches it as such and shows its text.

#include "Shared/Units/Memory.h"

#include <cstdint>
#include <exception>
#include <vector>

// An ordered list of blocks. A list handed out by the plug-in owns its blocks; the host deletes
// the list, whose destructor (the plug-in's code) deletes the blocks.
class TMemoryBlockList {
public:
    explicit TMemoryBlockList(bool ownsBlocks) : OwnsBlocks(ownsBlocks) {}
    virtual ~TMemoryBlockList() {
        if (OwnsBlocks)
            for (TMemoryBlock* block : FItems)
                delete block;
    }
    TMemoryBlockList(const TMemoryBlockList&) = delete;
    TMemoryBlockList& operator=(const TMemoryBlockList&) = delete;

    int Count() const { return static_cast<int>(FItems.size()); }
    TMemoryBlock* Items(int index) const { return FItems.at(index); }
    void Add(TMemoryBlock* block) { FItems.push_back(block); }

    const bool OwnsBlocks;

private:
    std::vector<TMemoryBlock*> FItems;
};

// Receives the plug-in's status texts; the host shows each at once. Its address, cast to
// intptr_t, is the "status window" argument of Invoke2; -1 means none.
class IPluginStatusReceiver {
public:
    virtual void ShowPluginStatus(const char* text) = 0;

protected:
    ~IPluginStatusReceiver() = default;
};

constexpr intptr_t NoStatusWindow = -1;

// Writing one parameter image into several devices, one after another: the operation of this
// code, which the operation lines do not list, takes in `blocks` one block a device (each the
// image's first block as that device is to get it) and, as its status window, the address of
// the host's IProvisionReceiver (cast to intptr_t). The device index is not used. The plug-in
// asks nothing per device and reports each device's result as the device ends; a stop takes
// effect before the next device, never inside one device's write. The call returns 0.
constexpr int32_t WriteDevicesOpCode = 9;

// One device's result.
struct TProvisionResult {
    int32_t Block = 0; // the block's position in the list
    // The device's user data before the write and after it; "-" where it gave none.
    const char* UserDataBefore = "-";
    const char* UserDataAfter = "-";
    // Null when the device was written (and read back); else what failed, a read-back that
    // differs as its own class (EReadBackError), so that the host can name the fields.
    const std::exception* Error = nullptr;
};

class IProvisionReceiver : public IPluginStatusReceiver {
public:
    // The device list line of the device that the block at this position is for.
    virtual int32_t ProvisionDeviceIndex(int32_t block) = 0;
    // Asked before each device: true ends the operation there.
    virtual bool ProvisionStopped() = 0;
    // One device has ended; the texts and the error live only during the call.
    virtual void ProvisionDeviceDone(const TProvisionResult& result) = 0;

protected:
    ~IProvisionReceiver() = default;
};
// Status texts are cut at this many characters before they reach the host.
constexpr int MaxStatusLength = 255;

extern "C" {
// Each returns a text owned by the plug-in, valid until the next call of the same export.
typedef const char* (*TGetDevicesProc)(const char* scheme);
typedef const char* (*TGetOPCodesProc)(const char* scheme);
// Result: -1 when the host must take something back, else 0.
typedef int32_t (*TInvokeProc)(int32_t opCode, int32_t deviceIndex, const char* scheme,
                               const TMemoryBlockList* blocks, TMemoryBlockList** outBlocks);
typedef int32_t (*TInvoke2Proc)(int32_t opCode, int32_t deviceIndex, const char* scheme,
                                const TMemoryBlockList* blocks, TMemoryBlockList** outBlocks,
                                intptr_t statusWindow);
// Optional: breaks off the exchange of an Invoke2 call that runs on another thread (reading or
// writing parameters); the call then ends at once with an error. Safe from any thread, also
// when no call is running. A host that calls Invoke2 on its own thread never needs it.
typedef void (*TCancelInvokeProc)();
// Optional: whether the plug-in can exchange the parameter area that the host would send it
// (the same list as for Invoke2) for a scheme of the type. Returns an empty text when it can,
// else why not, for the host to show before anything is sent; owned by the plug-in, valid
// until the next call.
typedef const char* (*TCheckParamsProc)(const char* scheme, const TMemoryBlockList* blocks);
}

// The names under which a plug-in exports its functions.
constexpr const char* GetDevicesExportName = "GetDevices";
constexpr const char* GetOPCodesExportName = "GetOPCodes";
constexpr const char* InvokeExportName = "Invoke";
constexpr const char* Invoke2ExportName = "Invoke2";
constexpr const char* CancelInvokeExportName = "CancelInvoke";
constexpr const char* CheckParamsExportName = "CheckParams";

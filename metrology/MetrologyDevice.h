#pragma once

#include "io/IOSerial.h"
#include "plugin/DeviceRegisters.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

// A lock that its users take in the order they asked for it. A capture's sample that waits for
// the line then goes between two requests of a polling cycle, its pause spent while the first
// of them runs, instead of after the whole cycle.
class TTurnLock {
public:
    void lock();
    void unlock();

private:
    std::mutex FLock;
    std::condition_variable FTurn;
    uint64_t FNext = 0;    // the turn of the next to ask
    uint64_t FServing = 0; // the turn of the one that holds the lock
};

// The one transducer that the metrology program talks to, shared by the polling thread, the
// dialogs and the ADC capture. The serial device and its lock exist only while polling runs;
// every exchange holds the lock, one request at a time, so that requests and replies of the
// threads never interleave on the line.
class TMetrologyDevice {
public:
    // The serial device of the port name, at 57600 baud and the device's default character
    // format; the port is not opened here. The device must not exist yet (assertion).
    void Create(const std::string& portName);
    // Destroys the device and the lock; nobody may use them any more.
    void Destroy();

    // Runs `exchange` with the device's request target under the lock. Raises
    // `notConnectedText` when polling does not run or the device is not connected.
    template <class F> void Exchange(const std::string& notConnectedText, F&& exchange) {
        if (!DeviceLock)
            throw Exception(notConnectedText);
        std::lock_guard<TTurnLock> lock(*DeviceLock);
        if (!ActiveDevice || !ActiveDevice->Connected())
            throw Exception(notConnectedText);
        exchange(TRegisterTarget{*ActiveDevice, DeviceAddress, UseASCII});
    }
    // Opens the port under the lock (the device must exist: assertion). A port left closed by a
    // break-off (TIODevice::Abort) or by Close is closed first, so that it opens afresh.
    void Open();
    // Closes the port under the lock: the next Open opens it afresh.
    void Close();

    std::unique_ptr<TIOSerial> ActiveDevice;
    std::unique_ptr<TTurnLock> DeviceLock;
    uint8_t DeviceAddress = 1;
    const bool UseASCII = false; // Modbus RTU framing only
};

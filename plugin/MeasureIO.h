#pragma once

// The exchanges of the measurement and cut dialogs and the measurement thread's cycle, free of
// Qt: the caption table, coefficients, user data, measurements and cuts in Modbus RTU, ASCII and
// FT1.2, and the state the two dialogs share while the library is loaded.

#include "Shared/Protocols/Modbus.h"
#include "plugin/TAVRShared.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

class TIODevice;
class TMemoryBlockList;

// The caption table last read or set; what the dialogs' labels show.
extern TCaptionTable CaptionTable;
// Cuts triggered through any cut dialog since the library was loaded (16 bits, wrapping).
extern uint16_t CutCounter;

// On opening either dialog: with a first block of 44 bytes or more, CaptionsKnown becomes whether
// the settings' "CaptionsRead" is exactly "0"; otherwise it keeps its value.
void TakeCaptionsRead(const TMemoryBlockList* blocks, const std::string& settings);

// How the dialogs reach the device: the operation's address and protocol.
struct TMeasureLink {
    TIODevice& Device;
    uint8_t Address;
    bool FT12;
    TModbusFraming Framing;
    int32_t CaptionsAddress;
};

// The operation's ActiveDevice, DeviceAddress, UseFT12, UseASCII and CaptionsAddress.
TMeasureLink ActiveLink();

// The caption table is read from the device over Modbus only, and only while not CaptionsKnown.
// On showing either dialog: when the table is not to be read (by the operation's UseFT12),
// CaptionTable becomes the identity table and the result is true; the dialog then shows it.
bool TakeIdentityCaptions();
// When the table is to be read: tells `status` "Чтение параметров...", reads it into
// CaptionTable and sets CaptionsKnown. True when it did; the caller then shows it.
bool ReadCaptionsIfNeeded(const TMeasureLink& link,
                          const std::function<void(const std::string&)>& status);
// Reads the 22 bytes at CaptionsAddress of the parameter memory in one record into table.
void ReadCaptionTable(const TMeasureLink& link, TCaptionTable& table);
// VoltageRatio and CurrentRatio.
void ReadRatios(const TMeasureLink& link, TMeasurementData& data);
// UserData; over FT1.2 also the state and modification bytes of the record (the last reply's).
void ReadUserData(const TMeasureLink& link, TMeasurementData& data);
// The state register, modification byte and 22 values into the record.
void ReadMeasurements(const TMeasureLink& link, TMeasurementRecord& record);
// Tells the device to take cut number `counter`.
void TriggerCut(const TMeasureLink& link, uint16_t counter);
// Reads the latest cut into record bytes 2 to 91; returns its number.
uint16_t ReadCut(const TMeasureLink& link, TMeasurementRecord& record);

// A stop request that wakes a pause at once.
class TStopSignal {
public:
    void Set();
    bool IsSet() const { return FSet.load(); }
    // Sleeps for the time given unless the signal is set meanwhile; false when it was.
    bool Pause(std::chrono::milliseconds time);

private:
    std::atomic<bool> FSet{false};
    std::mutex FMutex;
    std::condition_variable FWake;
};

// What the measurement thread tells its window, each call returning only when the window has
// shown it (the window reads the thread's buffers meanwhile).
class IMeasurementWindow {
public:
    virtual void ShowCaptions() = 0; // CaptionTable is ready
    virtual void ShowData() = 0;     // the data of a cycle is ready
    virtual void ShowStatus() = 0;   // the status text is ready

protected:
    ~IMeasurementWindow() = default;
};

// The measurement thread's work: reading cycles until told to stop (or one cycle, Single). A
// cycle that fails leaves its error shown and the next one waits FailurePause first, which a
// stop breaks off at once. A line that is lost (LineLost: an adapter pulled out, a connection
// closed) is closed and opened again by the next cycle, so that reading resumes by itself when
// the line is back. The buffers belong to the thread between its calls of the window.
class TMeasurementCycle {
public:
    TMeasurementCycle(TIODevice& device, IMeasurementWindow& window);

    void Run();
    TStopSignal& Stop() { return FStop; }

    // Read by the window inside its ShowData and ShowStatus.
    TMeasurementData Data;
    std::string StatusText;
    // The status text tells why the cycle failed.
    bool StatusFailed = false;
    // The two pauses of a cycle, after the caption table and after the data.
    std::chrono::milliseconds PauseTime{500};
    // The pause after a failed cycle.
    std::chrono::milliseconds FailurePause{3000};
    // Set before Run: one cycle only, failed or not.
    bool Single = false;

private:
    // One cycle; false when it failed (its error is shown).
    bool RunOnce();
    bool OpenStep();
    void Status(const std::string& text, bool failed = false);
    bool Pause();

    TMeasureLink FLink;
    IMeasurementWindow& FWindow;
    TStopSignal FStop;
    bool FFailed = false; // the last cycle failed: its error stays shown while the line reopens
};

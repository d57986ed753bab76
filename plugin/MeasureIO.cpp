/*
 * Carries out the device exchanges that fill the measurement data, in an FT1.2 or a Modbus form
 * chosen by the link, and repeats them as a cycle. A cycle opens the line if needed, reads the
 * caption table while it is still wanted, then ratios, user data and measurements, calling the
 * window between steps. Exceptions from the exchanges climb to the cycle, which turns them into a
 * status text. CaptionTable and CaptionsKnown are shared with the dialogs, so a table read once is
 * not read again by the next cycle. The stop signal cuts pauses short and is tested after each
 * cycle.
 */
#include "plugin/MeasureIO.h"

#include "Shared/Protocols/FT12.h"
#include "Shared/Protocols/Modbus.h"
#include "Shared/Units/MegaLoader.h"
#include "Shared/Units/PluginInterface.h"
#include "Shared/Units/StrRoutines.h"
#include "Shared/Units/SysUtils.h"
#include "io/IODevice.h"
#include "plugin/DeviceRegisters.h"
#include "plugin/TAVRDispatch.h"

#include <cstring>
#include <exception>
#include <thread>
#include <vector>

TCaptionTable CaptionTable = IdentityCaptionTable();
uint16_t CutCounter = 0;

namespace {

enum : uint8_t { ftVoltageRatio = 145, ftCurrentRatio = 146, ftUserData = 158, ftCut = 119 };

void ReadInput(const TMeasureLink& link, uint8_t* to, uint16_t start, int count) {
    ModbusReadBlock(link.Device, to, link.Address, start, count, fnReadInput, link.Framing);
}

TRegisterTarget Target(const TMeasureLink& link) {
    return TRegisterTarget{link.Device, link.Address, link.Framing};
}

// The eight reply bytes of one FT1.2 request; zeros when the address is one that never answers.
std::array<uint8_t, 8> FT12(const TMeasureLink& link, uint8_t code, uint16_t argument) {
    std::array<uint8_t, 8> reply{};
    FT12Request(link.Device, link.Address, code, argument, 0, reply.data());
    return reply;
}

float FT12Value(const TMeasureLink& link, uint8_t code, uint16_t argument) {
    return FT12ReplyValue(FT12(link, code, argument).data());
}

// The 22 values over FT1.2; the last reply's eight bytes stay in `last`.
void ReadFT12Values(const TMeasureLink& link, TMeasurementRecord& record, bool cut,
                    std::array<uint8_t, 8>& last) {
    for (int i = 0; i < QuantityCount; ++i) {
        last = FT12(link, FT12QuantityCommand(i, cut), FT12QuantityParameter(i));
        SetRecordValue(record, i, FT12ReplyValue(last.data()));
    }
}

bool CaptionTableNeeded(bool ft12) {
    return !ft12 && !CaptionsKnown;
}

} // namespace

void TakeCaptionsRead(const TMemoryBlockList* blocks, const std::string& settings) {
    const int captionsBlockSize = 44;
    // A null list, an empty one or a first block of 43 bytes or less leaves CaptionsKnown as it
    // was. The order of the tests matters: Items(0) is asked for only when the list has a block.
    if (blocks && blocks->Count() > 0 && blocks->Items(0) &&
        blocks->Items(0)->Size >= captionsBlockSize)
        CaptionsKnown = GetParamValue(settings, "CaptionsRead") == "0";
}

TMeasureLink ActiveLink() {
    SUITE_ASSERT(ActiveDevice != nullptr);
    return {*ActiveDevice, DeviceAddress, UseFT12, LineFraming(), CaptionsAddress};
}

bool TakeIdentityCaptions() {
    if (CaptionTableNeeded(UseFT12))
        return false;
    CaptionTable = IdentityCaptionTable();
    return true;
}

bool ReadCaptionsIfNeeded(const TMeasureLink& link,
                          const std::function<void(const std::string&)>& status) {
    if (!CaptionTableNeeded(link.FT12))
        return false;
    status("Чтение параметров...");
    ReadCaptionTable(link, CaptionTable);
    // Set only after the read has returned: an exception leaves it false, so the next cycle tries
    // the table again.
    CaptionsKnown = true;
    return true;
}

void ReadCaptionTable(const TMeasureLink& link, TCaptionTable& table) {
    std::vector<uint8_t> data;
    // The record goes into a buffer of its own, so an exception here leaves the caller's table
    // unchanged.
    LoaderReadRecord(link.Device, data, link.CaptionsAddress, QuantityCount, true, link.Address,
                     QuantityCount, true, link.Framing);
    SUITE_ASSERT(data.size() == table.size());
    std::memcpy(table.data(), data.data(), table.size());
}

void ReadRatios(const TMeasureLink& link, TMeasurementData& data) {
    if (link.FT12) {
        data.VoltageRatio = FT12Value(link, ftVoltageRatio, 0);
        data.CurrentRatio = FT12Value(link, ftCurrentRatio, 0);
        return;
    }
    data.VoltageRatio = ReadRatio(Target(link), 0);
    data.CurrentRatio = ReadRatio(Target(link), 1);
}

void ReadUserData(const TMeasureLink& link, TMeasurementData& data) {
    if (!link.FT12) {
        ReadUserData(Target(link), data);
        return;
    }
    data.UserData[0] = 0;
    for (int n = 0; n < UserDataSize; ++n) {
        std::array<uint8_t, 8> reply = FT12(link, ftUserData, static_cast<uint16_t>(n));
        data.UserData[n] = reply[4];
        // Over FT1.2 ReadMeasurements requests only the 22 values, so the state and modification
        // bytes have to come from these replies.
        SetRecordState(data.Record, reply[2], reply[3]);
        data.Record[3] = reply[6]; // the hardware modification byte
    }
}

void ReadMeasurements(const TMeasureLink& link, TMeasurementRecord& record) {
    if (link.FT12) {
        std::array<uint8_t, 8> last;
        ReadFT12Values(link, record, false, last);
    } else {
        ReadMeasurements(Target(link), record, MeasurementRegister);
    }
}

void TriggerCut(const TMeasureLink& link, uint16_t counter) {
    if (link.FT12) {
        FT12(link, ftCut, counter % 256);
        return;
    }
    // Low byte first: counter 300 (0x012C) is laid out as 0x2C, 0x01, while the FT1.2 branch above
    // passes only 300 % 256 = 44.
    const uint8_t value[2] = {static_cast<uint8_t>(counter & 0xFF),
                              static_cast<uint8_t>(counter >> 8)};
    ModbusWriteBlock(link.Device, value, link.Address, CutTriggerRegister, 1, link.Framing);
}

uint16_t ReadCut(const TMeasureLink& link, TMeasurementRecord& record) {
    uint8_t* to = record.data() + CutRecordOffset;
    if (link.FT12) {
        std::array<uint8_t, 8> last;
        ReadFT12Values(link, record, true, last);
        // One byte of the last reply, so over FT1.2 the number is 0 to 255 and matches the counter
        // modulo 256, not the full 16 bits.
        return last[2];
    }
    if (!link.Framing.Ascii()) {
        ReadInput(link, to, CutFirstRegister, (MeasurementRecordSize - CutRecordOffset) / 2);
    } else {
        // The same 45 registers as above in three reads of 1, 22 and 22. A register fills two
        // bytes, so the parts start at offsets 0, 2 and 2 + 44 = 46.
        ReadInput(link, to, CutFirstRegister, 1);
        ReadInput(link, to + 2, CutFirstRegister + 1, QuantityCount);
        ReadInput(link, to + 46, CutFirstRegister + 1 + QuantityCount, QuantityCount);
    }
    return RecordCutNumber(record);
}

void TStopSignal::Set() {
    // The flag changes under the mutex so that it cannot slip in between a pause's test and its
    // sleep, where the wake-up would be lost.
    std::lock_guard<std::mutex> lock(FMutex);
    FSet = true;
    FWake.notify_all();
}

bool TStopSignal::Pause(std::chrono::milliseconds time) {
    std::unique_lock<std::mutex> lock(FMutex);
    // wait_for returns the predicate's value: a signal that is already set gives false without
    // sleeping, and a spurious wake-up just goes on waiting.
    return !FWake.wait_for(lock, time, [this] { return FSet.load(); });
}

// The address, protocol and captions address are taken from the globals once, so changing them
// later does not affect a cycle object that already exists.
TMeasurementCycle::TMeasurementCycle(TIODevice& device, IMeasurementWindow& window)
    : FLink{device, DeviceAddress, UseFT12, LineFraming(), CaptionsAddress}, FWindow(window) {}

void TMeasurementCycle::Run() {
    for (;;) {
        FFailed = !RunOnce();
        // A good cycle needs no pause here because RunOnce makes its own; a failed one may have
        // skipped them, and FailurePause keeps the retries apart. A stop during that pause makes
        // it return false, which ends the loop.
        if (Single || FStop.IsSet() || (FFailed && !FStop.Pause(FailurePause)))
            return;
    }
}

void TMeasurementCycle::Status(const std::string& text, bool failed) {
    // After a stop the text and the window are left alone, so an exception from a cycle that was
    // cut short is not shown as an error.
    if (FStop.IsSet())
        return;
    StatusText = text;
    StatusFailed = failed;
    FWindow.ShowStatus();
}

bool TMeasurementCycle::Pause() {
    return FStop.Pause(PauseTime);
}

bool TMeasurementCycle::OpenStep() {
    if (FLink.Device.Connected())
        return true;
    if (FStop.IsSet())
        return false;
    // FFailed still holds the previous cycle's result here, since Run assigns it only when RunOnce
    // returns.
    if (!FFailed)
        Status(ConnectingText);
    try {
        ReopenDeviceLine(FLink.Device);
    } catch (const std::exception& e) {
        Status(e.what(), true);
        if (!FStop.IsSet())
            FLink.Device.Close(); // releases what the failed open left behind
        return false;
    }
    return true;
}

bool TMeasurementCycle::RunOnce() {
    std::this_thread::yield();
    Data.Record.fill(0);
    if (!OpenStep())
        return false;
    try {
        if (ReadCaptionsIfNeeded(FLink, [this](const std::string& text) { Status(text); }))
            FWindow.ShowCaptions();
        // A stop during the pause is no failure: the result is true, and Run ends because the
        // signal is set.
        if (!Pause())
            return true;
        Status(ReadingRatiosText);
        ReadRatios(FLink, Data);
        Status(ReadingUserDataText);
        ReadUserData(FLink, Data);
        Status(ReadingMeasurementsText);
        ReadMeasurements(FLink, Data.Record);
        FWindow.ShowData();
        Pause();
    } catch (const std::exception& e) {
        Status(e.what(), true);
        // The worker owns the device while it polls: closing it here releases the lost port's
        // descriptor on the thread that polls it.
        if (LineLost(e) && !FStop.IsSet())
            FLink.Device.Close();
        return false;
    }
    return true;
}

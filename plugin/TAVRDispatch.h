#pragma once

// The plug-in's operations behind its four exports: the operation table, the state of the one
// operation in progress, and the dispatcher that checks a request, opens the chosen device,
// runs the operation and closes the device again. Free of Qt: whatever must be shown (the write
// question, the dialogs) goes through a TOperationUI that the library unit supplies.

#include "Shared/Protocols/Modbus.h"
#include "Shared/Units/PluginInterface.h"

#include <cstdint>
#include <memory>
#include <string>

class TIODevice;
class TDeviceEntries;
struct TConnectionParams;

enum TOperationCode {
    opConnectionSettings = 0,
    opReadParameters = 1,
    opWriteParameters = 2,
    opMeasurements = 4,
    opCalibration = 5,
    opReadADC = 6,
    opCoefficients = 7,
    opCuts = 8,
};

struct TOperation {
    int Code;
    const char* Caption; // already in the host's key=value form
};

// The operations offered to the host, in the order of its buttons.
extern const TOperation Operations[6];

// The block the plug-in hands out; it adds nothing, but its code (and so its heap) is the
// plug-in's.
class TMemBlock : public TMemoryBlock {
public:
    using TMemoryBlock::TMemoryBlock;
};

// The state of the operation in progress; the dialogs read it while they run.
extern std::unique_ptr<TIODevice> ActiveDevice;
extern uint8_t DeviceAddress;
extern bool UseFT12;
extern bool UseASCII;
// The device is reached in Modbus TCP frames (a TCP device only); UseASCII is then false.
extern bool UseModbusTCP;
// The Modbus framing of the operation's device, from UseModbusTCP and UseASCII.
TModbusFraming LineFraming();
// Kept from one operation to the next while the library stays loaded.
extern int32_t CaptionsAddress;
extern bool CaptionsKnown;

// Where the device list is kept; empty means beside the host program (DeviceListFileName).
extern std::string DeviceListPath;

// What an operation shows to the user.
class TOperationUI {
public:
    // The write question with its finished text; true to go on.
    virtual bool ConfirmWrite(const std::string& question) = 0;
    // The connection dialog over the entries, modal; true when it closed with OK.
    virtual bool EditDevices(TDeviceEntries& entries, const std::string& namePattern) = 0;
    // The dialog of an operation from 4 to 8, modal, over ActiveDevice.
    virtual void RunDialog(int opCode, const TMemoryBlockList* blocks,
                           const std::string& settings) = 0;

protected:
    ~TOperationUI() = default;
};

// How long a TCP device may take to connect, in milliseconds.
constexpr int DeviceConnectTimeout = 1000;

// The device of a line's settings (ReadDeviceLineParams), not yet open: the serial port of
// PortName() with its line settings, or the TCP client of IP and Port.
std::unique_ptr<TIODevice> CreateDeviceLine(const TConnectionParams& params);
// Opens a device that CreateDeviceLine made from the same settings: a serial port at once (a
// failure names the port and its device file: "COM3 (/dev/ttyS2): ..."), a TCP client within
// DeviceConnectTimeout after the status text "Установка соединения", raising "Соединение не
// установлено" when the connect has not ended by then.
void OpenDeviceLine(TIODevice& line, const TConnectionParams& params, intptr_t statusWindow);

// Opens again a line that CreateDeviceLine made and whose owner closed it when it was lost
// (LineLost): a serial port at once, a TCP client within DeviceConnectTimeout (raising
// "Соединение не установлено" when the connect has not ended by then). Failures are the device's
// own texts; an Abort breaks the wait off at once.
void ReopenDeviceLine(TIODevice& line);

// Raises "Схема %s не поддерживается библиотекой." unless the scheme is exactly "TAVR".
void CheckScheme(const char* scheme);

// The most bytes a parameter read takes from the device: ten records of 20 bytes.
constexpr int MaxParamsReadSize = 200;
// Empty when the parameter area that the host sends (its first block) can be read from the
// device, else "Область параметров %d байт больше предела чтения устройства (%d байт)".
std::string ParamsAreaRefusal(const TMemoryBlockList* blocks);

// The operation lines "OPCode=%d; %s" joined by LFs.
std::string OPCodesText();

// The device list text (UTF-8), or null when there are no devices; valid until the next call.
const char* DeviceListText();

// Delivers a status text to the host's receiver, cut at MaxStatusLength characters; nothing
// when statusWindow is NoStatusWindow.
void SendStatus(intptr_t statusWindow, const std::string& text);

// Reads "Исполнение устройства" from the scheme file "<scheme>.scm" in the current folder and
// sets CaptionsAddress to its "addr" + 2; a missing file or node changes nothing.
void FindCaptionsAddress(const std::string& scheme);

// Breaks off the operation in progress from another thread: ActiveDevice is aborted (its pending
// wait returns at once and every further exchange fails), also when it is opened only later in
// the operation. A request that comes while no operation runs breaks off the next one to begin
// (the host's call on its way to the plug-in); every request ends with the operation it broke
// off, so the one after starts afresh.
void AbortOperation();

// Invoke2: -1 when the host must take something back, else 0.
int32_t InvokeOperation(int32_t opCode, int32_t deviceIndex, const char* scheme,
                        const TMemoryBlockList* blocks, TMemoryBlockList** outBlocks,
                        intptr_t statusWindow, TOperationUI& ui);

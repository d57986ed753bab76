/*
 * Takes an operation from its code to its result: it checks the scheme and the code, reads the
 * device's settings line, sets the line flags, opens ActiveDevice, does the transfer or runs the
 * dialog, and releases the device. ActiveDevice and the flags are globals shared with the dialogs,
 * so one operation runs at a time and the flags must be set before anything is framed or sent. A
 * write to several devices repeats this path for each block and reports failures instead of ending
 * at the first. AbortOperation may come from another thread and works through OperationAborted and
 * ActiveDeviceLock.
 */
#include "plugin/TAVRDispatch.h"

#include "Shared/Protocols/ParamsWrite.h"
#include "Shared/Units/MegaLoader.h"
#include "Shared/Units/ReadBack.h"
#include "Shared/Units/StrRoutines.h"
#include "Shared/Units/SysUtils.h"
#include "Shared/Units/TextLocale.h"
#include "io/IODevice.h"
#include "io/IOSerial.h"
#include "io/IOSocketTCP.h"
#include "plugin/DeviceList.h"
#include "plugin/DeviceProvision.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// The operations offered to the host, in the order OPCodesText lists them. Calibration and the
// write to several devices are handled below without being listed.
const TOperation Operations[6] = {
    {opConnectionSettings, "Caption=Настройки подключения"},
    {opReadParameters, "Caption=Считать параметры"},
    {opWriteParameters, "Caption=Записать параметры"},
    {opMeasurements, "Caption=Измерения"},
    {opCoefficients, "Caption=Коэффициенты"},
    {opCuts, "Caption=Срезы"},
};

// Empty between operations. It is replaced through SetActiveDevice, so that an abort from another
// thread never meets a device being freed.
std::unique_ptr<TIODevice> ActiveDevice;
// This and the three protocol flags describe the device last taken by TakeDeviceFlags; LineFraming
// turns two of them into the framing.
uint8_t DeviceAddress = 0;
bool UseFT12 = false;
bool UseASCII = false;
bool UseModbusTCP = false;
// Stays as it is when FindCaptionsAddress finds no usable address.
int32_t CaptionsAddress = 20;
bool CaptionsKnown = false;
// When empty, the list is kept under the name DeviceListFileName gives.
std::string DeviceListPath;

namespace {

const char* const SupportedScheme = "TAVR";
const int ParamsBlockSize = 20;
const int CalibrationAddress = 250;
const int ConnectPollMs = 10;

// The texts handed to the host stay valid until the next call of the same export.
std::optional<std::string> DevicesText;

// Breaking off from another thread: the flag holds from the request to the end of the operation,
// also for a request that came before the operation began, and aborts a device made after it;
// the lock keeps ActiveDevice alive while another thread aborts it.
std::atomic<bool> OperationAborted{false};
std::mutex ActiveDeviceLock;

// The flag is tested under the lock, while AbortOperation sets it before taking the lock. So
// whichever comes first, either the new device is seen there or the request is seen here, and no
// abort is lost.
void SetActiveDevice(std::unique_ptr<TIODevice> device) {
    std::lock_guard<std::mutex> lock(ActiveDeviceLock);
    ActiveDevice = std::move(device);
    if (ActiveDevice && OperationAborted)
        ActiveDevice->Abort();
}

std::string ListFileName() {
    return DeviceListPath.empty() ? DeviceListFileName() : DeviceListPath;
}

std::vector<std::string> DeviceLines() {
    const char* text = DeviceListText();
    return text ? SplitText('\n', text) : std::vector<std::string>();
}

// An index outside the list gives an empty text, which callers report as missing settings: with
// two lines, index 2 is already outside.
std::string GetDeviceSettings(int32_t deviceIndex) {
    std::vector<std::string> lines = DeviceLines();
    if (deviceIndex < 0 || deviceIndex >= static_cast<int32_t>(lines.size()))
        return "";
    return lines[deviceIndex];
}

// Cuts a UTF-8 text after the given number of characters.
std::string CutCharacters(const std::string& text, int characters) {
    // Each step takes one byte and then its continuation bytes (10xxxxxx). For "Да" and one
    // character, i goes to 1, passes the second byte of "Д" and stops at 2, so no letter is split.
    size_t i = 0;
    for (int n = 0; i < text.size() && n < characters; ++n) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            ++i;
    }
    return text.substr(0, i);
}

// Only sets the line up; OpenDeviceLine opens it.
std::unique_ptr<TIODevice> CreateSerialDevice(const TConnectionParams& params) {
    auto serial = std::make_unique<TIOSerial>();
    serial->SetPortName(params.PortName());
    serial->SetBaudRate(params.BaudRateValue());
    serial->SetByteSize(static_cast<uint8_t>(params.ByteSize()));
    serial->SetParity(static_cast<uint8_t>(params.ParityIndex));
    serial->SetStopBits(static_cast<uint8_t>(params.StopBitsIndex));
    serial->SetRS485(params.RS485);
    serial->SetEcho(params.Echo);
    return serial;
}

// The connect does not block, so Open is repeated every ConnectPollMs until the socket is
// connected or DeviceConnectTimeout has passed. The steady clock keeps a change of the system time
// from stretching or cutting the wait.
void ConnectTCP(TIOSocketTCPNonblockingConnect& socket, intptr_t statusWindow) {
    SendStatus(statusWindow, "Установка соединения");
    using namespace std::chrono;
    steady_clock::time_point start = steady_clock::now();
    // An aborted device's Open raises the closed error at once.
    while (!socket.Connected() && duration_cast<milliseconds>(steady_clock::now() - start).count() <
                                      DeviceConnectTimeout) {
        socket.Open();
        std::this_thread::sleep_for(milliseconds(ConnectPollMs));
    }
    // Asked once more, since the loop also ends when the connection has come about.
    if (!socket.Connected())
        throw Exception("Соединение не установлено");
}

void OpenSerialDevice(TIODevice& serial, const TConnectionParams& params) {
    const std::string port = params.PortName();
    // The two types that name the port must be caught before the general handler, which would put
    // the port in front a second time. Other errors become "port (path): text".
    try {
        serial.Open();
    } catch (const EPortBusyException&) {
        throw; // names the port itself
    } catch (const ERS485UnsupportedException&) {
        throw; // so does this
    } catch (const std::exception& e) {
        throw Exception(
            Format("%s (%s): %s", port.c_str(), SerialDevicePath(port).c_str(), e.what()));
    }
}

// Opens the device into ActiveDevice, which the caller closes and frees on every path.
void OpenActiveDevice(const TConnectionParams& params, intptr_t statusWindow) {
    // The device is put in place before it is opened, so that AbortOperation can also break off a
    // connection still being made.
    SetActiveDevice(CreateDeviceLine(params));
    OpenDeviceLine(*ActiveDevice, params, statusWindow);
}

// Reads as many bytes as the host's first block holds into a new block at address 0. The host gets
// the list only when the read has succeeded; an error frees it and leaves *outBlocks null.
void ReadParameters(const TMemoryBlockList* blocks, TMemoryBlockList** outBlocks,
                    intptr_t statusWindow) {
    SendStatus(statusWindow, "Считывание параметров...");
    SUITE_ASSERT(blocks != nullptr && blocks->Count() > 0);
    auto list = std::make_unique<TMemoryBlockList>(true);
    auto* block = new TMemBlock(0, blocks->Items(0)->Size);
    list->Add(block);
    std::vector<uint8_t> data;
    int read = LoaderReadParams(*ActiveDevice, data, block->Address / 2, block->Size, DeviceAddress,
                                ParamsBlockSize, true, true, LineFraming());
    // The smallest of the three keeps the copy within both buffers: with 38 bytes read into 40 for
    // a block of 40, 38 are copied.
    size_t copied = std::min<size_t>({size_t(read), data.size(), block->Size});
    if (copied > 0)
        std::memcpy(block->Data, data.data(), copied);
    *outBlocks = list.release();
    SendStatus(statusWindow, "Параметры считаны");
}

// The block's write to the device taken by TakeDeviceFlags, over its line's framing.
TParamsWrite ParamsWriteOf(const TMemoryBlock& block, const std::string& settings) {
    // The bytes are copied, so the write does not depend on the host's block. DeviceAddress and
    // the framing are those of this moment, hence TakeDeviceFlags has to come first.
    TParamsWrite write;
    write.BlockAddress = block.Address;
    write.Data.assign(block.Data, block.Data + block.Size);
    write.DeviceAddress = DeviceAddress;
    write.Framing = LineFraming();
    write.ReadBack = ReadBackWanted(settings);
    return write;
}

// Takes exactly one block; the list is checked before anything is sent. The callback tells the
// host when the write passes on to the check.
void WriteParameters(const TMemoryBlockList* blocks, const std::string& settings,
                     intptr_t statusWindow) {
    SendStatus(statusWindow, "Запись параметров...");
    if (blocks == nullptr)
        throw Exception("Не задан список блоков значений параметров");
    if (blocks->Count() != 1)
        throw Exception("Неверное количество блоков параметров");
    const TMemoryBlock* block = blocks->Items(0);
    SUITE_ASSERT(block != nullptr);
    const TParamsWrite write = ParamsWriteOf(*block, settings);
    WriteParamsBlock(*ActiveDevice, write,
                     [&] { SendStatus(statusWindow, "Проверка записанных параметров..."); });
    SendStatus(statusWindow, "Параметры записаны");
}

// A cancelled dialog leaves the list file untouched and gives false; otherwise the whole list is
// written anew.
bool RunConnectionSettings(int32_t deviceIndex, TOperationUI& ui) {
    TDeviceEntries entries;
    entries.Assign(DeviceLines());
    entries.Select(deviceIndex);
    if (!ui.EditDevices(entries, "Устройство %d"))
        return false;
    WriteDeviceList(ListFileName(), entries.SettingsList());
    return true;
}

// Ends a request to break off with the operation it broke off, however the operation ends.
class TAbortRequestEnd {
public:
    TAbortRequestEnd() = default;
    // Without this a request would also abort the device of the next operation.
    ~TAbortRequestEnd() { OperationAborted = false; }
    TAbortRequestEnd(const TAbortRequestEnd&) = delete;
    TAbortRequestEnd& operator=(const TAbortRequestEnd&) = delete;
};

// Closes and frees ActiveDevice however the operation ends.
class TActiveDeviceGuard {
public:
    TActiveDeviceGuard() = default;
    // An error from Close is dropped, because an exception leaving a destructor ends the program.
    // Close runs outside the lock, so AbortOperation can still reach a device that is slow to
    // close; only the freeing takes the lock.
    ~TActiveDeviceGuard() {
        if (!ActiveDevice)
            return;
        try {
            ActiveDevice->Close();
        } catch (...) {
        }
        SetActiveDevice(nullptr);
    }
    TActiveDeviceGuard(const TActiveDeviceGuard&) = delete;
    TActiveDeviceGuard& operator=(const TActiveDeviceGuard&) = delete;
};

// Code 3 is a gap in the range 0 to opWriteDevices.
void CheckOperationCode(int32_t opCode) {
    if (opCode == 3 || opCode < 0 || opCode > opWriteDevices)
        throw Exception(Format("Операция с кодом %d не поддерживается", opCode));
}

// Sets the globals for one device and refuses what its protocol or address does not allow. It is
// called before the device is made, so a refusal never touches the line.
void TakeDeviceFlags(const TConnectionParams& params, int32_t opCode) {
    // Only the low byte counts: 257 becomes 1.
    DeviceAddress = static_cast<uint8_t>(params.Address & 0xFF);
    UseFT12 = params.Protocol == dpFT12;
    if (UseFT12 && (opCode == opReadParameters || opCode == opWriteParameters))
        throw Exception("Чтение и запись параметров недоступны в протоколе FT1.2");
    UseASCII = params.Ascii;
    UseModbusTCP = params.Protocol == dpModbusTCP;
    if (opCode == opCalibration && DeviceAddress != CalibrationAddress)
        throw Exception(Format("Калибровка поддерживается только для устройств с адресом %d",
                               CalibrationAddress));
}

// One device of a multi-device write, over ActiveDevice from its opening to its closing.
void WriteOneDevice(const std::vector<std::string>& lines, int32_t deviceIndex,
                    const TMemoryBlock* block, intptr_t statusWindow, TProvisionStep& step) {
    const std::string settings = deviceIndex >= 0 && deviceIndex < int32_t(lines.size())
                                     ? lines[deviceIndex]
                                     : std::string();
    if (settings.empty())
        throw Exception("Настройки подключения к устройству не заданы");
    const TConnectionParams params = ReadDeviceLineParams(settings);
    // Before ParamsWriteOf, which takes the address and the framing from the globals set here.
    TakeDeviceFlags(params, opWriteParameters);
    if (block == nullptr)
        throw Exception("Не задан список блоков значений параметров");
    const TParamsWrite write = ParamsWriteOf(*block, settings);
    // Made before the opening, so that a device that fails to open is released as well.
    TActiveDeviceGuard guard;
    OpenActiveDevice(params, statusWindow);
    SendStatus(statusWindow, "Запись параметров...");
    ProvisionDevice(*ActiveDevice, write, step,
                    [&] { SendStatus(statusWindow, "Проверка записанных параметров..."); });
    SendStatus(statusWindow, "Параметры записаны");
}

// Every block into its device in turn; a device that fails is reported and the next one follows.
void WriteDevices(const TMemoryBlockList* blocks, IProvisionReceiver& receiver) {
    // A missing list fails the whole operation; a missing block inside it fails only its own
    // device.
    if (blocks == nullptr)
        throw Exception("Не задан список блоков значений параметров");
    // SendStatus turns the number back into an IPluginStatusReceiver pointer, so it must be made
    // from exactly that type: the address of a base may differ from that of the whole object.
    const intptr_t statusWindow =
        reinterpret_cast<intptr_t>(static_cast<IPluginStatusReceiver*>(&receiver));
    // Read once, so that all blocks are matched against the same list.
    const std::vector<std::string> lines = DeviceLines();
    // The receiver is asked between devices; its stop does not cut short the write in progress.
    for (int32_t i = 0; i < blocks->Count() && !receiver.ProvisionStopped(); ++i) {
        // Declared outside the try, so that what the step has gathered before a failure is still
        // there for the report.
        TProvisionStep step;
        std::exception_ptr failure;
        try {
            WriteOneDevice(lines, receiver.ProvisionDeviceIndex(i), blocks->Items(i), statusWindow,
                           step);
        } catch (...) {
            failure = std::current_exception();
        }
        // The result only points into step, so its texts are valid for the receiver during the
        // call and no longer.
        TProvisionResult result;
        result.Block = i;
        result.UserDataBefore = step.UserDataBefore.c_str();
        result.UserDataAfter = step.UserDataAfter.c_str();
        if (!failure) {
            receiver.ProvisionDeviceDone(result);
            continue;
        }
        result.UserDataAfter = "-";
        try {
            // Thrown again to get at the exception object. The receiver is called inside the
            // handler because result.Error points to that object.
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            result.Error = &e;
            receiver.ProvisionDeviceDone(result);
        }
    }
}

} // namespace

// Modbus TCP goes before the ASCII setting, which then has no effect.
TModbusFraming LineFraming() {
    return UseModbusTCP ? TModbusFraming(mmTCP) : TModbusFraming(UseASCII);
}

// The class made here is what OpenDeviceLine and ReopenDeviceLine later recognise by dynamic_cast
// to choose the way of opening.
std::unique_ptr<TIODevice> CreateDeviceLine(const TConnectionParams& params) {
    if (params.Serial)
        return CreateSerialDevice(params);
    auto socket = std::make_unique<TIOSocketTCPNonblockingConnect>();
    socket->SetHost(params.IP);
    socket->SetPort(params.Port);
    return socket;
}

void OpenDeviceLine(TIODevice& line, const TConnectionParams& params, intptr_t statusWindow) {
    if (auto* socket = dynamic_cast<TIOSocketTCPNonblockingConnect*>(&line))
        ConnectTCP(*socket, statusWindow);
    else
        OpenSerialDevice(line, params);
}

// Opens a line set up before, without status messages. A serial port's error comes through as it
// is, without the port and path OpenSerialDevice adds.
void ReopenDeviceLine(TIODevice& line) {
    if (auto* socket = dynamic_cast<TIOSocketTCPNonblockingConnect*>(&line))
        ConnectTCP(*socket, NoStatusWindow);
    else
        line.Open();
}

// The comparison is exact, including case; a null scheme counts as an empty one and is refused.
void CheckScheme(const char* scheme) {
    std::string text = scheme ? scheme : "";
    if (text != SupportedScheme)
        throw Exception(Format("Схема %s не поддерживается библиотекой.", text.c_str()));
}

// An empty text means no objection. A missing list or block passes here and is left to the
// operation itself; a size equal to the limit still passes.
std::string ParamsAreaRefusal(const TMemoryBlockList* blocks) {
    if (blocks == nullptr || blocks->Count() == 0 || blocks->Items(0) == nullptr)
        return std::string();
    const int size = blocks->Items(0)->Size;
    if (size <= MaxParamsReadSize)
        return std::string();
    return Format("Область параметров %d байт больше предела чтения устройства (%d байт)", size,
                  MaxParamsReadSize);
}

std::string OPCodesText() {
    std::string text;
    for (const TOperation& op : Operations) {
        // The line break goes between entries, so none follows the last.
        if (!text.empty())
            text += '\n';
        text += Format("OPCode=%d; %s", op.Code, op.Caption);
    }
    return text;
}

// Null when there is no list to give, which differs from an empty text. DevicesText keeps the
// characters alive after the return.
const char* DeviceListText() {
    DevicesText = ReadDeviceList(ListFileName());
    return DevicesText ? DevicesText->c_str() : nullptr;
}

void SendStatus(intptr_t statusWindow, const std::string& text) {
    if (statusWindow == NoStatusWindow)
        return;
    // The number carries a pointer to the host's receiver, not a window handle. The cut counts
    // characters, so Russian text is not broken inside a letter.
    auto* receiver = reinterpret_cast<IPluginStatusReceiver*>(statusWindow);
    receiver->ShowPluginStatus(CutCharacters(text, MaxStatusLength).c_str());
}

// Searches the elements two levels below the root of the scheme's file for the named parameter;
// the captions begin 2 after its address, so addr 18 gives 20. A file that is absent or cannot be
// parsed changes nothing.
void FindCaptionsAddress(const std::string& scheme) {
    std::string fileName = scheme + ".scm";
    xmlDocPtr doc = xmlReadFile(fileName.c_str(), nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc)
        return;
    xmlNodePtr root = xmlDocGetRootElement(doc);
    bool found = false;
    for (xmlNodePtr group = root ? root->children : nullptr; group && !found; group = group->next) {
        if (group->type != XML_ELEMENT_NODE)
            continue;
        for (xmlNodePtr node = group->children; node && !found; node = node->next) {
            if (node->type != XML_ELEMENT_NODE)
                continue;
            xmlChar* name = xmlGetProp(node, BAD_CAST "name");
            xmlChar* addr = xmlGetProp(node, BAD_CAST "addr");
            if (name && addr &&
                SameText(reinterpret_cast<const char*>(name), "Исполнение устройства")) {
                // The first match ends the search even if its address proves unusable. The loops
                // end through the flag rather than a return, so that the attributes and the
                // document are still freed.
                found = true;
                std::optional<int32_t> value = ParamToIntOpt(reinterpret_cast<const char*>(addr));
                // A table that would not lie within the parameter memory is no address either.
                int64_t captions = value ? int64_t(*value) + 2 : -1;
                // The 22 caption bytes must end within 65536: addr 65512 gives 65514 and just
                // fits, 65513 does not. The sum is made in 64 bits so that a huge addr cannot
                // overflow.
                if (captions >= 0 && captions + 22 <= 0x10000)
                    CaptionsAddress = static_cast<int32_t>(captions);
            }
            // xmlGetProp returns copies that belong to the caller.
            xmlFree(name);
            xmlFree(addr);
        }
    }
    xmlFreeDoc(doc);
}

void AbortOperation() {
    // Set before waiting for the lock, so that a device put in place meanwhile is aborted by
    // SetActiveDevice. It also holds for the remaining devices of a write to several.
    OperationAborted = true;
    std::lock_guard<std::mutex> lock(ActiveDeviceLock);
    if (ActiveDevice)
        ActiveDevice->Abort();
}

// Returns -1 when the host has something new to take, a changed device list or parameters read,
// and 0 otherwise, also when the user cancels. Errors leave as exceptions, with the device
// released.
int32_t InvokeOperation(int32_t opCode, int32_t deviceIndex, const char* scheme,
                        const TMemoryBlockList* blocks, TMemoryBlockList** outBlocks,
                        intptr_t statusWindow, TOperationUI& ui) {
    TAbortRequestEnd abortRequestEnd; // declared first: it ends after the device is released
    CheckScheme(scheme);
    SUITE_ASSERT(outBlocks != nullptr);
    *outBlocks = nullptr;
    CheckOperationCode(opCode);
    // Handled before the settings are looked up, since the list may still be empty.
    if (opCode == opConnectionSettings)
        return RunConnectionSettings(deviceIndex, ui) ? -1 : 0;
    if (opCode == opWriteDevices) {
        // Without a receiver nobody would hear of the devices.
        if (statusWindow == NoStatusWindow)
            throw Exception(Format("Операция с кодом %d не поддерживается", opCode));
        // For this operation statusWindow carries the receiver of the per-device results, which
        // also takes the status texts.
        WriteDevices(blocks, *reinterpret_cast<IProvisionReceiver*>(statusWindow));
        return 0;
    }

    std::string settings = GetDeviceSettings(deviceIndex);
    if (settings.empty())
        throw Exception("Настройки подключения к устройству не заданы");
    const TConnectionParams params = ReadDeviceLineParams(settings);
    TakeDeviceFlags(params, opCode);
    // Refused before the connection is made, so an area too large costs no wait.
    if (opCode == opReadParameters) {
        const std::string refusal = ParamsAreaRefusal(blocks);
        if (!refusal.empty())
            throw Exception(refusal);
    }
    // Asked before the device is opened; a refusal leaves it untouched.
    if (opCode == opWriteParameters &&
        !ui.ConfirmWrite(
            Format("Записать текущие параметры в устройство \"%s\"?", params.Name.c_str())))
        return 0;

    // Must stand before the opening: it releases the device also when opening throws halfway.
    TActiveDeviceGuard guard;
    OpenActiveDevice(params, statusWindow);
    switch (opCode) {
    case opReadParameters:
        ReadParameters(blocks, outBlocks, statusWindow);
        return -1;
    case opWriteParameters:
        WriteParameters(blocks, settings, statusWindow);
        return 0;
    case opMeasurements:
    case opCuts:
        // Has to precede the dialog, which would otherwise start with the earlier CaptionsAddress.
        FindCaptionsAddress(scheme);
        ui.RunDialog(opCode, blocks, settings);
        return 0;
    // The other codes go to the dialogs; one that RunDialog does not know is refused there.
    default:
        ui.RunDialog(opCode, blocks, settings);
        return 0;
    }
}

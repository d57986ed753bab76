#include "plugin/DeviceSearch.h"

#include "Shared/Units/StrRoutines.h"
#include "Shared/Units/SysUtils.h"
#include "Shared/Units/TextLocale.h"
#include "plugin/DeviceList.h"
#include "plugin/TAVRDispatch.h"
#include "plugin/TAVRShared.h"

#include <algorithm>
#include <exception>

TDeviceSearch::TDeviceSearch(std::string lineSettings, TScanPlan plan)
    : FLineSettings(std::move(lineSettings)), FPlan(std::move(plan)) {
    if (!IsSerialLine(FLineSettings))
        FPlan.BaudRates = {0};
    // A Modbus TCP line is searched in its own frames: the unit ids over one connection.
    TConnectionParams shown;
    try {
        shown = ReadDeviceLineParams(WithShownDefaults(FLineSettings));
    } catch (const std::exception&) {
        // the search's own reading of the line tells
    }
    if (shown.Protocol == dpModbusTCP)
        FPlan.Framings = {mmTCP};
}

TDeviceSearch::~TDeviceSearch() {
    Stop();
    if (FThread.joinable())
        FThread.join();
}

void TDeviceSearch::Start() {
    std::lock_guard<std::mutex> lock(FLock);
    FState = TState{};
    FState.Running = true;
    FState.Total =
        static_cast<int>(FPlan.BaudRates.size() * FPlan.Framings.size() * FPlan.Addresses.size());
    FThread = std::thread([this] { Run(); });
}

void TDeviceSearch::Stop() {
    FStopping = true;
    std::lock_guard<std::mutex> lock(FLock);
    if (FLine)
        FLine->Abort();
}

TDeviceSearch::TState TDeviceSearch::State() const {
    std::lock_guard<std::mutex> lock(FLock);
    return FState;
}

std::shared_ptr<TIODevice> TDeviceSearch::OpenLine(int baudRate) {
    // The line as the connection dialog shows it, its missing keys at their defaults.
    TConnectionParams params = ReadDeviceLineParams(WithShownDefaults(FLineSettings));
    if (baudRate > 0)
        params.BaudRate = std::to_string(baudRate);
    std::shared_ptr<TIODevice> line = CreateDeviceLine(params);
    {
        std::lock_guard<std::mutex> lock(FLock);
        FLine = line;
    }
    if (FStopping)
        line->Abort();
    try {
        OpenDeviceLine(*line, params, NoStatusWindow);
    } catch (const std::exception& e) {
        // A serial line names its port already; a TCP line's errors do not name the host.
        if (params.Serial)
            throw;
        throw Exception(Format("%s, порт %d: %s", params.IP.c_str(), params.Port, e.what()));
    }
    return line;
}

void TDeviceSearch::Run() {
    std::string error;
    try {
        ScanDevices(
            FPlan, [this](int baud) { return OpenLine(baud); },
            [this](int done, int, const TFoundDevice* found) {
                std::lock_guard<std::mutex> lock(FLock);
                FState.Done = done;
                if (found)
                    FState.Found.push_back(*found);
                return !FStopping.load();
            });
    } catch (const std::exception& e) {
        // A line broken off by Stop is no failure.
        if (!FStopping)
            error = e.what();
    }
    std::lock_guard<std::mutex> lock(FLock);
    FLine.reset();
    FState.Running = false;
    FState.Error = error;
}

std::string FoundDeviceSettings(const std::string& lineSettings, const TFoundDevice& device,
                                const std::string& name) {
    // Key by key, so that a hand-written line missing other keys keeps them missing.
    std::string settings = SetParamValue(lineSettings, "Name", name, false);
    settings = SetParamValue(settings, "Address", std::to_string(device.Address), false);
    if (device.BaudRate > 0)
        settings =
            SetParamValue(settings, "SerialBaudRate", std::to_string(device.BaudRate), false);
    settings = SetParamValue(settings, "FT12", "FALSE", false);
    return SetParamValue(settings, "ASCII", device.Framing.Ascii() ? "TRUE" : "FALSE", false);
}

std::string FoundDeviceName(const TFoundDevice& device, const std::string& fallback) {
    if (device.Modification < 1 || device.Modification > 4) // no modification a name can show
        return fallback;
    const std::string name =
        HardwareModificationText(device.Modification) + " #" + std::to_string(device.Address);
    // Characters, not bytes: the Cyrillic letters take two bytes each.
    const auto characters = std::count_if(name.begin(), name.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    });
    return characters <= DeviceNameLength ? name : fallback;
}

std::string FoundDeviceCaption(const TFoundDevice& device) {
    std::string caption = Format("Адрес %d", device.Address);
    if (device.BaudRate > 0)
        caption += Format(", %d бод", device.BaudRate);
    caption += device.Framing.Mode == mmTCP ? ", Modbus TCP"
               : device.Framing.Ascii()     ? ", ASCII"
                                            : ", RTU";
    if (device.Modification >= 0)
        caption += ", " + HardwareModificationText(device.Modification);
    if (device.HasUserData)
        caption += ", " + UserDataLine(device.UserData);
    return caption;
}

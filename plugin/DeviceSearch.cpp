#include "plugin/DeviceSearch.h"

#include "Shared/Units/StrRoutines.h"
#include "Shared/Units/SysUtils.h"
#include "Shared/Units/TextLocale.h"
#include "plugin/DeviceList.h"
#include "plugin/TAVRDispatch.h"
#include "plugin/TAVRShared.h"

#include <exception>

TDeviceSearch::TDeviceSearch(std::string lineSettings, TScanPlan plan)
    : FLineSettings(std::move(lineSettings)), FPlan(std::move(plan)) {
    if (!IsSerialLine(FLineSettings))
        FPlan.BaudRates = {0};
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
    OpenDeviceLine(*line, params, NoStatusWindow);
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
    return SetParamValue(settings, "ASCII", device.Ascii ? "TRUE" : "FALSE", false);
}

std::string FoundDeviceCaption(const TFoundDevice& device) {
    std::string caption = Format("Адрес %d", device.Address);
    if (device.BaudRate > 0)
        caption += Format(", %d бод", device.BaudRate);
    caption += device.Ascii ? ", ASCII" : ", RTU";
    if (device.Modification >= 0)
        caption += ", " + HardwareModificationText(device.Modification);
    if (device.HasUserData)
        caption += ", " + UserDataLine(device.UserData);
    return caption;
}

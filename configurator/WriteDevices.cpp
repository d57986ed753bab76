/*
 * Turns the ticked devices into one memory block each and hands all the blocks to the plug-in in a
 * single call. The constructor does the building: a device that fails there becomes a refused row,
 * the others enter FBlocks, FSent and FSentAddresses at the same index. Run first reports the
 * refused rows, then calls the plug-in, which calls back into this object with block numbers.
 * Those numbers are looked up in the parallel lists to find the device and to fill its report row.
 */
#include "configurator/WriteDevices.h"

#include "Shared/Units/ReadBack.h"
#include "Shared/Units/StrRoutines.h"
#include "Shared/Units/SysUtils.h"
#include "Shared/Units/TextLocale.h"
#include "configurator/ParamFiles.h"
#include "configurator/PluginOperations.h"
#include "configurator/ProvisionImage.h"
#include "configurator/ReadBackFields.h"

#include <cstring>

namespace {

std::string ReportTime() {
    return FormatDateTime("yyyy-MM-dd HH:mm:ss", Now());
}

} // namespace

std::vector<TWriteTarget> WriteTargets(const char* devicesText) {
    std::vector<TWriteTarget> targets;
    if (devicesText == nullptr)
        return targets;
    const std::vector<std::string> lines = SplitText('\n', devicesText);
    // The index counts empty lines too, since it is the line number the plug-in knows: "A", "",
    // "B" give targets 0 and 2.
    for (size_t i = 0; i < lines.size(); ++i)
        if (!lines[i].empty())
            targets.push_back({static_cast<int>(i), DeviceCaption(lines[i]),
                               GetParamValue(lines[i], "Name"), lines[i]});
    return targets;
}

int TargetAddress(const TWriteTarget& target) {
    int32_t address = 0;
    if (!TryStrToInt(GetParamValue(target.Settings, "Address"), address))
        throw Exception("Недопустимое значение адреса устройства");
    // Only the low byte is kept: 300 becomes 44 and -1 becomes 255.
    return address & 0xFF;
}

TWriteDevicesRun::TWriteDevicesRun(TParamDocument& document, std::vector<TWriteTarget> targets,
                                   const std::string& addressField)
    : FDocument(document), FTargets(std::move(targets)) {
    SUITE_ASSERT(FDocument.DataRoot != nullptr);
    TProvisionImage image(*FDocument.DataRoot);
    if (!addressField.empty())
        image.AddSet(addressField, DeviceAddressPlaceholder);
    for (const TWriteTarget& target : FTargets) {
        // Declared outside the try so that the refused row can show it: 0 when the address did not
        // parse, the parsed address when building the block failed.
        int address = 0;
        try {
            address = TargetAddress(target);
            const TProvisionBlock block = image.BlockFor(address);
            auto* sent = new TMemoryBlock(static_cast<uint16_t>(block.Address),
                                          static_cast<int>(block.Data.size()));
            FBlocks.Add(sent);
            std::memcpy(sent->Data, block.Data.data(), block.Data.size());
            // FSent points into FTargets, so FTargets must not change after this loop.
            FSent.push_back(&target);
            FSentAddresses.push_back(address);
        } catch (const std::exception& e) {
            TProvisionRow row = RowFor(target, address);
            row.Details = e.what();
            FRefused.push_back(row);
        }
    }
}

TWriteDevicesRun::~TWriteDevicesRun() = default;

TProvisionRow TWriteDevicesRun::RowFor(const TWriteTarget& target, int address) const {
    TProvisionRow row;
    row.Time = ReportTime();
    row.Device = target.Name;
    row.Address = address;
    row.UserDataBefore = row.UserDataAfter = "-";
    return row;
}

void TWriteDevicesRun::Run(const TRowHandler& onRow, const TStatusHandler& onStatus) {
    FOnRow = &onRow;
    FOnStatus = &onStatus;
    for (TProvisionRow& row : FRefused) {
        // Stamped again, so the row carries the time of the run and not of the construction.
        row.Time = ReportTime();
        onRow(row);
    }
    if (FBlocks.Count() == 0 || FStopped)
        return;
    const TPluginBinding& plugin = FDocument.Scheme.Binding;
    if (!plugin.Invoke2)
        throw Exception(Format("Операция с кодом %d не поддерживается", WriteDevicesOpCode));
    TMemoryBlockList* returned = nullptr;
    // The cast to IProvisionReceiver comes before the cast to an integer, because the integer must
    // hold the address of that base part for the receiver to cast it back.
    plugin.Invoke2(WriteDevicesOpCode, -1, FDocument.Scheme.Type.c_str(), &FBlocks, &returned,
                   reinterpret_cast<intptr_t>(static_cast<IProvisionReceiver*>(this)));
    // Nothing comes back from a write; whatever did is the plug-in's to free.
    delete returned;
}

void TWriteDevicesRun::ShowPluginStatus(const char* text) {
    if (FOnStatus && text && *text)
        (*FOnStatus)(text);
}

int32_t TWriteDevicesRun::ProvisionDeviceIndex(int32_t block) {
    return block >= 0 && block < static_cast<int32_t>(FSent.size()) ? FSent[block]->DeviceIndex
                                                                    : -1;
}

void TWriteDevicesRun::ProvisionDeviceDone(const TProvisionResult& result) {
    if (result.Block < 0 || result.Block >= static_cast<int32_t>(FSent.size()) || !FOnRow)
        return;
    TProvisionRow row = RowFor(*FSent[result.Block], FSentAddresses[result.Block]);
    row.UserDataBefore = result.UserDataBefore ? result.UserDataBefore : "-";
    row.UserDataAfter = result.UserDataAfter ? result.UserDataAfter : "-";
    // A null Error alone decides success; a read-back error is worded with the help of the data
    // tree.
    row.Succeeded = result.Error == nullptr;
    if (const auto* readBack = dynamic_cast<const EReadBackError*>(result.Error))
        row.Details = ReadBackErrorText(*FDocument.DataRoot, *readBack);
    else if (result.Error)
        row.Details = result.Error->what();
    (*FOnRow)(row);
}

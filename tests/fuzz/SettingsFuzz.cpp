// Settings: the device list file with its settings strings and connection parameters, and the
// configurator's settings file. The first byte chooses which; the rest is the file.
#include "FuzzSupport.h"
#include "Shared/Units/StrRoutines.h"
#include "Shared/Units/SysUtils.h"
#include "configurator/IniFiles.h"
#include "plugin/DeviceList.h"

namespace {

// Each line's parameters read and written back into its settings string. The round trip is not
// checked: a key is also found inside another entry ("SerialParity=xTCPIP=..."), so a string
// written back may read differently, as the settings routines intend.
void CheckDeviceLine(const std::string& settings) {
    TConnectionParams params;
    try {
        ReadConnectionParams(settings, params);
    } catch (const EConvertError&) {
        return; // a number that is none, refused with its message
    }
    WriteConnectionParams(settings, params);
    GetParamValue(settings, "Address");
    ParamToIntOpt(GetParamValue(settings, "TCPPort"));
}

void DeviceList(const uint8_t* data, size_t size) {
    std::optional<std::string> text = ReadDeviceList(WriteScratch("TAVR.dvs", data, size));
    if (!text)
        return;
    TDeviceEntries entries;
    entries.Assign(SplitText('\n', *text));
    for (int i = 0; i < entries.Count(); ++i)
        CheckDeviceLine(entries.Entry(i).Settings);
    entries.Select(entries.Count() - 1);
    entries.Add("Устройство %d");
    entries.MoveUp();
    entries.Remove();
    WriteDeviceList(ScratchPath("written.dvs"), entries.SettingsList());
}

void SettingsFile(const uint8_t* data, size_t size) {
    TIniFile ini(WriteScratch("configurator.ini", data, size));
    const std::string file = ini.ReadString("Autosave", "LastSchema", "");
    ini.ReadInteger("Autosave", "Left", 0);
    ini.ReadBool("Autosave", "Maximized", false);
    ini.WriteString("Autosave", "LastSchema", file + "x");
    ini.WriteInteger("Autosave", "LastDevice", 3);
    ini.UpdateFile();
    TIniFile reread(ini.FileName());
    if (reread.ReadString("Autosave", "LastSchema", "") != file + "x" ||
        reread.ReadInteger("Autosave", "LastDevice", 0) != 3)
        Finding("the settings file does not read back what was written");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return -1;
    if (data[0] & 1)
        SettingsFile(data + 1, size - 1);
    else
        DeviceList(data + 1, size - 1);
    return 0;
}

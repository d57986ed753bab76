/*
 * Chooses the paths the settings are read from and written to, opens them as a TIniFile and writes
 * it back, making the folder first.
 */
#include "configurator/SettingsFile.h"

#include "Shared/Units/UserFolders.h"

#include <unistd.h>

TSettingsLocation SettingsLocation(const std::string& programDirectory,
                                   const std::string& programName) {
    const std::string beside = programDirectory + "/" + programName + ".ini";
    if (KeepsFilesBesideProgram(programDirectory))
        return {beside, beside};
    const std::string own = UserConfigFolder() + "/" + programName + ".ini";
    return {own, access(own.c_str(), F_OK) == 0 ? own : beside};
}

TIniFile OpenSettings(const TSettingsLocation& location) {
    return TIniFile(location.FileName, location.ReadFileName);
}

void StoreSettings(const TIniFile& ini) {
    const std::string& file = ini.FileName();
    size_t slash = file.rfind('/');
    // A slash at position 0 means the root folder, and no slash means no folder part.
    if (slash != std::string::npos && slash > 0)
        ForceFolders(file.substr(0, slash));
    ini.UpdateFile();
}

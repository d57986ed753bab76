#pragma once

// Where the configurator keeps its settings file "<program name>.ini": beside the program when it
// runs from the build tree or an unpacked portable folder that can be written (a copy on a USB
// stick), else in the user's configuration folder: an installed program never writes under its
// prefix, even when its user (root, the prefix's owner) could.

#include "configurator/IniFiles.h"

#include <string>

struct TSettingsLocation {
    std::string FileName; // the file that is written
    // The file that is read: FileName, or while it does not exist yet the one in the program's
    // folder, so that settings laid out beside an installed program are its first settings.
    std::string ReadFileName;
};

TSettingsLocation SettingsLocation(const std::string& programDirectory,
                                   const std::string& programName);

// The settings as last kept: read from ReadFileName, written to FileName.
TIniFile OpenSettings(const TSettingsLocation& location);

// Writes the file, creating its folder when it is missing; raises EOSError when it cannot.
void StoreSettings(const TIniFile& ini);

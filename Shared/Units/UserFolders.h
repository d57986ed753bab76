#pragma once

// Where an installed program keeps what it writes when its own folder is read-only: the
// per-user folders of the XDG base directory convention.

#include <string>

// $XDG_CONFIG_HOME, else ~/.config. A relative value is ignored, as the convention says.
std::string UserConfigFolder();
// $XDG_STATE_HOME, else ~/.local/state.
std::string UserStateFolder();

// True when files can be created in the folder.
bool FolderWritable(const std::string& folder);

// Creates the folder and any missing parent; raises EOSError when one cannot be made.
void ForceFolders(const std::string& folder);

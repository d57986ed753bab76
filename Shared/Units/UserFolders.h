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

// The home folder: $HOME, else the user's entry in the password database.
std::string HomeFolder();
// The user's documents folder as `xdg-user-dir DOCUMENTS` names it (XDG_DOCUMENTS_DIR in
// $XDG_CONFIG_HOME/user-dirs.dirs); the home folder when none is named or it does not exist.
std::string UserDocumentsFolder();

// The folder of the running executable (from /proc/self/exe).
std::string ExecutableFolder();

// True for a program folder of an installed prefix: PREFIX/bin beside
// PREFIX/share/transducer-suite. An installed program never writes under its prefix, whoever
// runs it (root and the prefix's owner included).
bool InstalledProgramFolder(const std::string& programDirectory);
// True when the program keeps its settings and device list beside itself: a program started
// from the build tree or from an unpacked portable folder that can be written.
bool KeepsFilesBesideProgram(const std::string& programDirectory);

// True when the current folder takes the files that the user names without a folder (the
// traffic log, the measurement log, ADC samples) of a program in programDirectory: a folder the
// user started the program in on purpose. Not so when an installed program starts in the home
// folder (as from the desktop menu) or in its own folder, nor in a folder that cannot be written.
bool CurrentFolderTakesUserFiles(const std::string& programDirectory);
// The file a relative name stands for: the name as it is where the current folder takes the
// user's files, else the full path of the name in the user's documents folder. Absolute names are
// kept as they are.
std::string UserFileName(const std::string& name, const std::string& programDirectory);
// The same for the running program.
std::string UserFileName(const std::string& name);

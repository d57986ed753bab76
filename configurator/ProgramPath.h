#pragma once

#include <string>

// The folder of the running executable (from /proc/self/exe), without a trailing separator.
// Schemes, parameter files named by the file name rule, plug-ins and the settings file live
// there.
std::string ProgramDirectory();
// The running executable's full path.
std::string ProgramFileName();

// The folder of the schemes: the program's folder when it holds a scheme (a build folder, a
// copied program), else the installed demo folder when that holds one, else the program's folder.
std::string SchemeDirectory(const std::string& programDirectory);

// The user's own schemes, which "Создать" lists beside the program's:
// $XDG_DATA_HOME/transducer-suite/schemes, else ~/.local/share/transducer-suite/schemes (a
// relative $XDG_DATA_HOME is ignored, as the convention says). It need not exist.
std::string UserSchemeFolder();

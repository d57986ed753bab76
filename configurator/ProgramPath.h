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

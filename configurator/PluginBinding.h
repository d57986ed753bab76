#pragma once

// The configurator's binding to the device plug-in that a scheme names in its "lib" attribute.

#include "Shared/Units/PluginInterface.h"

#include <string>

// The library handle and its four entry points; each entry point is either bound or null.
// A library is never unloaded: loading the same one again for a later scheme reuses the
// module, and Reset only forgets the handle.
class TPluginBinding {
public:
    void Reset() { *this = TPluginBinding(); }
    bool Loaded() const { return LibHandle != nullptr; }

    void* LibHandle = nullptr;
    TGetDevicesProc GetDevices = nullptr;
    TGetOPCodesProc GetOPCodes = nullptr;
    TInvokeProc Invoke = nullptr;
    TInvoke2Proc Invoke2 = nullptr;
    TCancelInvokeProc CancelInvoke = nullptr; // optional
    TCheckParamsProc CheckParams = nullptr;   // optional
};

// The path that "lib" names: the directory, a separator, the text. When no file exists there
// and the text ends in ".dll" (any case), the same path ending in ".so" instead, so that
// schemes written for Windows keep working.
std::string PluginLibraryPath(const std::string& directory, const std::string& lib);

// The plug-in folder of an installed suite, found from the program's folder as the install
// laid them out (<prefix>/bin and <prefix>/lib/...).
std::string InstalledPluginFolder(const std::string& programDirectory);

// Loads the library that "lib" names and binds the exports "GetDevices", "GetOPCodes", "Invoke"
// and "Invoke2" by these exact names, and the optional "CancelInvoke" and "CheckParams"; a
// missing export stays
// null. The library is looked for in
// the program's folder, then in the installed plug-in folder, and nowhere else; the first file
// found is the one loaded. A library that is in neither or fails to load raises
// "Ошибка при загрузке библиотеки %s" with the path tried. The text must be a plain file name:
// one with a path separator or ".." is refused with its own message.
void BindPluginLibrary(TPluginBinding& binding, const std::string& programDirectory,
                       const std::string& lib);

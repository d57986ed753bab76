/*
 * Turns the library name given by a scheme into a loaded module and a filled TPluginBinding.
 * BindPluginLibrary refuses a name that is not plain, then lets PluginLibraryPath pick the
 * spelling in the program's folder and, if no file is there, in InstalledPluginFolder. The binding
 * is written only after dlopen succeeds, so a failure leaves its former contents.
 */
#include "configurator/PluginBinding.h"

#include "Shared/Units/SysUtils.h"
#include "Shared/Units/TextLocale.h"

#include <dlfcn.h>
#include <filesystem>
#include <unistd.h>

namespace {

// The length is tested first: for a shorter text size() - 4 would wrap round and substr would
// throw.
bool EndsWithDll(const std::string& text) {
    return text.size() >= 4 && SameText(text.substr(text.size() - 4), ".dll");
}

// A plain file name: nothing that could lead out of the folders it is looked for in.
bool IsPlainFileName(const std::string& lib) {
    return !lib.empty() && lib.find('/') == std::string::npos &&
           lib.find('\\') == std::string::npos && lib.find("..") == std::string::npos;
}

template <typename T> T Export(void* handle, const char* name) {
    return reinterpret_cast<T>(dlsym(handle, name));
}

} // namespace

std::string PluginLibraryPath(const std::string& directory, const std::string& lib) {
    const std::string path = directory + "/" + lib;
    // A missing "Dev.DLL" gives "Dev.so", returned without a look at whether that file exists, so
    // the caller tests the result again.
    if (access(path.c_str(), F_OK) != 0 && EndsWithDll(path))
        return path.substr(0, path.size() - 4) + ".so";
    return path;
}

std::string InstalledPluginFolder(const std::string& programDirectory) {
    return (std::filesystem::path(programDirectory) / SUITE_PLUGIN_DIR_FROM_BIN).lexically_normal();
}

void BindPluginLibrary(TPluginBinding& binding, const std::string& programDirectory,
                       const std::string& lib) {
    if (!IsPlainFileName(lib))
        throw Exception(Format("Недопустимое имя библиотеки \"%s\" в схеме: допускается только "
                               "имя файла, без папок и \"..\"",
                               lib.c_str()));
    std::string path = PluginLibraryPath(programDirectory, lib);
    if (access(path.c_str(), F_OK) != 0) {
        std::string installed = PluginLibraryPath(InstalledPluginFolder(programDirectory), lib);
        if (access(installed.c_str(), F_OK) == 0)
            path = installed;
    }
    // RTLD_NOW makes a library with unresolved functions fail here, not at their first call;
    // RTLD_LOCAL keeps its symbols from resolving those of libraries loaded later.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        throw Exception(Format("Ошибка при загрузке библиотеки %s", path.c_str()));
    binding.LibHandle = handle;
    binding.GetDevices = Export<TGetDevicesProc>(handle, GetDevicesExportName);
    binding.GetOPCodes = Export<TGetOPCodesProc>(handle, GetOPCodesExportName);
    binding.Invoke = Export<TInvokeProc>(handle, InvokeExportName);
    binding.Invoke2 = Export<TInvoke2Proc>(handle, Invoke2ExportName);
    binding.CancelInvoke = Export<TCancelInvokeProc>(handle, CancelInvokeExportName);
    binding.CheckParams = Export<TCheckParamsProc>(handle, CheckParamsExportName);
}

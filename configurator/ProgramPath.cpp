/*
 * Finds the program's folder through the /proc/self/exe link and chooses the scheme folders from
 * it. Neither the working directory nor the way the program was started matters. SchemeDirectory
 * falls back to the program's folder, so its result may hold no scheme.
 */
#include "configurator/ProgramPath.h"

#include "Shared/Units/SysUtils.h"
#include "Shared/Units/UserFolders.h"

#include <cstdlib>

#include <filesystem>

std::string ProgramFileName() {
    std::error_code error;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        RaiseOSError(error.value());
    return exe.string();
}

std::string ProgramDirectory() {
    return std::filesystem::path(ProgramFileName()).parent_path().string();
}

static bool HoldsScheme(const std::string& folder) {
    std::error_code error;
    // With the error code a missing or unreadable folder gives an empty walk, hence false. The
    // extension is matched by case, so "A.SCM" does not count.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.path().extension() == ".scm" && entry.is_regular_file(error))
            return true;
    return false;
}

std::string SchemeDirectory(const std::string& programDirectory) {
    if (HoldsScheme(programDirectory))
        return programDirectory;
    std::string installed =
        (std::filesystem::path(programDirectory) / SUITE_DATA_DIR_FROM_BIN).lexically_normal();
    return HoldsScheme(installed) ? installed : programDirectory;
}

std::string UserSchemeFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    // An unset, empty or relative value falls through to the home folder.
    const std::string base =
        data && data[0] == '/' ? std::string(data) : HomeFolder() + "/.local/share";
    return base + "/transducer-suite/schemes";
}

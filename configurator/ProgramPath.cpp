#include "configurator/ProgramPath.h"

#include "Shared/Units/SysUtils.h"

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

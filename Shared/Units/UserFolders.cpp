/*
 * Finds the user's folders and decides where a file given by a relative name goes. The folder
 * lookups start from the environment or the system's records and fall back to a default when these
 * give nothing usable. UserFileName builds on the rest: it leaves the name relative when the
 * current folder is suitable and otherwise puts it under the documents folder.
 */
#include "Shared/Units/UserFolders.h"

#include "Shared/Units/SysUtils.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* user = getpwuid(getuid()); user && user->pw_dir)
        return user->pw_dir;
    return "/";
}

namespace {

std::string XdgFolder(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    // A relative or empty value counts as unset. The fallback is appended as it stands, so it must
    // begin with a slash.
    if (value && value[0] == '/')
        return value;
    return HomeFolder() + fallback;
}

} // namespace

std::string UserConfigFolder() {
    return XdgFolder("XDG_CONFIG_HOME", "/.config");
}

std::string UserStateFolder() {
    return XdgFolder("XDG_STATE_HOME", "/.local/state");
}

bool FolderWritable(const std::string& folder) {
    return access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) == 0;
}

void ForceFolders(const std::string& folder) {
    // Creates one level after another: "/a/b" gives "/a", then "/a/b". Searching from 1 skips the
    // leading slash; the last pass finds no further slash and takes the whole path.
    for (size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
        std::string part = folder.substr(0, end);
        if (!part.empty() && mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            RaiseLastOSError();
        if (end == std::string::npos)
            break;
    }
    // mkdir reports EEXIST for a plain file as well, so the result still has to prove to be a
    // folder.
    struct stat info;
    if (stat(folder.c_str(), &info) != 0)
        RaiseLastOSError();
    if (!S_ISDIR(info.st_mode))
        RaiseOSError(ENOTDIR);
}

// user-dirs.dirs is a shell fragment of lines XDG_NAME_DIR="$HOME/Folder" or "/abs/folder".
std::string UserDocumentsFolder() {
    const std::string home = HomeFolder();
    std::ifstream dirs(UserConfigFolder() + "/user-dirs.dirs");
    const std::string key = "XDG_DOCUMENTS_DIR=\"";
    std::string folder;
    for (std::string line; std::getline(dirs, line);) {
        if (line.compare(0, key.size(), key) != 0 || line.size() < key.size() + 1 ||
            line.back() != '"')
            continue;
        std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        if (value.compare(0, 5, "$HOME") == 0)
            value = home + value.substr(5);
        // No break here: the last matching line wins, as it would in a shell.
        folder = value;
    }
    std::error_code error;
    // Also covers a missing user-dirs.dirs, which leaves folder empty.
    if (folder.empty() || folder[0] != '/' || !std::filesystem::is_directory(folder, error))
        return home;
    return folder;
}

std::string ExecutableFolder() {
    std::error_code error;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string(".") : exe.parent_path().string();
}

bool InstalledProgramFolder(const std::string& programDirectory) {
    std::error_code error;
    return std::filesystem::is_directory(
        std::filesystem::path(programDirectory) / SUITE_DATA_DIR_FROM_BIN, error);
}

bool KeepsFilesBesideProgram(const std::string& programDirectory) {
    return !InstalledProgramFolder(programDirectory) && FolderWritable(programDirectory);
}

bool CurrentFolderTakesUserFiles(const std::string& programDirectory) {
    if (!FolderWritable("."))
        return false;
    if (!InstalledProgramFolder(programDirectory))
        return true;
    std::error_code error;
    // equivalent compares the folders themselves, so links and other spellings match. On an error
    // it gives false, and the folders count as different.
    return !std::filesystem::equivalent(".", HomeFolder(), error) &&
           !std::filesystem::equivalent(".", programDirectory, error);
}

std::string UserFileName(const std::string& name, const std::string& programDirectory) {
    if (name.empty() || name[0] == '/' || CurrentFolderTakesUserFiles(programDirectory))
        return name;
    return UserDocumentsFolder() + "/" + name;
}

std::string UserFileName(const std::string& name) {
    return UserFileName(name, ExecutableFolder());
}

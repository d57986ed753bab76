/*
 * Turns the rights of a serial device into advice for the user who may not open it. PermissionHint
 * collects the facts from the system, and PortRightsHint chooses the wording from its arguments
 * alone, so the choice can be exercised without a real device.
 */
#include "io/PortRights.h"

#include "Shared/Units/SysUtils.h"

#include <cstdlib>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

static std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string PermissionHint(const std::string& device) {
    struct stat info;
    // stat follows links, so mode, owner and group are those of the device and not of a COM link.
    if (stat(device.c_str(), &info) != 0)
        return {};
    const group* owningGroup = getgrgid(info.st_gid);
    if (!owningGroup || !owningGroup->gr_name)
        return {};
    const std::string groupName = owningGroup->gr_name;
    const passwd* owner = getpwuid(info.st_uid);
    // Copied to a string now, because the next getpwuid may overwrite the record this one
    // returned. An owner without an account name is shown by number.
    const std::string ownerName =
        owner && owner->pw_name ? owner->pw_name : std::to_string(info.st_uid);
    // The effective user is the one whose rights decide whether the open succeeds. Without an
    // account name, "$USER" is left for the shell to fill in.
    const passwd* user = getpwuid(geteuid());
    const std::string userName = user && user->pw_name ? user->pw_name : "$USER";
    // udev knows a device by its kernel name, never by a link's.
    std::string kernelName;
    if (char* target = realpath(device.c_str(), nullptr)) {
        kernelName = BaseName(target);
        free(target);
    }
    return PortRightsHint(device, info.st_mode, ownerName, groupName, userName, kernelName);
}

// "crw-rw----", as ls shows a device's mode.
static std::string ModeText(unsigned mode) {
    std::string text = S_ISCHR(mode) ? "c" : S_ISBLK(mode) ? "b" : S_ISDIR(mode) ? "d" : "-";
    const char* letters = "rwxrwxrwx";
    // Walks from the owner's read bit, 0400, down to the others' execute bit, 0001: 0640 gives
    // "rw-r-----".
    for (int bit = 0; bit < 9; ++bit)
        text += (mode & (0400u >> bit)) ? letters[bit] : '-';
    return text;
}

std::string PortRightsHint(const std::string& device, unsigned mode, const std::string& ownerName,
                           const std::string& groupName, const std::string& userName,
                           const std::string& kernelName) {
    // Joining the group root would hand the user far more than one port.
    if ((mode & S_IRGRP) && (mode & S_IWGRP) && groupName != "root")
        return Format("Устройство %s доступно группе %s. Добавьте пользователя в эту группу "
                      "командой \"sudo usermod -a -G %s %s\" и войдите в систему заново.",
                      device.c_str(), groupName.c_str(), groupName.c_str(), userName.c_str());
    // The rule below sets group dialout and mode 0660, so once it is applied, the hint for this
    // device would take the branch above.
    const std::string ruleName = kernelName.empty() ? BaseName(device) : kernelName;
    return Format("Права устройства %s (%s %s %s) не дают читать и писать в него ни одной группе "
                  "пользователей: их нужно изменить. Правило udev, например файл "
                  "/etc/udev/rules.d/70-transducer-ports.rules со строкой "
                  "KERNEL==\"%s\", GROUP=\"dialout\", MODE=\"0660\", отдает устройство группе "
                  "dialout; затем выполните \"sudo udevadm trigger\", добавьте пользователя в эту "
                  "группу командой \"sudo usermod -a -G dialout %s\" и войдите в систему заново.",
                  device.c_str(), ModeText(mode).c_str(), ownerName.c_str(), groupName.c_str(),
                  ruleName.c_str(), userName.c_str());
}

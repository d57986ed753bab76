/*
 * Finds the machine's serial ports and ties COM numbers to devices through symbolic links in one
 * folder. ListPorts reads those links first, and the devices they lead to then decide which
 * numbers the device nodes and stable names after them carry. The mapping functions start from
 * that list: a device that already has a number keeps it, otherwise the lowest free one is sought.
 * Nothing is remembered between calls, as the links themselves are the record, so another process
 * may change them between the listing and the making of a link.
 */
#include "io/PortList.h"

#include "Shared/Units/SysUtils.h"
#include "Shared/Units/UserFolders.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const int MaxComNumber = 255;

std::string ComName(int n) {
    return "COM" + std::to_string(n);
}

// The COM names of the port folder whose target exists, with their numbers, in number order.
// Only the name's own spelling counts ("COM3", not "com3" or "COM03"): it is the entry that
// opening COM3 looks for.
std::vector<std::pair<int, std::string>> ComEntries(const std::string& folder) {
    std::vector<std::pair<int, std::string>> found;
    std::error_code error;
    // A folder that cannot be opened gives an empty list instead of an exception, so a port folder
    // not made yet just means no COM names.
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        std::string name = entry.path().filename().string();
        int n = ComNumber(name);
        if (n && name == ComName(n))
            found.emplace_back(n, name);
    }
    // Pairs compare by number first, so COM2 comes before COM10; sorting by name would reverse
    // them.
    std::sort(found.begin(), found.end());
    return found;
}

// The number after a name's prefix ("ttyUSB12" and "ttyUSB" give 12), -1 when it is no number.
long NumberAfter(const std::string& name, const std::string& prefix) {
    // At most six digits may follow the prefix, which keeps atol within the range of a long.
    if (name.size() <= prefix.size() || name.size() > prefix.size() + 6 ||
        name.compare(0, prefix.size(), prefix) != 0)
        return -1;
    for (size_t i = prefix.size(); i < name.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(name[i])))
            return -1;
    return std::atol(name.c_str() + prefix.size());
}

// The entries of a folder named prefix + number, in number order.
std::vector<std::pair<long, std::string>> Numbered(const std::string& folder,
                                                   const std::string& prefix) {
    std::vector<std::pair<long, std::string>> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        std::string name = entry.path().filename().string();
        long n = NumberAfter(name, prefix);
        if (n >= 0)
            found.emplace_back(n, name);
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Follows links to the end. Empty when the path does not exist or a link dangles, so test for
// empty before taking two equal results as the same device.
std::string Canonical(const std::string& path) {
    std::error_code error;
    fs::path real = fs::canonical(path, error);
    return error ? std::string() : real.string();
}

// Follows one link only, unlike Canonical, and resolves a relative target against the link's own
// folder: "../../ttyUSB0" read from /dev/serial/by-id gives "/dev/ttyUSB0". Empty when the path is
// not a link.
std::string LinkText(const std::string& path) {
    std::error_code error;
    fs::path target = fs::read_symlink(path, error);
    if (error)
        return {};
    return target.is_absolute()
               ? target.string()
               : (fs::path(path).parent_path() / target).lexically_normal().string();
}

// A missing or unreadable type file counts as no port, the same as type 0.
bool DriverReportsPort(const std::string& sysTty, const std::string& name) {
    std::ifstream type(sysTty + "/" + name + "/type");
    int code = 0;
    return type >> code && code != 0;
}

} // namespace

std::string PortFolder() {
    if (const char* dir = std::getenv("TAVR_PORT_DIR"); dir && *dir)
        return dir;
    return UserConfigFolder() + "/tavr/ports";
}

int ComNumber(const std::string& name) {
    if (name.size() < 4 || name.size() > 6 || strncasecmp(name.c_str(), "COM", 3) != 0)
        return 0;
    for (size_t i = 3; i < name.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(name[i])))
            return 0;
    // Leading zeros pass here, so "COM007" gives 7, while "COM256" is out of range and gives 0. At
    // most three digits get this far.
    int n = std::atoi(name.c_str() + 3);
    return n >= 1 && n <= MaxComNumber ? n : 0;
}

std::string ComLinkPath(const std::string& portFolder, int n) {
    return portFolder + "/" + ComName(n);
}

std::string ComDevicePath(const std::string& devFolder, int n) {
    return devFolder + "/ttyS" + std::to_string(n - 1);
}

TPortFolders SystemPortFolders() {
    TPortFolders folders;
    folders.Ports = PortFolder();
    return folders;
}

std::vector<TPortName> ListPorts(const TPortFolders& folders) {
    std::vector<TPortName> ports;
    std::vector<std::pair<std::string, int>> mapped; // canonical target, COM number
    for (const auto& [n, name] : ComEntries(folders.Ports)) {
        std::string path = ComLinkPath(folders.Ports, n);
        std::string real = Canonical(path);
        // A dangling link is not listed, but FirstFreeNumber still treats its number as taken.
        if (real.empty())
            continue;
        ports.push_back({name, LinkText(path), n});
        mapped.emplace_back(real, n);
    }
    // Compares real devices, so a stable name and a /dev node of one adapter get the same number.
    // When several COM names lead to one device, the lowest wins, because mapped is in number
    // order.
    auto mappedNumber = [&](const std::string& path) {
        std::string real = Canonical(path);
        for (const auto& [target, n] : mapped)
            if (target == real)
                return n;
        return 0;
    };
    auto taken = [&](long n) {
        return std::any_of(mapped.begin(), mapped.end(),
                           [n](const auto& m) { return m.second == n; });
    };
    for (const auto& [n, name] : Numbered(folders.Dev, "ttyS"))
        if (DriverReportsPort(folders.SysTty, name)) {
            std::string path = folders.Dev + "/" + name;
            int com = mappedNumber(path);
            // Without a link, ttyS0 is COM1 and ttyS2 is COM3. If a COM3 link leads to another
            // device, ttyS2 gets 0, since opening COM3 would reach that other device.
            if (!com && n < MaxComNumber && !taken(n + 1))
                com = static_cast<int>(n + 1);
            ports.push_back({path, {}, com});
        }
    for (const char* prefix : {"ttyUSB", "ttyACM"})
        for (const auto& [n, name] : Numbered(folders.Dev, prefix)) {
            std::string path = folders.Dev + "/" + name;
            ports.push_back({path, {}, mappedNumber(path)});
        }
    std::vector<std::string> stable;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folders.Dev + "/serial/by-id", error))
        stable.push_back(entry.path().string());
    std::sort(stable.begin(), stable.end());
    for (const std::string& path : stable)
        if (!Canonical(path).empty())
            ports.push_back({path, LinkText(path), mappedNumber(path)});
    return ports;
}

std::string PortCaption(const TPortName& port) {
    return port.Target.empty() ? port.Name : port.Name + " (" + port.Target + ")";
}

namespace {

// The number of a listed port that opens the device, else 0.
int NumberOpening(const TPortFolders& folders, const std::vector<TPortName>& ports,
                  const std::string& device) {
    std::string real = Canonical(device);
    // A listed COM name is not a path, so it is looked up in the port folder; other names are
    // paths already. A /dev/ttyS2 that carries 3 by default matches too, and then needs no link.
    for (const TPortName& port : ports)
        if (port.ComNumber && !real.empty() &&
            Canonical(ComNumber(port.Name) ? ComLinkPath(folders.Ports, port.ComNumber)
                                           : port.Name) == real)
            return port.ComNumber;
    return 0;
}

// The first number from `from` on that no listed port carries, no entry of the port folder
// takes and `reserved` does not hold; 0 when there is none.
int FirstFreeNumber(const TPortFolders& folders, const std::vector<TPortName>& ports, int from,
                    const std::set<int>& reserved) {
    for (int n = from; n <= MaxComNumber; ++n) {
        bool used =
            reserved.count(n) || std::any_of(ports.begin(), ports.end(),
                                             [n](const TPortName& p) { return p.ComNumber == n; });
        std::error_code error;
        // symlink_status looks at the entry itself, so a dangling link or a plain file also blocks
        // the number. A port folder that does not exist yet reads as not found, which leaves the
        // number free.
        if (!used && fs::symlink_status(ComLinkPath(folders.Ports, n), error).type() ==
                         fs::file_type::not_found)
            return n;
    }
    return 0;
}

[[noreturn]] void NoFreeNumber(const std::string& device) {
    throw Exception(Format("Нет свободного номера COM-порта для устройства %s: номера от COM1 до "
                           "COM%d заняты.",
                           device.c_str(), MaxComNumber));
}

} // namespace

int MapPortToComNumber(const TPortFolders& folders, const std::string& device) {
    std::vector<TPortName> ports = ListPorts(folders);
    if (int n = NumberOpening(folders, ports, device))
        return n;
    // The port list is not read again in this loop; a number lost to another process shows up as
    // EEXIST from symlink, and the search goes on from the next one.
    for (int n = FirstFreeNumber(folders, ports, 1, {}); n;
         n = FirstFreeNumber(folders, ports, n + 1, {})) {
        ForceFolders(folders.Ports);
        if (symlink(device.c_str(), ComLinkPath(folders.Ports, n).c_str()) == 0)
            return n;
        if (errno != EEXIST) // another process may have just taken this number
            RaiseLastOSError();
    }
    NoFreeNumber(device);
}

int PlanComNumber(const TPortFolders& folders, const std::string& device,
                  const std::set<int>& reserved) {
    // Follows the same steps as MapPortToComNumber, so both agree as long as the links do not
    // change. A number the device already has is returned even if it is in reserved.
    std::vector<TPortName> ports = ListPorts(folders);
    if (int n = NumberOpening(folders, ports, device))
        return n;
    if (int n = FirstFreeNumber(folders, ports, 1, reserved))
        return n;
    NoFreeNumber(device);
}

void MakeComLink(const TPortFolders& folders, int n, const std::string& device) {
    const std::string link = ComLinkPath(folders.Ports, n);
    ForceFolders(folders.Ports);
    if (symlink(device.c_str(), link.c_str()) == 0)
        return;
    if (errno != EEXIST)
        RaiseLastOSError();
    // The entry exists, so it is acceptable only if it leads to the same real device. The test for
    // empty matters: a dangling link and a missing device would otherwise compare equal.
    if (Canonical(link).empty() || Canonical(link) != Canonical(device))
        throw Exception(Format("Имя COM%d уже занято: %s указывает на %s, а не на %s.", n,
                               link.c_str(), LinkText(link).c_str(), device.c_str()));
}

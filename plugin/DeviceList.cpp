/*
 * Finds, reads and rewrites the device list, and converts each of its settings lines to and from
 * typed connection parameters. A caller takes the path from DeviceListFileName, gets the text from
 * ReadDeviceList and hands the lines to TDeviceEntries::Assign; SettingsList returns them for
 * WriteDeviceList. The text is UTF-8 in memory and ANSI on disk, converted only at those two file
 * routines. ReadConnectionParams and ReadDeviceLineParams share the per-key readers, and both must
 * settle the kind of line before the protocol, which depends on it. TDeviceEntries keeps its
 * selection at -1 or at a valid index through every edit.
 */
#include "plugin/DeviceList.h"

#include "Shared/Units/StrRoutines.h"
#include "Shared/Units/SysUtils.h"
#include "Shared/Units/TextLocale.h"
#include "Shared/Units/UserFolders.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <climits>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const BaudRateKey = "SerialBaudRate";

std::string ProgramDirectory() {
    char path[PATH_MAX];
    // readlink writes no terminating zero, so the string below is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0)
        return ".";
    std::string exe(path, n);
    size_t slash = exe.rfind('/');
    // "/opt/app/host" gives "/opt/app", while "/host" has its only slash at 0 and gives "/" rather
    // than an empty text.
    return slash == 0 ? "/" : exe.substr(0, slash);
}

// Closes a descriptor on every path out of the routine that opened it.
class TFileHandle {
public:
    // A negative descriptor is accepted: the caller tests Fd afterwards, with errno still as the
    // failed open left it.
    explicit TFileHandle(int fd) : Fd(fd) {}
    ~TFileHandle() {
        if (Fd >= 0)
            close(Fd);
    }
    // A copy would close the same number twice, and by then the number could belong to another
    // open file.
    TFileHandle(const TFileHandle&) = delete;
    TFileHandle& operator=(const TFileHandle&) = delete;
    int Fd;
};

// write may take fewer bytes than asked, so each turn goes on from `done`; a call interrupted by a
// signal is repeated.
void WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            RaiseLastOSError();
        done += n;
    }
}

// A missing key reads as empty and so counts as off, as do "1" and "yes".
bool IsTrue(const std::string& value) {
    return SameText(value, "TRUE");
}

std::string IntText(int value) {
    return std::to_string(value);
}

// Switching off a flag whose key is absent or empty returns the line untouched; if the key holds
// "TRUE" it becomes "FALSE". Switching on always writes the key.
std::string SetFlagOnceSet(const std::string& settings, const std::string& key, bool on) {
    if (!on && GetParamValue(settings, key).empty())
        return settings;
    return SetParamValue(settings, key, on ? "TRUE" : "FALSE", true);
}

} // namespace

// Keeps a real 0 apart from an unreadable text, which a default value alone could not do.
std::optional<int32_t> ParamToIntOpt(const std::string& text) {
    int32_t value;
    if (!TryStrToInt(text, value))
        return std::nullopt;
    return value;
}

int32_t ParamToIntDef(const std::string& text, int32_t defaultValue) {
    return ParamToIntOpt(text).value_or(defaultValue);
}

namespace {

// The demo list that the install put beside the plug-in's folder.
std::string InstalledDemoList() {
    // dladdr looks up the module that contains this very function, so the path is found from the
    // plug-in's own file and not from the host program's. An empty result makes DeviceListFileName
    // skip this seed.
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&InstalledDemoList), &info) == 0 || !info.dli_fname)
        return {};
    std::filesystem::path module = info.dli_fname;
    return (module.parent_path() / SUITE_DATA_DIR_FROM_PLUGIN / "TAVR.dvs").lexically_normal();
}

} // namespace

std::string DeviceListFileName() {
    return DeviceListFileName(ProgramDirectory(), InstalledDemoList());
}

// The order of the tests matters: a list beside the program wins where files may be kept there,
// then an existing user's copy, and only then is a copy made. An existing user's list is therefore
// never overwritten by a seed.
std::string DeviceListFileName(const std::string& programDirectory, const std::string& demoList) {
    const std::string beside = programDirectory + "/TAVR.dvs";
    if (KeepsFilesBesideProgram(programDirectory))
        return beside;
    const std::string folder = UserConfigFolder() + "/tavr";
    const std::string own = folder + "/TAVR.dvs";
    if (access(own.c_str(), F_OK) == 0)
        return own;
    ForceFolders(folder);
    // The list beside the program is tried before the demo list, and the first regular file found
    // ends the search.
    for (const std::string& seed : {beside, demoList}) {
        // With an error code the test does not throw, so a seed that cannot be examined is passed
        // over like a missing one.
        std::error_code error;
        if (seed.empty() || !std::filesystem::is_regular_file(seed, error))
            continue;
        // The user's own copy, writable whatever the installed file's mode.
        std::filesystem::copy_file(seed, own, error);
        if (!error)
            std::filesystem::permissions(own, std::filesystem::perms(0644), error);
        // Covers the copy and the mode change alike, since the second runs only after the first
        // has succeeded.
        if (error)
            RaiseOSError(error.value());
        break;
    }
    // Without a seed this path names no file yet; ReadDeviceList creates it.
    return own;
}

std::optional<std::string> ReadDeviceList(const std::string& fileName) {
    TFileHandle file(open(fileName.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Fd < 0) {
        // Only a missing file counts as an empty list. Any other failure, such as denied access,
        // is raised, so that it is not mistaken for a list without devices.
        if (errno != ENOENT)
            RaiseLastOSError();
        // The result is not examined: the answer is nullopt whether or not the empty file could be
        // made.
        TFileHandle created(open(fileName.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        return std::nullopt;
    }
    std::string bytes(MaxDeviceListBytes, '\0');
    size_t total = 0;
    // One read may return only part of the file, so the loop runs until the end of the file (n ==
    // 0) or a full buffer.
    while (total < bytes.size()) {
        ssize_t n = read(file.Fd, bytes.data() + total, bytes.size() - total);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            RaiseLastOSError();
        if (n == 0)
            break;
        total += n;
    }
    if (total == 0)
        return std::nullopt;
    // Drops the unused zero bytes before the conversion, which would otherwise take them for text.
    bytes.resize(total);
    return AnsiToUtf8(bytes);
}

void WriteDeviceList(const std::string& fileName, const std::vector<std::string>& lines) {
    // The separator goes before every line but the first: "a" and "b" give "a", LF, "b" with no LF
    // at the end. An empty list gives an empty file, which reads back as nullopt.
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            text += '\n';
        text += lines[i];
    }
    // The temporary file shares the folder of the old one, because rename replaces a file in one
    // step only within one file system. mkstemp overwrites the X's in this string, which then
    // holds the real name for the rename and the unlink.
    std::string temporary = fileName + ".XXXXXX";
    TFileHandle file(mkstemp(temporary.data()));
    if (file.Fd < 0)
        RaiseLastOSError();
    try {
        // mkstemp creates the file readable by its owner only, and the rename would carry that
        // mode over to the list.
        fchmod(file.Fd, 0644);
        WriteAll(file.Fd, Utf8ToAnsi(text));
        // The data must reach the disk before the rename; otherwise a crash could leave the list's
        // name on an incomplete file.
        if (fsync(file.Fd) != 0)
            RaiseLastOSError();
        if (rename(temporary.c_str(), fileName.c_str()) != 0)
            RaiseLastOSError();
    } catch (...) {
        // The exception already carries its error code, so unlink may change errno without harm.
        unlink(temporary.c_str());
        throw;
    }
}

// Only the first "%d" is replaced, and a pattern without one comes back unchanged. This is plain
// text replacement, so other percent signs have no effect.
std::string FormatDeviceName(const std::string& pattern, int number) {
    std::string name = pattern;
    size_t at = name.find("%d");
    if (at != std::string::npos)
        name.replace(at, 2, IntText(number));
    return name;
}

// Holds values for both kinds of line, so a device changed from serial to TCP finds its port
// filled in. WithShownDefaults takes its defaults from here too.
std::string NewDeviceSettings(const std::string& name) {
    std::string s;
    s = SetParamValue(s, "ioType", "iotSerial", true);
    s = SetParamValue(s, "Name", name, true);
    s = SetParamValue(s, "SerialComNumber", "1", true);
    s = SetParamValue(s, BaudRateKey, "57600", true);
    s = SetParamValue(s, "TCPIP", "192.168.0.1", true);
    s = SetParamValue(s, "TCPPort", "10002", true);
    s = SetParamValue(s, "Address", "1", true);
    s = SetParamValue(s, "SerialByteSize", "8", true);
    s = SetParamValue(s, "SerialParity", "0", true);
    s = SetParamValue(s, "SerialStopBits", "0", true);
    return s;
}

// A line without "ioType" counts as TCP.
bool IsSerialLine(const std::string& settings) {
    return SameText(GetParamValue(settings, "ioType"), "iotSerial");
}

// Fills only what is empty: a missing "TCPPort" becomes "10002", but "abc" stays and still makes
// ReadConnectionParams raise.
std::string WithShownDefaults(const std::string& settings) {
    const std::string defaults = NewDeviceSettings("");
    std::string shown = settings;
    for (const char* key : {"SerialComNumber", "TCPPort", "Address"})
        if (GetParamValue(settings, key).empty())
            shown = SetParamValue(shown, key, GetParamValue(defaults, key), true);
    return shown;
}

// To be asked of the line as stored: after WithShownDefaults only "TCPIP" could still be found
// missing. Values are tested for presence, not for being readable.
std::vector<std::string> MissingKeys(const std::string& settings) {
    std::vector<std::string> needed;
    if (IsSerialLine(settings))
        needed = {"SerialComNumber", "Address"};
    else
        needed = {"TCPIP", "TCPPort", "Address"};
    std::vector<std::string> missing;
    for (const std::string& key : needed)
        if (GetParamValue(settings, key).empty())
            missing.push_back(key);
    return missing;
}

std::string MissingKeysWarning(const std::string& caption,
                               const std::vector<std::string>& missing) {
    if (missing.empty())
        return "";
    if (missing.size() == 1)
        return "В настройках устройства \"" + caption + "\" нет ключа " + missing[0] +
               ": показано значение по умолчанию.";
    std::string keys;
    for (const std::string& key : missing)
        keys += (keys.empty() ? "" : ", ") + key;
    return "В настройках устройства \"" + caption + "\" нет ключей " + keys +
           ": показаны значения по умолчанию.";
}

std::string TConnectionParams::PortName() const {
    return "COM" + IntText(ComNumber);
}

int TConnectionParams::BaudRateValue() const {
    return ParamToIntDef(BaudRate, 57600);
}

// One reader per key, shared by the dialog's reading and the device line's.
namespace {

// StrToInt raises before the assignment, so on a bad or empty value the field keeps what it held.
void ReadComNumber(const std::string& settings, TConnectionParams& params) {
    params.ComNumber = StrToInt(GetParamValue(settings, "SerialComNumber"));
}

void ReadPort(const std::string& settings, TConnectionParams& params) {
    params.Port = StrToInt(GetParamValue(settings, "TCPPort"));
}

// After the line's kind: "ModbusTCP" counts for a TCP device only; "FT12" wins over it, and
// "ASCII" is ignored under it.
void ReadProtocol(const std::string& settings, TConnectionParams& params) {
    // Reads params.Serial, so the caller must have set it. On a serial line "ModbusTCP" = TRUE has
    // no effect.
    const bool modbusTCP = !params.Serial && IsTrue(GetParamValue(settings, "ModbusTCP"));
    // Kept apart from Protocol: a serial line with both "FT12" and "ASCII" TRUE gets dpFT12 and
    // still has Ascii set.
    params.Ascii = !modbusTCP && IsTrue(GetParamValue(settings, "ASCII"));
    if (IsTrue(GetParamValue(settings, "FT12")))
        params.Protocol = dpFT12;
    else if (modbusTCP)
        params.Protocol = dpModbusTCP;
    else if (params.Ascii)
        params.Protocol = dpASCII;
    else
        params.Protocol = dpRTU;
}

void ReadFrameKeys(const std::string& settings, TConnectionParams& params) {
    // The index is the byte size less 7; a size so far below zero that the index would not
    // fit an int reads as the default 8.
    const int32_t byteSize = ParamToIntDef(GetParamValue(settings, "SerialByteSize"), 8);
    // 8 gives index 1 and 7 gives 0. The test comes first because the subtraction itself would
    // overflow; no other range is checked, so 9 gives 2.
    params.ByteSizeIndex = byteSize < INT_MIN + 7 ? 1 : byteSize - 7;
    params.ParityIndex = ParamToIntDef(GetParamValue(settings, "SerialParity"), 0);
    params.StopBitsIndex = ParamToIntDef(GetParamValue(settings, "SerialStopBits"), 0);
    params.RS485 = IsTrue(GetParamValue(settings, "RS485"));
    params.Echo = IsTrue(GetParamValue(settings, "Echo"));
}

} // namespace

// Reads the keys of both kinds of line, so even a TCP device needs a numeric "SerialComNumber"
// here. WithShownDefaults supplies the missing numbers beforehand.
void ReadConnectionParams(const std::string& settings, TConnectionParams& params) {
    params.Serial = IsSerialLine(settings);
    params.Name = GetParamValue(settings, "Name");
    ReadComNumber(settings, params);
    params.BaudRate = GetParamValue(settings, BaudRateKey);
    params.IP = GetParamValue(settings, "TCPIP");
    ReadPort(settings, params);
    params.Address = StrToInt(GetParamValue(settings, "Address"));
    ReadProtocol(settings, params);
    ReadFrameKeys(settings, params);
}

// Starts from fresh defaults, which remain in the fields of the other kind of line. A TCP device
// thus opens even when its "SerialComNumber" is unreadable.
TConnectionParams ReadDeviceLineParams(const std::string& settings) {
    TConnectionParams params;
    params.Serial = IsSerialLine(settings);
    params.Name = GetParamValue(settings, "Name");
    // Read without raising, so that a bad address gets its own message instead of the general
    // conversion error.
    std::optional<int32_t> address = ParamToIntOpt(GetParamValue(settings, "Address"));
    if (!address)
        throw Exception("Недопустимое значение адреса устройства");
    params.Address = *address;
    ReadProtocol(settings, params);
    if (params.Serial) {
        ReadComNumber(settings, params);
        params.BaudRate = GetParamValue(settings, BaudRateKey);
        ReadFrameKeys(settings, params);
    } else {
        params.IP = GetParamValue(settings, "TCPIP");
        ReadPort(settings, params);
    }
    return params;
}

// Works on a copy of the old line rather than a new one, which is how keys unknown here survive.
std::string WriteConnectionParams(const std::string& settings, const TConnectionParams& params) {
    std::string s = settings;
    s = SetParamValue(s, "ioType", params.Serial ? "iotSerial" : "iotTCP", true);
    s = SetParamValue(s, "Name", params.Name, true);
    s = SetParamValue(s, "SerialComNumber", IntText(params.ComNumber), true);
    s = SetParamValue(s, BaudRateKey, params.BaudRate, true);
    s = SetParamValue(s, "TCPIP", params.IP, true);
    s = SetParamValue(s, "TCPPort", IntText(params.Port), true);
    s = SetParamValue(s, "Address", IntText(params.Address), true);
    // The reverse of ReadFrameKeys: index 1 is written as "8".
    s = SetParamValue(s, "SerialByteSize", IntText(params.ByteSizeIndex + 7), true);
    s = SetParamValue(s, "SerialParity", IntText(params.ParityIndex), true);
    s = SetParamValue(s, "SerialStopBits", IntText(params.StopBitsIndex), true);
    s = SetParamValue(s, "FT12", params.Protocol == dpFT12 ? "TRUE" : "FALSE", true);
    s = SetParamValue(s, "ASCII", params.Protocol == dpASCII ? "TRUE" : "FALSE", true);
    // Keys that lists of old had not: written once set, so that those lists stay as they were.
    s = SetFlagOnceSet(s, "ModbusTCP", params.Protocol == dpModbusTCP);
    s = SetFlagOnceSet(s, "RS485", params.RS485);
    s = SetFlagOnceSet(s, "Echo", params.Echo);
    return s;
}

void TDeviceEntries::Assign(const std::vector<std::string>& lines) {
    FEntries.clear();
    for (const std::string& line : lines)
        FEntries.push_back({GetParamValue(line, "Name"), line});
    // The old index would point into a different list.
    FSelected = -1;
}

std::vector<std::string> TDeviceEntries::SettingsList() const {
    std::vector<std::string> lines;
    for (const TEntry& entry : FEntries)
        lines.push_back(entry.Settings);
    return lines;
}

void TDeviceEntries::Select(int index) {
    // With three entries, 0 to 2 are kept, and 3 or -1 both give -1.
    FSelected = index >= 0 && index < Count() ? index : -1;
}

// The caption is stored as given, not derived from the settings again, so the caller must pass a
// matching pair.
void TDeviceEntries::UpdateSelected(const std::string& settings, const std::string& caption) {
    SUITE_ASSERT(HasSelection());
    FEntries[FSelected] = {caption, settings};
}

void TDeviceEntries::Add(const std::string& namePattern) {
    // The number comes from the count, not from the names in use: with two entries left the next
    // is 3, whatever those two are called.
    std::string settings = NewDeviceSettings(FormatDeviceName(namePattern, Count() + 1));
    FEntries.push_back({GetParamValue(settings, "Name"), settings});
    FSelected = Count() - 1;
}

void TDeviceEntries::Remove() {
    SUITE_ASSERT(HasSelection());
    FEntries.erase(FEntries.begin() + FSelected);
    FSelected = -1;
}

// The selection moves with the entry, so repeated calls carry the same device upwards. CanMoveUp
// requires an index of at least 1, which keeps FSelected - 1 inside the list.
void TDeviceEntries::MoveUp() {
    SUITE_ASSERT(CanMoveUp());
    std::swap(FEntries[FSelected], FEntries[FSelected - 1]);
    --FSelected;
}

// CanMoveDown excludes the last entry, which keeps FSelected + 1 inside the list.
void TDeviceEntries::MoveDown() {
    SUITE_ASSERT(CanMoveDown());
    std::swap(FEntries[FSelected], FEntries[FSelected + 1]);
    ++FSelected;
}

namespace {

bool IsHostName(const std::string& text) {
    if (text.empty() || text.size() > MaxHostLength)
        return false;
    std::string label;
    bool lastAllDigits = false;
    // Runs one step past the end, so that the last label, which no dot follows, goes through the
    // same checks.
    for (size_t at = 0; at <= text.size(); ++at) {
        if (at < text.size() && text[at] != '.') {
            label += text[at];
            continue;
        }
        // An empty label comes from a leading, doubled or final dot, so "a..b" and "host." are
        // refused.
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
            return false;
        // The cast is needed because bytes of non-Latin letters may be negative as char, for which
        // isalnum is undefined.
        for (char c : label)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-')
                return false;
        // Overwritten at each label, so after the loop it speaks of the last one: "10.example"
        // passes and "example.10" does not.
        lastAllDigits = label.find_first_not_of("0123456789") == std::string::npos;
        label.clear();
    }
    // "999.999.999.999" is no name: a name's last label is never a number.
    return !lastAllDigits;
}

} // namespace

bool IsHostAddressForm(const std::string& text) {
    if (text.size() > MaxHostLength)
        return false;
    std::string bare = text;
    if (bare.size() >= 2 && bare.front() == '[' && bare.back() == ']')
        bare = bare.substr(1, bare.size() - 2);
    in_addr v4;
    in6_addr v6;
    if (inet_pton(AF_INET6, bare.c_str(), &v6) == 1)
        return true;
    // Brackets are accepted round an IPv6 address only: "[::1]" has already returned true, while
    // "[localhost]" differs from its bare text and is refused.
    return bare == text && (inet_pton(AF_INET, text.c_str(), &v4) == 1 || IsHostName(text));
}

// An empty host is passed over here; MissingKeys is what reports it.
std::string HostAddressError(const TDeviceEntries& entries) {
    for (int i = 0; i < entries.Count(); ++i) {
        const std::string& settings = entries.Entry(i).Settings;
        const std::string host = GetParamValue(settings, "TCPIP");
        if (IsSerialLine(settings) || host.empty() || IsHostAddressForm(host))
            continue;
        return "Адрес \"" + host + "\" устройства \"" + entries.Entry(i).Caption +
               "\" не является ни IPv4- или IPv6-адресом, ни именем узла";
    }
    return "";
}

#pragma once

// The user's devices: one settings string per device, kept in the device list file "TAVR.dvs"
// beside the host program, and the editable list behind the connection dialog. Free of Qt.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A settings value as a decimal integer (blanks and a sign allowed); nullopt when it is none.
std::optional<int32_t> ParamToIntOpt(const std::string& text);
int32_t ParamToIntDef(const std::string& text, int32_t defaultValue);

// The largest part of the device list file that is read.
constexpr size_t MaxDeviceListBytes = 65536;

// The device list file of the running host program (see below), the demo list being the one
// installed with the plug-in.
std::string DeviceListFileName();
// The device list file of a host program in programDirectory: "TAVR.dvs" beside a program of the
// build tree or of a portable folder that can be written; otherwise (an installed program, whoever
// runs it, or a read-only folder) the user's own
// "$XDG_CONFIG_HOME/tavr/TAVR.dvs", made on first use as a copy of the list beside the program
// or, when there is none, of demoList (none there either: made empty when first read). Raises
// EOSError when the user's folder cannot be made or the copy fails.
std::string DeviceListFileName(const std::string& programDirectory, const std::string& demoList);

// The device list as UTF-8 text, at most the first 65,536 bytes of the file (Windows-1251 on
// disk). A missing file is created empty; a missing or empty file gives nullopt.
std::optional<std::string> ReadDeviceList(const std::string& fileName);

// Writes the settings strings joined by single LFs, in Windows-1251. The new file is written
// beside the old one and renamed over it, so a failed write leaves the old list intact.
void WriteDeviceList(const std::string& fileName, const std::vector<std::string>& lines);

// The settings string of a device added in the connection dialog.
std::string NewDeviceSettings(const std::string& name);

// The pattern with its "%d" replaced by the number: "Устройство %d" and 3 give "Устройство 3".
std::string FormatDeviceName(const std::string& pattern, int number);

// dpModbusTCP: the Modbus TCP header in place of RTU framing, for a TCP device only.
enum TDeviceProtocol { dpRTU, dpASCII, dpFT12, dpModbusTCP };

// A device's connection settings as read from its settings string: what the connection dialog
// shows and the plug-in reaches the device with. Each key is read in one place (below).
struct TConnectionParams {
    bool Serial = true;
    std::string Name;
    int ComNumber = 1;
    std::string BaudRate = "57600"; // the key's text, as the dialog's list shows it
    std::string IP;
    int Port = 1;
    int Address = 1;
    TDeviceProtocol Protocol = dpRTU;
    // "ASCII" itself: Modbus requests go in ASCII frames, also under FT1.2, whose device still
    // takes the Modbus requests of the ADC capture.
    bool Ascii = false;
    int ByteSizeIndex = 1; // 0: 7 bits, 1: 8 bits
    int ParityIndex = 0;
    int StopBitsIndex = 0;
    // "RS485": the serial port is put into the kernel's RS-485 mode, which switches the
    // transceiver's direction.
    bool RS485 = false;
    // "Echo": the serial line hands back every request (a half-duplex RS-485 adapter's local
    // echo), so that the first copy of a request is never taken for its reply.
    bool Echo = false;

    // The serial port's name: "COM" and the number.
    std::string PortName() const;
    // The line speed; 57600 when the text is no decimal integer.
    int BaudRateValue() const;
    int ByteSize() const { return ByteSizeIndex + 7; }
};

// Fills params from a settings string, field by field in the dialog's order. A
// "SerialComNumber", "TCPPort" or "Address" that is not a decimal integer raises the integer
// conversion error; the fields after it keep what params held.
void ReadConnectionParams(const std::string& settings, TConnectionParams& params);

// The settings of a device line as the plug-in opens it: the keys of its kind of line only. An
// "Address" that is not a decimal integer raises "Недопустимое значение адреса устройства"; a
// serial line's "SerialComNumber" or a TCP line's "TCPPort" that is none raises the integer
// conversion error; the other keys take a new device's values when missing or unreadable.
TConnectionParams ReadDeviceLineParams(const std::string& settings);

// Whether the line's device is on a serial port: "ioType" is "iotSerial" in any letter case;
// any other type is a TCP device.
bool IsSerialLine(const std::string& settings);

// The settings with every key that the dialog's spin edits cannot show without ("SerialComNumber",
// "TCPPort", "Address") that is missing or empty set to a new device's value.
std::string WithShownDefaults(const std::string& settings);

// The keys that the line lacks (or holds empty) and the plug-in needs to reach the device, in
// this order: "SerialComNumber" for a serial device or "TCPIP" and "TCPPort" for a TCP one, then
// "Address".
std::vector<std::string> MissingKeys(const std::string& settings);

// The warning that the connection dialog shows for a device of that caption whose line lacks
// the keys (see MissingKeys); the empty text when none is missing.
std::string MissingKeysWarning(const std::string& caption, const std::vector<std::string>& missing);

// The settings string rebuilt from params: every known key set in place (or appended in the
// dialog's key order), an empty text removing its key, unknown keys kept.
std::string WriteConnectionParams(const std::string& settings, const TConnectionParams& params);

// The longest host text the connection dialog takes: a host name of 255 characters.
constexpr int MaxHostLength = 255;

// Whether the text has the form of a TCP device's host, without looking anything up: a dotted
// IPv4 address, an IPv6 address (also in brackets) or a host name (dot-separated labels of
// letters, digits and hyphens, at most 63 characters each, none beginning or ending with a
// hyphen, the last not all digits), at most MaxHostLength characters.
bool IsHostAddressForm(const std::string& text);

class TDeviceEntries;
// The refusal of the connection dialog's OK for the first TCP device whose "TCPIP" is given but
// has no such form: "Адрес \"999.999.999.999\" устройства \"Щит\" не является ни IPv4- или
// IPv6-адресом, ни именем узла"; empty when every one has.
std::string HostAddressError(const TDeviceEntries& entries);

// The dialog's device list: captions and settings strings in list order, and the selection.
class TDeviceEntries {
public:
    struct TEntry {
        std::string Caption;
        std::string Settings;
    };

    // One entry per line, captioned with its "Name"; empty lines included.
    void Assign(const std::vector<std::string>& lines);
    std::vector<std::string> SettingsList() const;

    int Count() const { return static_cast<int>(FEntries.size()); }
    const TEntry& Entry(int index) const { return FEntries.at(index); }
    int Selected() const { return FSelected; }
    // An index outside the list selects nothing.
    void Select(int index);
    bool HasSelection() const { return FSelected >= 0; }

    // Stores the selected entry's new settings and caption.
    void UpdateSelected(const std::string& settings, const std::string& caption);

    // Appends a new device named by the pattern with the entry count + 1 and selects it.
    void Add(const std::string& namePattern);
    // Removes the selected entry; nothing is selected afterwards.
    void Remove();
    void MoveUp();
    void MoveDown();

    bool CanRemove() const { return HasSelection(); }
    bool CanMoveUp() const { return FSelected > 0; }
    bool CanMoveDown() const { return HasSelection() && FSelected < Count() - 1; }
    bool CanConfirm() const { return Count() > 0; }

private:
    std::vector<TEntry> FEntries;
    int FSelected = -1;
};

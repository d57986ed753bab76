/*
 * Checks the device list from the file on disk to the values behind the dialogs. The file part
 * covers where the list lives, its conversion between Windows-1251 and UTF-8, and writes that
 * either succeed whole or leave the old list. Each line of the list is one device, a string of
 * Key=Value pairs separated by semicolons, which is parsed into connection parameters and merged
 * back without losing keys it doesn't know. The last part covers the in-memory entries: their
 * selection, their moves and which actions are allowed.
 */
#include "plugin/DeviceList.h"
#include "PluginTestFolder.h"
#include "ScopedEnv.h"
#include "Shared/Units/SysUtils.h"
#include "TestHelpers.h"

#include <climits>
#include <filesystem>

namespace {

// The settings a new device gets when two are already listed. Other tests use it as a complete
// line to edit, so the order of its keys matters to their expected strings.
const std::string NewDevice3 =
    "ioType=iotSerial;Name=Устройство 3;SerialComNumber=1;SerialBaudRate=57600;"
    "TCPIP=192.168.0.1;TCPPort=10002;Address=1;SerialByteSize=8;SerialParity=0;SerialStopBits=0";

// Each test works on a list inside the test folder, which the tests also use as the program's
// folder.
class DeviceListFile : public TPluginFolderTest {
protected:
    std::string List() const { return Folder + "/TAVR.dvs"; }
};

} // namespace

TEST_F(DeviceListFile, MissingFileIsCreatedEmptyAndReadsAsNoDevices) {
    // The first read finds no file, creates an empty one and returns no value. The second finds
    // the empty file and gives the same answer, so callers can't tell the two apart and needn't.
    EXPECT_FALSE(ReadDeviceList(List()).has_value());
    ASSERT_TRUE(std::filesystem::exists(List()));
    EXPECT_EQ(0u, std::filesystem::file_size(List()));
    EXPECT_FALSE(ReadDeviceList(List()).has_value());
}

TEST_F(DeviceListFile, ReadsWindows1251AsUtf8) {
    // "Name=Насос" in Windows-1251, two lines.
    WriteFile(List(), "Name=\xCD\xE0\xF1\xEE\xF1;Address=1\nName=B");
    // Each Cyrillic letter is one byte in the file and two in UTF-8. The line break stays in the
    // returned text: splitting into devices isn't done here.
    EXPECT_EQ("Name=Насос;Address=1\nName=B", ReadDeviceList(List()).value());
}

TEST_F(DeviceListFile, ReadsAtMost65536Bytes) {
    // The file is 65540 bytes long, so exactly the four bytes of "tail" fall past the limit. The
    // rest is cut without an error.
    WriteFile(List(), std::string(65536, 'a') + "tail");
    EXPECT_EQ(std::string(65536, 'a'), ReadDeviceList(List()).value());
}

TEST_F(DeviceListFile, WritesLinesJoinedByOneLfInWindows1251) {
    WriteDeviceList(List(), {"Name=Насос;Address=1", "Name=B"});
    // The line feed stands between lines and not after the last one; a trailing one would read
    // back as an extra, empty device.
    EXPECT_EQ("Name=\xCD\xE0\xF1\xEE\xF1;Address=1\nName=B", ReadFile(List()));
    // A shorter list over a longer one: none of the old bytes may remain behind it.
    WriteDeviceList(List(), {"Name=C"});
    EXPECT_EQ("Name=C", ReadFile(List()));
    // Nothing but the list is left in the folder.
    EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(Folder),
                               std::filesystem::directory_iterator()));
}

TEST_F(DeviceListFile, FailedWriteKeepsTheOldListAndReportsTheSystemError) {
    // Code 2 is ENOENT: the writer doesn't create a missing folder but reports it.
    EXPECT_THROW_MSG(WriteDeviceList(Folder + "/missing/TAVR.dvs", {"Name=A"}), EOSError,
                     "System Error.  Code: 2.\r\nNo such file or directory");
    // A write that fails once the new file is open keeps the old list whole.
    WriteDeviceList(List(), {"Name=A"});
    {
        // The new text takes 13 bytes, so a limit of 4 stops the write part way with code 27,
        // EFBIG. The inner block ends the limit before the checks that follow.
        TFileSizeLimit limit(4);
        EXPECT_THROW_MSG(WriteDeviceList(List(), {"Name=B", "Name=C"}), EOSError,
                         "System Error.  Code: 27.\r\nFile too large");
    }
    EXPECT_EQ("Name=A", ReadFile(List()));
    // A single entry means that the failed write also removed whatever it had begun.
    EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(Folder),
                               std::filesystem::directory_iterator()));
}

TEST_F(DeviceListFile, StaysBesideAWritableProgram) {
    WriteFile(Folder + "/demo.dvs", "Name=Demo");
    // No share/transducer-suite lies beside this folder and it can be written, so the list stays
    // with the program.
    EXPECT_EQ(List(), DeviceListFileName(Folder, Folder + "/demo.dvs"));
    // Here only the name is worked out: the demo list is not copied and no file is made.
    EXPECT_FALSE(std::filesystem::exists(List()));
}

// An installed program (its folder lies beside share/transducer-suite), although its folder can
// be written (root, the prefix's owner): the user's own list, made once from the installed demo
// list and kept from then on; nothing is written beside the program.
TEST_F(DeviceListFile, AnInstalledProgramGetsAUserListMadeFromTheDemoList) {
    // Points the user's configuration at the test folder, so that the test never touches the real
    // one.
    TScopedEnv config("XDG_CONFIG_HOME", Folder + "/config");
    std::filesystem::create_directories(Folder + "/bin");
    std::filesystem::create_directories(Folder + "/share/transducer-suite");
    WriteFile(Folder + "/demo.dvs", "Name=Demo\nName=Two");
    // An installed demo list may be read-only. The user's copy must not inherit that, or it could
    // not be saved later; hence the check for 0644 below.
    std::filesystem::permissions(Folder + "/demo.dvs", std::filesystem::perms(0444));
    const std::string own = Folder + "/config/tavr/TAVR.dvs";
    EXPECT_EQ(own, DeviceListFileName(Folder + "/bin", Folder + "/demo.dvs"));
    EXPECT_EQ("Name=Demo\nName=Two", ReadFile(own));
    EXPECT_EQ(std::filesystem::perms(0644), std::filesystem::status(own).permissions());
    // Changes the user's list so that a second copy of the demo list over it would show in the
    // next call.
    WriteDeviceList(own, {"Name=Mine"});
    EXPECT_EQ(own, DeviceListFileName(Folder + "/bin", Folder + "/demo.dvs"));
    EXPECT_EQ("Name=Mine", ReadFile(own));
    EXPECT_EQ("Name=Demo\nName=Two", ReadFile(Folder + "/demo.dvs"));
    EXPECT_TRUE(std::filesystem::is_empty(Folder + "/bin"));
}

// A program folder that does not exist stands for one that cannot be written (which root could).
TEST_F(DeviceListFile, AFolderThatCannotBeWrittenGetsAUserListToo) {
    TScopedEnv config("XDG_CONFIG_HOME", Folder + "/config");
    // The path is worked out even with an empty demo list name.
    EXPECT_EQ(Folder + "/config/tavr/TAVR.dvs", DeviceListFileName(Folder + "/gone", ""));
}

TEST_F(DeviceListFile, WithoutADemoListTheUserListStartsEmpty) {
    TScopedEnv config("XDG_CONFIG_HOME", Folder + "/config");
    // Neither the bin folder nor the demo list exists here, so the user's list is chosen and has
    // nothing to be filled from.
    const std::string own = DeviceListFileName(Folder + "/bin", Folder + "/no-demo.dvs");
    EXPECT_FALSE(ReadDeviceList(own).has_value());
    EXPECT_EQ(0u, std::filesystem::file_size(own));

    // A regular file stands where the configuration folder should be, so no folder can be made
    // under it and the call throws instead of returning a name that can't be used.
    WriteFile(Folder + "/file", "");
    TScopedEnv blocked("XDG_CONFIG_HOME", Folder + "/file");
    EXPECT_THROW(DeviceListFileName(Folder + "/bin", ""), EOSError);
}

TEST(DeviceSettings, NewDeviceIsNamedByCountPlusOne) {
    TDeviceEntries entries;
    // The first device already has the name the new one will get. The number is the count plus
    // one, 2 + 1 = 3, and is not checked against names in use.
    entries.Assign({"Name=Устройство 3", "Name=B"});
    entries.Add("Устройство %d");
    ASSERT_EQ(3, entries.Count());
    // Adding also selects the new entry; indexes start at 0.
    EXPECT_EQ(2, entries.Selected());
    EXPECT_EQ("Устройство 3", entries.Entry(2).Caption);
    EXPECT_EQ(NewDevice3, entries.Entry(2).Settings);
}

// The dialog's controls and its warning about missing keys take the device type alike.
TEST(DeviceSettings, TheLineTypeIgnoresCaseForTheControlsAndTheMissingKeys) {
    using Keys = std::vector<std::string>;
    // Only the keys of the line's own type are asked for, and a key with an empty value counts as
    // missing, as Address does in the second case. A line without ioType counts as TCP, as the
    // last case shows. The missing keys come in a fixed order.
    const struct {
        const char* Line;
        bool Serial;
        Keys Missing;
    } cases[] = {
        {"ioType=IOTSERIAL;SerialComNumber=2;Address=1", true, {}},
        {"ioType=iotserial;Address=", true, {"SerialComNumber", "Address"}},
        {"ioType=iotTCP;TCPIP=10.1.1.1;Address=9", false, {"TCPPort"}},
        {"Name=A", false, {"TCPIP", "TCPPort", "Address"}},
    };
    for (const auto& c : cases) {
        TConnectionParams params;
        // Defaults go in first because these lines lack some of the numbers, such as TCPPort, that
        // the read converts.
        ReadConnectionParams(WithShownDefaults(c.Line), params);
        EXPECT_EQ(c.Serial, params.Serial) << c.Line;
        EXPECT_EQ(c.Missing, MissingKeys(c.Line)) << c.Line;
    }
}

TEST(DeviceSettings, MissingKeysAreToldInOneSentenceAndShownAtTheirDefaults) {
    // No missing keys give an empty text, so there is nothing to warn about. One key takes the
    // singular wording and several take the plural.
    EXPECT_EQ("", MissingKeysWarning("A", {}));
    EXPECT_EQ("В настройках устройства \"Ручной\" нет ключа TCPPort: показано значение по "
              "умолчанию.",
              MissingKeysWarning("Ручной", {"TCPPort"}));
    EXPECT_EQ("В настройках устройства \"A\" нет ключей TCPIP, TCPPort, Address: показаны "
              "значения по умолчанию.",
              MissingKeysWarning("A", {"TCPIP", "TCPPort", "Address"}));
    // An empty key is filled where it stands and an absent one is appended at the end, while
    // Address=7 is kept. TCPIP is absent too but isn't added.
    EXPECT_EQ("ioType=iotTCP;TCPPort=10002;Address=7;SerialComNumber=1",
              WithShownDefaults("ioType=iotTCP;TCPPort=;Address=7"));
}

TEST(DeviceSettings, FirstEditAppendsProtocolKeysAndKeepsUnknownKeys) {
    TConnectionParams params;
    // CaptionsRead is not among the connection parameters. It must come through the edit unchanged
    // and in its place, with the protocol keys appended behind it.
    ReadConnectionParams(NewDevice3 + ";CaptionsRead=0", params);
    params.Serial = false;
    params.Name = "Щит";
    params.Port = 502;
    params.Protocol = dpASCII;
    // The parity index is written as it is, so 2 becomes SerialParity=2.
    params.ParityIndex = 2;
    EXPECT_EQ("ioType=iotTCP;Name=Щит;SerialComNumber=1;SerialBaudRate=57600;"
              "TCPIP=192.168.0.1;TCPPort=502;Address=1;SerialByteSize=8;SerialParity=2;"
              "SerialStopBits=0;CaptionsRead=0;FT12=FALSE;ASCII=TRUE",
              WriteConnectionParams(NewDevice3 + ";CaptionsRead=0", params));
}

TEST(DeviceSettings, EmptiedTextsRemoveTheirKeys) {
    TConnectionParams params;
    ReadConnectionParams(NewDevice3, params);
    // Texts set to empty take their whole key out of the line instead of leaving "Name=" behind;
    // the other keys keep their order.
    params.Name = "";
    params.IP = "";
    params.BaudRate = "";
    EXPECT_EQ("ioType=iotSerial;SerialComNumber=1;TCPPort=10002;Address=1;SerialByteSize=8;"
              "SerialParity=0;SerialStopBits=0;FT12=FALSE;ASCII=FALSE",
              WriteConnectionParams(NewDevice3, params));
}

TEST(DeviceSettings, ReadFillsTheControlsValues) {
    TConnectionParams p;
    ReadConnectionParams("ioType=IOTSERIAL;Name=A;SerialComNumber=7;SerialBaudRate=9600;"
                         "TCPIP=10.0.0.5;TCPPort=502;Address=300;FT12=true;ASCII=TRUE",
                         p);
    EXPECT_TRUE(p.Serial);
    EXPECT_EQ(7, p.ComNumber);
    EXPECT_EQ("9600", p.BaudRate);
    EXPECT_EQ("10.0.0.5", p.IP);
    EXPECT_EQ(502, p.Port);
    // The read does not limit the address: 300 comes through as written.
    EXPECT_EQ(300, p.Address);
    EXPECT_EQ(dpFT12, p.Protocol); // FT1.2 wins over ASCII
    // The index is the byte size less 7, so 8 bits give 1 and 7 bits give 0.
    EXPECT_EQ(1, p.ByteSizeIndex); // defaults: 8 bits, no parity, one stop bit
    EXPECT_EQ(0, p.ParityIndex);
    EXPECT_EQ(0, p.StopBitsIndex);

    // The same object is read into again, so values left from the first line would show: the
    // protocol has to go from FT1.2 to ASCII.
    ReadConnectionParams("ioType=iotTCP;ASCII=TRUE;SerialByteSize=7;SerialComNumber=1;TCPPort=1;"
                         "Address=1",
                         p);
    EXPECT_FALSE(p.Serial);
    EXPECT_EQ(dpASCII, p.Protocol);
    EXPECT_EQ(0, p.ByteSizeIndex);

    // The lowest integers as a byte size read as the default rather than overflowing.
    ReadConnectionParams("SerialByteSize=-2147483648;SerialComNumber=1;TCPPort=1;Address=1", p);
    // Subtracting 7 from the lowest integer would overflow, so the default, 8 bits, is taken. The
    // read before left 0 here, which shows that the 1 was really set.
    EXPECT_EQ(1, p.ByteSizeIndex);
    // The lowest value that can still be converted: -2147483641 - 7 is exactly INT_MIN.
    ReadConnectionParams("SerialByteSize=-2147483641;SerialComNumber=1;TCPPort=1;Address=1", p);
    EXPECT_EQ(INT_MIN, p.ByteSizeIndex);
}

// "Echo" is FALSE unless it says TRUE, also where it is missing, and a list that never had it
// gets it only once it is set; the device line of a serial device carries it.
TEST(DeviceSettings, EchoIsReadAsAFlagAndWrittenOnceSet) {
    TConnectionParams p;
    ReadConnectionParams(NewDevice3, p);
    EXPECT_FALSE(p.Echo);
    // Echo is off and the line never had the key, so none is added, unlike the two protocol keys,
    // which are written even when false.
    EXPECT_EQ(NewDevice3 + ";FT12=FALSE;ASCII=FALSE", WriteConnectionParams(NewDevice3, p));
    p.Echo = true;
    const std::string set = WriteConnectionParams(NewDevice3, p);
    EXPECT_EQ(NewDevice3 + ";FT12=FALSE;ASCII=FALSE;Echo=TRUE", set);
    TConnectionParams again;
    ReadConnectionParams(set, again);
    EXPECT_TRUE(again.Echo);
    // Once the key is in the line, switching it off writes FALSE and does not remove it.
    again.Echo = false;
    EXPECT_EQ(NewDevice3 + ";FT12=FALSE;ASCII=FALSE;Echo=FALSE", WriteConnectionParams(set, again));

    EXPECT_TRUE(
        ReadDeviceLineParams("ioType=iotSerial;SerialComNumber=2;Address=1;Echo=true").Echo);
    // Only the word TRUE in any case counts, so 1 reads as off.
    EXPECT_FALSE(ReadDeviceLineParams("ioType=iotSerial;SerialComNumber=2;Address=1;Echo=1").Echo);
    EXPECT_FALSE(ReadDeviceLineParams("ioType=iotSerial;SerialComNumber=2;Address=1").Echo);
}

TEST(DeviceSettings, BadIntegerStopsTheReadAtItsKey) {
    TConnectionParams p;
    // Preset to values the line would not give, so a read that went on past the bad port would be
    // seen to change them.
    p.Address = 42;
    p.Protocol = dpFT12;
    EXPECT_THROW_MSG(ReadConnectionParams("Name=N;SerialComNumber=2;TCPPort=x1;Address=5", p),
                     EConvertError, "\"x1\" не является правильным целым числом");
    // The fields are filled one after another and not undone on an error: name and COM number are
    // already new, address and protocol still old. A caller that catches the error holds such a
    // mix.
    EXPECT_EQ("N", p.Name);
    EXPECT_EQ(2, p.ComNumber);
    EXPECT_EQ(42, p.Address);
    EXPECT_EQ(dpFT12, p.Protocol);
}

TEST(DeviceEntries, SelectionDrivesTheEnablingRules) {
    // Removing needs a selection, moving up needs an entry above and moving down one below.
    // Confirming depends only on the list not being empty, so it is allowed with nothing selected.
    struct Case {
        const char* name;
        int count, selected;
        bool remove, up, down, ok;
    } cases[] = {
        {"empty list", 0, -1, false, false, false, false},
        {"nothing selected", 2, -1, false, false, false, true},
        {"first of three", 3, 0, true, false, true, true},
        {"middle of three", 3, 1, true, true, true, true},
        {"last of three", 3, 2, true, true, false, true},
        {"only one", 1, 0, true, false, false, true},
    };
    for (const Case& c : cases) {
        TDeviceEntries entries;
        // The parentheses matter: they make a vector of count equal lines.
        entries.Assign(std::vector<std::string>(c.count, "Name=A"));
        entries.Select(c.selected);
        EXPECT_EQ(c.remove, entries.CanRemove()) << c.name;
        EXPECT_EQ(c.up, entries.CanMoveUp()) << c.name;
        EXPECT_EQ(c.down, entries.CanMoveDown()) << c.name;
        EXPECT_EQ(c.ok, entries.CanConfirm()) << c.name;
    }
}

TEST(DeviceEntries, MovesCarryCaptionAndSettingsAndTheSelection) {
    TDeviceEntries entries;
    entries.Assign({"Name=A;Address=1", "", "Name=C"});
    EXPECT_EQ("", entries.Entry(1).Caption); // empty lines are devices too
    entries.Select(0);
    // Two steps take A from index 0 to 2, past the empty line and then past C. The selection moves
    // along, otherwise the second step would move another entry.
    entries.MoveDown();
    entries.MoveDown();
    EXPECT_EQ(2, entries.Selected());
    EXPECT_EQ((std::vector<std::string>{"", "Name=C", "Name=A;Address=1"}), entries.SettingsList());
    EXPECT_EQ("A", entries.Entry(2).Caption);
    entries.MoveUp();
    EXPECT_EQ((std::vector<std::string>{"", "Name=A;Address=1", "Name=C"}), entries.SettingsList());
    // Removes the selected entry, A at index 1 after the move up, and leaves nothing selected
    // instead of passing the selection to a neighbour.
    entries.Remove();
    EXPECT_FALSE(entries.HasSelection());
    EXPECT_EQ((std::vector<std::string>{"", "Name=C"}), entries.SettingsList());
    // An index past the end, 5 with two entries left, means no selection and is not an error.
    entries.Select(5);
    EXPECT_FALSE(entries.HasSelection());
}

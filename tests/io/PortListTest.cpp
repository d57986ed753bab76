#include "io/PortList.h"

#include "IOTestFolder.h"
#include "ScopedEnv.h"
#include "Shared/Units/SysUtils.h"
#include "TestHelpers.h"
#include "io/IOSerial.h"

#include <filesystem>
#include <fstream>

#include <pty.h>
#include <pwd.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The account's home folder, which stands in when HOME is unset.
std::string AccountHome() {
    const passwd* user = getpwuid(getuid());
    return user && user->pw_dir ? user->pw_dir : "/";
}

// A pseudo-terminal that lives as long as the test: the device behind a COM name.
struct TPty {
    TPty() {
        char name[256];
        if (openpty(&Master, &Slave, name, nullptr, nullptr) == 0)
            Path = name;
    }
    ~TPty() {
        ::close(Slave);
        ::close(Master);
    }
    int Master = -1, Slave = -1;
    std::string Path;
};

// A fake machine: its /dev, what its drivers report, and a port folder of COM names.
class PortListTest : public TTempFolderTest {
protected:
    PortListTest() {
        Folders.Ports = Folder + "/ports";
        Folders.Dev = Folder + "/dev";
        Folders.SysTty = Folder + "/sys";
        fs::create_directories(Folders.Ports);
        fs::create_directories(Folders.Dev + "/serial/by-id");
        for (const char* node : {"ttyS0", "ttyS1", "ttyS2", "ttyUSB1", "ttyUSB10", "ttyUSB2",
                                 "ttyACM0", "ttyUSBx", "tty0", "console"})
            Touch(Dev(node));
        Driver("ttyS0", "4"); // a 16550A
        Driver("ttyS1", "0"); // no port behind it
        Driver("ttyS2", "4");
    }
    std::string Dev(const std::string& name) const { return Folders.Dev + "/" + name; }
    static void Touch(const std::string& path) { std::ofstream(path) << ""; }
    void Driver(const std::string& name, const char* type) const {
        fs::create_directories(Folders.SysTty + "/" + name);
        std::ofstream(Folders.SysTty + "/" + name + "/type") << type << "\n";
    }
    void Link(const std::string& target, const std::string& link) const {
        fs::create_symlink(target, link);
    }
    std::vector<std::string> Captions() const {
        std::vector<std::string> shown;
        for (const TPortName& p : ListPorts(Folders))
            shown.push_back(PortCaption(p) + " #" + std::to_string(p.ComNumber));
        return shown;
    }

    TPortFolders Folders;
};

TEST_F(PortListTest, ListsComNamesThenRealSerialDevicesThenStableNames) {
    TPty a, b;
    Link(a.Path, Folders.Ports + "/COM3");
    Link(b.Path, Folders.Ports + "/COM12");
    Link(Folder + "/gone", Folders.Ports + "/COM4"); // points nowhere: not listed
    Link(Dev("ttyUSB2"), Folders.Ports + "/COM2");
    Touch(Folders.Ports + "/notes.txt");
    Link("../../ttyUSB1", Folders.Dev + "/serial/by-id/usb-Maker_Adapter_A1-if00-port0");
    Link("../../ttyUSB9", Folders.Dev + "/serial/by-id/usb-Unplugged-if00-port0");

    EXPECT_EQ((std::vector<std::string>{
                  "COM2 (" + Dev("ttyUSB2") + ") #2",
                  "COM3 (" + a.Path + ") #3",
                  "COM12 (" + b.Path + ") #12",
                  Dev("ttyS0") + " #1",
                  Dev("ttyS2") + " #0", // COM3 is the link
                  Dev("ttyUSB1") + " #0",
                  Dev("ttyUSB2") + " #2",
                  Dev("ttyUSB10") + " #0",
                  Dev("ttyACM0") + " #0",
                  Folders.Dev + "/serial/by-id/usb-Maker_Adapter_A1-if00-port0 (" + Dev("ttyUSB1") +
                      ") #0",
              }),
              Captions());
}

TEST_F(PortListTest, AMissingFolderListsNothingFromIt) {
    TPortFolders none{Folder + "/no-ports", Folder + "/no-dev", Folder + "/no-sys"};
    EXPECT_TRUE(ListPorts(none).empty());
}

// A device without a COM name gets the first free one, by a link that the serial device then
// opens; one that has a name keeps it.
TEST_F(PortListTest, MappingADeviceGivesItTheFirstFreeComName) {
    TPty line;
    Link(Dev("ttyUSB2"), Folders.Ports + "/COM2");
    fs::remove(Dev("ttyUSB1"));
    Link(line.Path, Dev("ttyUSB1"));
    // COM1 is ttyS0 (a real port), COM2 the link, COM3 ttyS2: the first free one is 4.
    EXPECT_EQ(4, MapPortToComNumber(Folders, Dev("ttyUSB1")));
    EXPECT_EQ(Dev("ttyUSB1"), fs::read_symlink(Folders.Ports + "/COM4").string());
    EXPECT_EQ(4, MapPortToComNumber(Folders, Dev("ttyUSB1")));
    EXPECT_EQ(2, MapPortToComNumber(Folders, Dev("ttyUSB2")));
    EXPECT_EQ(1, MapPortToComNumber(Folders, Dev("ttyS0")));

    setenv("TAVR_PORT_DIR", Folders.Ports.c_str(), 1);
    EXPECT_EQ(Folders.Ports + "/COM4", SerialDevicePath("COM4"));
    TIOSerial port;
    port.SetPortName("COM4");
    port.Open();
    EXPECT_TRUE(port.Connected());
    unsetenv("TAVR_PORT_DIR");
}

// A COM name chosen in a dialog is planned first and made when the dialog is confirmed: the plan
// makes nothing, skips the numbers planned already, and the link is made for the planned number.
TEST_F(PortListTest, PlanningANameMakesNoLinkUntilItIsMade) {
    // COM1 is ttyS0, COM3 ttyS2; 2 is free but planned for another port.
    EXPECT_EQ(4, PlanComNumber(Folders, Dev("ttyUSB1"), {2}));
    EXPECT_EQ(2, PlanComNumber(Folders, Dev("ttyUSB1"), {}));
    EXPECT_EQ(1, PlanComNumber(Folders, Dev("ttyS0"), {1}));
    EXPECT_TRUE(fs::is_empty(Folders.Ports));

    MakeComLink(Folders, 4, Dev("ttyUSB1"));
    EXPECT_EQ(Dev("ttyUSB1"), fs::read_symlink(Folders.Ports + "/COM4").string());
    MakeComLink(Folders, 4, Dev("ttyUSB1")); // already there
    EXPECT_EQ(4, PlanComNumber(Folders, Dev("ttyUSB1"), {}));
    // Taken by another device meanwhile: said, and the link stays.
    EXPECT_THROW_MSG(MakeComLink(Folders, 4, Dev("ttyUSB2")), Exception,
                     "Имя COM4 уже занято: " + Folders.Ports + "/COM4 указывает на " +
                         Dev("ttyUSB1") + ", а не на " + Dev("ttyUSB2") + ".");
    EXPECT_EQ(Dev("ttyUSB1"), fs::read_symlink(Folders.Ports + "/COM4").string());
}

TEST_F(PortListTest, MappingRaisesWhenThePortFolderCannotBeMade) {
    Touch(Folder + "/file");
    Folders.Ports = Folder + "/file/ports";
    EXPECT_THROW(MapPortToComNumber(Folders, Dev("ttyUSB1")), EOSError);
}

// Where the COM names live: the listing, the mapping and the serial device agree, also with an
// empty TAVR_PORT_DIR or no HOME.
TEST_F(PortListTest, ThePortFolderIsOneForListingMappingAndOpening) {
    const std::string home = Folder + "/home";
    struct {
        const char* PortDir;
        const char* Home;
        const char* ConfigHome;
        std::string Expected;
    } cases[] = {
        {"/srv/ports", home.c_str(), nullptr, "/srv/ports"},
        {"", home.c_str(), nullptr, home + "/.config/tavr/ports"},
        {nullptr, home.c_str(), nullptr, home + "/.config/tavr/ports"},
        {nullptr, home.c_str(), "/xdg", "/xdg/tavr/ports"},
        {nullptr, nullptr, nullptr, AccountHome() + "/.config/tavr/ports"},
    };
    for (const auto& c : cases) {
        TScopedEnv portDir("TAVR_PORT_DIR", c.PortDir);
        TScopedEnv homeDir("HOME", c.Home);
        TScopedEnv configHome("XDG_CONFIG_HOME", c.ConfigHome);
        EXPECT_EQ(c.Expected, PortFolder()) << (c.PortDir ? c.PortDir : "unset");
        EXPECT_EQ(c.Expected, SystemPortFolders().Ports);
    }

    TScopedEnv portDir("TAVR_PORT_DIR", "");
    TScopedEnv homeDir("HOME", home);
    TScopedEnv configHome("XDG_CONFIG_HOME", nullptr);
    TPty line;
    TPortFolders system = SystemPortFolders();
    system.Dev = Folder + "/no-dev";
    system.SysTty = Folder + "/no-sys";
    EXPECT_EQ(1, MapPortToComNumber(system, line.Path));
    EXPECT_EQ(home + "/.config/tavr/ports/COM1", SerialDevicePath("com1"));
    EXPECT_EQ(line.Path, fs::read_symlink(SerialDevicePath("COM1")).string());
}

TEST(PortNames, ComNamesFrom1To255InAnyCase) {
    struct {
        const char* Name;
        int Number;
    } cases[] = {
        {"COM1", 1},   {"com3", 3},       {"Com255", 255}, {"COM03", 3},     {"COM0", 0},
        {"COM256", 0}, {"COM", 0},        {"COM1x", 0},    {"COM-1", 0},     {"XCOM1", 0},
        {"COM+1", 0},  {"COM0000001", 0}, {"ttyS0", 0},    {"/dev/COM1", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.Number, ComNumber(c.Name)) << c.Name;
    EXPECT_EQ("/p/COM7", ComLinkPath("/p", 7));
    EXPECT_EQ("/dev/ttyS6", ComDevicePath("/dev", 7));
    // Names outside the COM range are names of their own, looked up under /dev.
    EXPECT_EQ("/dev/COM256", SerialDevicePath("COM256"));
    EXPECT_EQ("/dev/ttyS254", SerialDevicePath("COM255"));
}

// Entries that opening a COM name never finds are not listed as COM names.
TEST_F(PortListTest, OnlyTheComNamesThatOpenAreListed) {
    TPty a;
    for (const char* name : {"COM03", "com4", "COM256", "COM0", "COM5"})
        Link(a.Path, Folders.Ports + "/" + name);
    Folders.Dev = Folder + "/no-dev";
    EXPECT_EQ((std::vector<std::string>{"COM5 (" + a.Path + ") #5"}), Captions());
}

TEST_F(PortListTest, MappingWithEveryNumberTakenSaysSo) {
    TPty a;
    for (int n = 1; n <= 255; ++n)
        Link(a.Path, Folders.Ports + "/COM" + std::to_string(n));
    EXPECT_THROW_MSG(MapPortToComNumber(Folders, Dev("ttyUSB1")), Exception,
                     "Нет свободного номера COM-порта для устройства " + Dev("ttyUSB1") +
                         ": номера от COM1 до COM255 заняты.");
}

} // namespace

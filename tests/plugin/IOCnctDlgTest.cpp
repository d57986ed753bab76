/*
 * Drives the connection settings dialog through its widgets and checks the device strings that
 * result. A device is a string of key=value pairs; Open loads a list of them and shows the dialog,
 * then a test finds controls by object name, clicks or types, and compares the strings and list
 * captions. Two rules recur: showing a device leaves its string alone, and an edit writes back
 * what the controls show. A step that answers a modal window is registered through WhenModal
 * before the action that opens it, because that action does not return until the window closes.
 * The port picker test stands outside the fixture and works on a temporary folder tree instead of
 * the machine's ports.
 */
#include "plugin/IOCnctDlg.h"
#include "Shared/Units/StrRoutines.h"
#include "configurator/WindowTestHelpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <fstream>

#include <pty.h>
#include <unistd.h>

// Registered before main, so the environment is set up ahead of the first test and therefore
// before a fixture constructs its dialog. GoogleTest owns the object and deletes it.
static auto* const Environment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

namespace {

// Carries both serial and TCP keys, so a change of type has values to show on either side. Parity
// and stop bits are stored as list positions, not as quantities: SerialStopBits=1 shows as 1,5.
// FT12 and ASCII are absent on purpose of the tests below, which expect an edit to append them.
const char* const SerialDevice =
    "ioType=iotSerial;Name=Насос;SerialComNumber=3;SerialBaudRate=9600;"
    "TCPIP=10.0.0.5;TCPPort=502;Address=7;SerialByteSize=7;"
    "SerialParity=2;SerialStopBits=1;CaptionsRead=0";
// Lacks the speed, byte size, parity and stop bits. After an edit the last three appear with their
// defaults, while the speed, which has no default, stays out of the string.
const char* const TCPDevice = "ioType=iotTCP;Name=Щит;TCPIP=10.0.0.9;TCPPort=10002;Address=1;"
                              "SerialComNumber=1;ASCII=TRUE";

class IOCnctDlgTest : public ::testing::Test {
protected:
    // With the default of -1 nothing is selected beforehand, and showing the dialog picks the
    // first row. NewNameFormat must be set before a test clicks AddButton. A failed ASSERT here
    // leaves only this helper, not the test that called it.
    void Open(const std::vector<std::string>& lines, int selected = -1) {
        Dialog.Entries().Assign(lines);
        Dialog.Entries().Select(selected);
        Dialog.NewNameFormat = "Устройство %d";
        Dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Dialog));
    }
    // Matches by object name and by type, base classes included. That is why Click can ask for
    // QAbstractButton and serve push buttons, radio buttons and check boxes alike, and Enabled can
    // ask for QWidget.
    template <class T> T* Child(const char* name) {
        T* child = Dialog.findChild<T*>(name);
        EXPECT_NE(nullptr, child) << name;
        return child;
    }
    void Click(const char* button) { Child<QAbstractButton>(button)->click(); }
    bool Enabled(const char* name) { return Child<QWidget>(name)->isEnabled(); }
    std::string Settings(int index) { return Dialog.Entries().Entry(index).Settings; }
    // Reads the list widget rather than the entry, so a caption that was not refreshed after an
    // edit is noticed.
    QString Caption(int index) { return Child<QListWidget>("DeviceListBox")->item(index)->text(); }

    // GoogleTest builds a new fixture for each test, so no selection or edit carries over.
    TIOConnectionDialog Dialog;
};

} // namespace

TEST_F(IOCnctDlgTest, ShowingSelectsTheFirstDeviceAndFillsTheControls) {
    Open({SerialDevice, TCPDevice});
    EXPECT_EQ("Настройки", Dialog.windowTitle());
    EXPECT_EQ(0, Child<QListWidget>("DeviceListBox")->currentRow());
    EXPECT_EQ("Насос", Caption(0));
    EXPECT_EQ("Щит", Caption(1));
    EXPECT_TRUE(Child<QRadioButton>("SerialRadioButton")->isChecked());
    EXPECT_EQ("Насос", Child<QLineEdit>("NameEdit")->text());
    EXPECT_EQ(7, Child<QSpinBox>("AddressRxSpinEdit")->value());
    EXPECT_EQ(3, Child<QSpinBox>("SerialComNumberSpinEdit")->value());
    EXPECT_EQ("9600", Child<QComboBox>("SerialBaudRateComboBox")->currentText());
    EXPECT_EQ("7", Child<QComboBox>("SerialByteSizeComboBox")->currentText());
    // Parity 2 is the third item of its list, counted from zero.
    EXPECT_EQ("Чет", Child<QComboBox>("SerialParityComboBox")->currentText());
    EXPECT_EQ("1,5", Child<QComboBox>("SerialStopBitsComboBox")->currentText());
    EXPECT_EQ("10.0.0.5", Child<QLineEdit>("IPEdit")->text());
    EXPECT_EQ(502, Child<QSpinBox>("PortRxSpinEdit")->value());
    // The string names no protocol, and RTU is what the dialog shows then.
    EXPECT_TRUE(Child<QRadioButton>("RTURadioButton")->isChecked());
    EXPECT_TRUE(Enabled("SerialComNumberSpinEdit"));
    // The TCP fields are filled from the string even though a serial device leaves them disabled,
    // so a later switch to TCP finds them ready.
    EXPECT_FALSE(Enabled("IPEdit"));
    EXPECT_FALSE(Enabled("PortRxSpinEdit"));
    // Showing changes no string.
    EXPECT_EQ(SerialDevice, Settings(0));

    Child<QListWidget>("DeviceListBox")->setCurrentRow(1);
    EXPECT_TRUE(Child<QRadioButton>("TCPRadioButton")->isChecked());
    EXPECT_TRUE(Child<QRadioButton>("ASCIIRadioButton")->isChecked());
    EXPECT_EQ("10.0.0.9", Child<QLineEdit>("IPEdit")->text());
    EXPECT_TRUE(Enabled("IPEdit"));
    EXPECT_FALSE(Enabled("SerialBaudRateComboBox"));
    EXPECT_EQ(TCPDevice, Settings(1));
}

TEST_F(IOCnctDlgTest, EditsRebuildTheSettingsStringInKeyOrder) {
    Open({SerialDevice, TCPDevice});
    // With the whole text selected, insert replaces the old name instead of adding to it.
    Child<QLineEdit>("NameEdit")->selectAll();
    Child<QLineEdit>("NameEdit")->insert("Котёл");
    Child<QComboBox>("SerialParityComboBox")->setCurrentIndex(4);
    Click("TCPRadioButton");
    Click("FTRadioButton");
    // Keys already in the string keep their places and take new values; missing ones go to the
    // end. So ioType stays first, CaptionsRead is carried along unchanged, and FT12 and ASCII
    // follow it. SerialParity=4 is the index chosen above.
    EXPECT_EQ("ioType=iotTCP;Name=Котёл;SerialComNumber=3;SerialBaudRate=9600;TCPIP=10.0.0.5;"
              "TCPPort=502;Address=7;SerialByteSize=7;SerialParity=4;SerialStopBits=1;"
              "CaptionsRead=0;FT12=TRUE;ASCII=FALSE",
              Settings(0));
    EXPECT_EQ("Котёл", Caption(0));
    EXPECT_TRUE(Enabled("IPEdit"));
    EXPECT_FALSE(Enabled("SerialComNumberSpinEdit"));
    EXPECT_EQ(TCPDevice, Settings(1));
}

// The line's echo is a serial setting: shown from "Echo", written by the check box, off with
// the rest of the serial panel for a TCP device.
TEST_F(IOCnctDlgTest, TheEchoCheckBoxShowsAndSetsTheEchoKey) {
    // The three entries cover a serial device without the key, a TCP device, and a serial device
    // with the echo on.
    Open({SerialDevice, TCPDevice, std::string(SerialDevice) + ";Echo=TRUE"});
    auto* echo = Child<QCheckBox>("SerialEchoCheckBox");
    EXPECT_EQ("Эхо передачи (полудуплексный RS-485)", echo->text());
    EXPECT_EQ(echo->text(), echo->accessibleName());
    EXPECT_FALSE(echo->isChecked());
    EXPECT_TRUE(echo->isEnabled());
    Click("SerialEchoCheckBox");
    // Echo was missing, so it is appended, after the two protocol keys that the same edit adds.
    EXPECT_EQ(std::string(SerialDevice) + ";FT12=FALSE;ASCII=FALSE;Echo=TRUE", Settings(0));

    Child<QListWidget>("DeviceListBox")->setCurrentRow(1);
    // This row has no Echo key. The box has to be cleared for it and not keep the tick made on row
    // 0.
    EXPECT_FALSE(echo->isChecked());
    EXPECT_FALSE(echo->isEnabled());
    Child<QListWidget>("DeviceListBox")->setCurrentRow(2);
    EXPECT_TRUE(echo->isChecked());
    Click("SerialEchoCheckBox");
    // Here Echo was already present, so it changes in place and the protocol keys come after it,
    // the reverse of the order above.
    EXPECT_EQ(std::string(SerialDevice) + ";Echo=FALSE;FT12=FALSE;ASCII=FALSE", Settings(2));
}

// An empty name is written as no Name key at all, not as an empty one. The same edit adds the
// missing defaults, and ASCII=TRUE, being present, keeps its place and value.
TEST_F(IOCnctDlgTest, ClearingTheNameRemovesItsKeyAndLeavesAnEmptyCaption) {
    Open({TCPDevice});
    Child<QLineEdit>("NameEdit")->clear();
    EXPECT_EQ("ioType=iotTCP;TCPIP=10.0.0.9;TCPPort=10002;Address=1;SerialComNumber=1;"
              "ASCII=TRUE;SerialByteSize=8;SerialParity=0;SerialStopBits=0;FT12=FALSE",
              Settings(0));
    EXPECT_EQ("", Caption(0));
}

TEST_F(IOCnctDlgTest, TypingInTheSpinEditsReachesTheString) {
    Open({TCPDevice});
    auto* port = Child<QSpinBox>("PortRxSpinEdit");
    // Selecting first makes the typed digits replace the old port; otherwise they would be mixed
    // into it.
    port->selectAll();
    QTest::keyClicks(port, "502");
    EXPECT_EQ("502", port->text());
    EXPECT_EQ("502", GetParamValue(Settings(0), "TCPPort"));
    auto* address = Child<QSpinBox>("AddressRxSpinEdit");
    address->selectAll();
    QTest::keyClicks(address, "300");
    // The address field here goes beyond 255, the upper limit of the device search's address list.
    EXPECT_EQ("300", GetParamValue(Settings(0), "Address"));
}

// Each key press rebuilds the settings string. If that refilled the field being typed in, the
// cursor could jump: with the cursor after the first letter of "Щит", A gives "ЩAит", and a jump
// to the end would then give "ЩAитB" instead of "ЩABит".
TEST_F(IOCnctDlgTest, TypingInATextFieldIsNotDisturbed) {
    Open({TCPDevice});
    struct Case {
        const char* edit;
        const char* key;
        int at;
        const char* expected;
    } cases[] = {
        {"NameEdit", "Name", 1, "ЩABит"},
        {"IPEdit", "TCPIP", 0, "AB10.0.0.9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edit);
        auto* edit = Child<QLineEdit>(c.edit);
        edit->setCursorPosition(c.at);
        QTest::keyClicks(edit, "AB");
        EXPECT_EQ(c.expected, edit->text());
        EXPECT_EQ(c.expected, GetParamValue(Settings(0), c.key));
    }
    auto* name = Child<QLineEdit>("NameEdit");
    // Clearing removes the key, so the typing that follows also checks that the key comes back.
    name->clear();
    QTest::keyClicks(name, "Boiler 2");
    EXPECT_EQ("Boiler 2", name->text());
    EXPECT_EQ("Boiler 2", GetParamValue(Settings(0), "Name"));
}

// The port edit rewrites the string from the controls, so a field that cut its text short would
// damage keys the user did not touch. The name and the host are 21 characters each.
TEST_F(IOCnctDlgTest, LongerTextsFromTheFileSurviveAnEditOfAnotherField) {
    const std::string name = "Подстанция Северная 2";
    const std::string host = "plc-north.example.net";
    Open({"ioType=iotTCP;Name=" + name + ";SerialComNumber=1;TCPIP=" + host +
          ";TCPPort=502;Address=1"});
    EXPECT_EQ(QString::fromStdString(name), Child<QLineEdit>("NameEdit")->text());
    Child<QSpinBox>("PortRxSpinEdit")->setValue(503);
    EXPECT_EQ(name, GetParamValue(Settings(0), "Name"));
    EXPECT_EQ(host, GetParamValue(Settings(0), "TCPIP"));
    EXPECT_EQ(QString::fromStdString(name), Caption(0));
}

TEST_F(IOCnctDlgTest, AddRemoveAndReorderFollowTheEnablingRules) {
    Open({SerialDevice, TCPDevice});
    EXPECT_FALSE(Enabled("UpButton"));
    EXPECT_TRUE(Enabled("DownButton"));
    Click("AddButton");
    ASSERT_EQ(3, Dialog.Entries().Count());
    // The number put into the name format is the count after adding: two devices were there, so
    // the new one is 3. It is added at the end and becomes the selected row.
    EXPECT_EQ("Устройство 3", Caption(2));
    EXPECT_EQ("ioType=iotSerial;Name=Устройство 3;SerialComNumber=1;SerialBaudRate=57600;"
              "TCPIP=192.168.0.1;TCPPort=10002;Address=1;SerialByteSize=8;SerialParity=0;"
              "SerialStopBits=0",
              Settings(2));
    EXPECT_EQ("Устройство 3", Child<QLineEdit>("NameEdit")->text());
    // The new row is the last, so it can only go up; the buttons follow the position of the
    // selection.
    EXPECT_FALSE(Enabled("DownButton"));
    EXPECT_TRUE(Enabled("UpButton"));

    // Two steps take the new device from row 2 to row 0, and the selection moves along with it.
    Click("UpButton");
    Click("UpButton");
    EXPECT_EQ((std::vector<QString>{"Устройство 3", "Насос", "Щит"}),
              (std::vector<QString>{Caption(0), Caption(1), Caption(2)}));
    EXPECT_EQ(0, Child<QListWidget>("DeviceListBox")->currentRow());
    EXPECT_FALSE(Enabled("UpButton"));
    // One step down puts it in row 1, behind the first serial device, whose string must have moved
    // whole.
    Click("DownButton");
    EXPECT_EQ("Насос", Caption(0));
    EXPECT_EQ(SerialDevice, Settings(0));

    // Removing leaves nothing selected, so the controls that act on a device are disabled. OK
    // stays enabled, as two devices remain.
    Click("RemoveButton");
    EXPECT_FALSE(Dialog.Entries().HasSelection());
    EXPECT_FALSE(Enabled("RemoveButton"));
    EXPECT_FALSE(Enabled("NameEdit"));
    EXPECT_FALSE(Enabled("RTURadioButton"));
    EXPECT_TRUE(Enabled("OkButton"));
    // Each removal drops the selection, so the row is set again before the next click. Going from
    // 1 to 0 keeps the second index valid in the shortened list.
    for (int row : {1, 0}) {
        Child<QListWidget>("DeviceListBox")->setCurrentRow(row);
        Click("RemoveButton");
    }
    EXPECT_EQ(0, Dialog.Entries().Count());
    EXPECT_FALSE(Enabled("OkButton"));
}

TEST_F(IOCnctDlgTest, BadIntegerInADeviceStringIsReportedAndStopsTheFill) {
    QString text;
    // The bad value is met while Open shows the dialog, so the answer has to be registered before
    // that call.
    WhenModal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(nullptr, box);
        text = box->text();
        box->accept();
    });
    Open({"ioType=iotTCP;Name=A;SerialComNumber=2;TCPIP=1.2.3.4;TCPPort=x;Address=9"});
    EXPECT_EQ("\"x\" не является правильным целым числом", text);
    // The fill goes key by key and stops at TCPPort. The host, read earlier, is already shown; the
    // address, read later, keeps the field's 1 instead of the 9 in the string.
    EXPECT_EQ("1.2.3.4", Child<QLineEdit>("IPEdit")->text());
    EXPECT_EQ(1, Child<QSpinBox>("AddressRxSpinEdit")->value()); // after the bad key: unchanged
}

TEST_F(IOCnctDlgTest, OkAndCancelCloseTheDialog) {
    // An empty list would disable OK, so one device is needed for the click to work.
    Dialog.Entries().Assign({TCPDevice});
    // exec blocks until the dialog closes, so the click is registered first and runs inside exec's
    // event loop. The dialog is itself the modal window here, which is why the argument is not
    // used.
    WhenModal([&](QWidget*) { QTest::mouseClick(Child<QPushButton>("OkButton"), Qt::LeftButton); });
    EXPECT_EQ(QDialog::Accepted, Dialog.exec());
    WhenModal(
        [&](QWidget*) { QTest::mouseClick(Child<QPushButton>("CancelButton"), Qt::LeftButton); });
    EXPECT_EQ(QDialog::Rejected, Dialog.exec());
}

TEST_F(IOCnctDlgTest, AHandWrittenLineShowsItsOwnValuesAndSaysOnceWhatItLacks) {
    const std::string handWritten = "ioType=iotTCP;Name=Ручной;TCPIP=10.1.1.1;Address=9";
    // Collects each message instead of keeping the last, so a repeated one changes the count.
    std::vector<QString> told;
    auto answer = [&told](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(nullptr, box);
        told.push_back(box->text());
        box->accept();
    };
    Open({SerialDevice, TCPDevice, handWritten});
    // From a serial device on COM3 with Modbus RTU, through a TCP device with ASCII.
    Child<QListWidget>("DeviceListBox")->setCurrentRow(1);
    // Registered only now, as moving to the complete TCP device is not expected to open a box.
    WhenModal(answer);
    Child<QListWidget>("DeviceListBox")->setCurrentRow(2);
    // The string lacks the serial keys too, but only the missing key that a TCP device uses is
    // reported.
    EXPECT_EQ((std::vector<QString>{"В настройках устройства \"Ручной\" нет ключа TCPPort: "
                                    "показано значение по умолчанию."}),
              told);
    EXPECT_TRUE(Child<QRadioButton>("TCPRadioButton")->isChecked());
    EXPECT_EQ("10.1.1.1", Child<QLineEdit>("IPEdit")->text());
    EXPECT_EQ(10002, Child<QSpinBox>("PortRxSpinEdit")->value());
    EXPECT_EQ(9, Child<QSpinBox>("AddressRxSpinEdit")->value());
    // Row 0 showed COM3 and row 1 showed COM1, so the expected 1 is also this device's default.
    // The speed has no default and is shown empty.
    EXPECT_EQ(1, Child<QSpinBox>("SerialComNumberSpinEdit")->value());
    EXPECT_EQ("", Child<QComboBox>("SerialBaudRateComboBox")->currentText());
    EXPECT_TRUE(Child<QRadioButton>("RTURadioButton")->isChecked()); // not the ASCII before
    EXPECT_EQ(handWritten, Settings(2));                             // showing saves nothing

    // Told once: back and forth says nothing more.
    Child<QListWidget>("DeviceListBox")->setCurrentRow(0);
    Child<QListWidget>("DeviceListBox")->setCurrentRow(2);
    EXPECT_EQ(1u, told.size());
    // An edit writes what is shown, the defaults included, and none of the other devices.
    Child<QLineEdit>("NameEdit")->setText("Ручной 2");
    // The existing four keys keep their order and the defaults follow. No SerialBaudRate appears,
    // because its field is empty.
    EXPECT_EQ("ioType=iotTCP;Name=Ручной 2;TCPIP=10.1.1.1;Address=9;SerialComNumber=1;"
              "TCPPort=10002;SerialByteSize=8;SerialParity=0;SerialStopBits=0;FT12=FALSE;"
              "ASCII=FALSE",
              Settings(2));
    EXPECT_EQ(QStringList(), UnnamedControls(Dialog));
}

// The port picker on a fake machine: a COM name that points to a pseudo-terminal and an
// adapter without one. Choosing the adapter gives it the first free COM name, whose link is made
// on OK only; a number typed in the COM field is kept as typed.
TEST(IOCnctDlgPortPicker, ListsThePortsThatExistAndChoosingOneSetsTheComNumber) {
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString();
    // Points the dialog at the temporary tree. The sys folder is not created, so the list has to
    // be built without it.
    TPortFolders folders{root + "/ports", root + "/dev", root + "/sys"};
    std::filesystem::create_directories(folders.Ports);
    std::filesystem::create_directories(folders.Dev);
    int master = -1, slave = -1;
    char pty[256];
    // A real pseudo-terminal gives the COM5 link an existing device to point at. Both ends stay
    // open to the end of the test, since the slave's path goes away once the master is closed.
    ASSERT_EQ(0, openpty(&master, &slave, pty, nullptr, nullptr));
    std::filesystem::create_symlink(pty, folders.Ports + "/COM5");
    // An ordinary empty file takes the adapter's place; it has no COM link yet.
    std::ofstream(folders.Dev + "/ttyUSB0") << "";
    const std::string adapter = folders.Dev + "/ttyUSB0";

    TIOConnectionDialog dialog;
    dialog.PortFolders = folders;
    dialog.Entries().Assign({SerialDevice});
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* picker = dialog.findChild<QComboBox*>("SerialPortComboBox");
    auto* number = dialog.findChild<QSpinBox*>("SerialComNumberSpinEdit");
    ASSERT_TRUE(picker && number);
    EXPECT_EQ("Порт", picker->accessibleName());
    // The ports found come first, then COM1 to COM255 in order, so COMn of that part sits at index
    // n + 1: COM1 at 2 and COM255 at 256.
    ASSERT_EQ(2 + 255, picker->count());
    EXPECT_EQ(QString("COM5 (%1)").arg(pty), picker->itemText(0));
    EXPECT_EQ(QString::fromStdString(adapter), picker->itemText(1));
    EXPECT_EQ("COM1", picker->itemText(2));
    EXPECT_EQ("COM255", picker->itemText(256));
    EXPECT_EQ("COM3", picker->currentText()); // the stored number

    picker->setFocus();
    // A key press takes the path of a user's choice; setCurrentIndex would not send the combo
    // box's activated signal.
    QTest::keyClick(picker, Qt::Key_Home); // COM5
    EXPECT_EQ(5, number->value());
    EXPECT_EQ("5", GetParamValue(dialog.Entries().Entry(0).Settings, "SerialComNumber"));
    // COM5 is the only link in the folder, so the lowest free number is 1. The string takes it at
    // once, the folder does not change until OK.
    QTest::keyClick(picker, Qt::Key_Down); // the adapter: to be COM1
    EXPECT_FALSE(std::filesystem::is_symlink(folders.Ports + "/COM1"));
    EXPECT_EQ(1, number->value());
    EXPECT_EQ("1", GetParamValue(dialog.Entries().Entry(0).Settings, "SerialComNumber"));
    EXPECT_EQ(QString::fromStdString("COM1 (" + adapter + ")"), picker->currentText());
    // The adapter's row is renamed in place; the picker does not jump to the plain COM1 row at
    // index 2.
    EXPECT_EQ(1, picker->currentIndex());

    number->selectAll();
    // The two controls follow each other both ways: the typed number moves the picker to COM200,
    // although no such port exists.
    QTest::keyClicks(number, "200");
    EXPECT_EQ("200", GetParamValue(dialog.Entries().Entry(0).Settings, "SerialComNumber"));
    EXPECT_EQ("COM200", picker->currentText());
    // A COM name no device uses any longer is not made.
    dialog.findChild<QPushButton*>("OkButton")->click();
    EXPECT_EQ(QDialog::Accepted, dialog.result());
    EXPECT_FALSE(std::filesystem::is_symlink(folders.Ports + "/COM1"));

    // Cancel leaves the port folder as it was; OK makes the link of the port chosen.
    for (bool confirm : {false, true}) {
        TIOConnectionDialog again;
        again.PortFolders = folders;
        again.Entries().Assign({SerialDevice});
        again.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
        auto* ports = again.findChild<QComboBox*>("SerialPortComboBox");
        ports->setFocus();
        QTest::keyClick(ports, Qt::Key_Home);
        QTest::keyClick(ports, Qt::Key_Down); // the adapter
        EXPECT_EQ("1", GetParamValue(again.Entries().Entry(0).Settings, "SerialComNumber"));
        again.findChild<QPushButton*>(confirm ? "OkButton" : "CancelButton")->click();
        EXPECT_EQ(confirm, std::filesystem::is_symlink(folders.Ports + "/COM1")) << confirm;
    }
    EXPECT_EQ(adapter, std::filesystem::read_symlink(folders.Ports + "/COM1").string());
    ::close(slave);
    ::close(master);
}

// Modbus TCP is a protocol of TCP devices: choosing it puts 502 in place of the default port
// only, and a serial device neither offers it nor keeps it.
TEST_F(IOCnctDlgTest, ModbusTCPIsOfferedForATCPDeviceAndTakesItsPort) {
    Open({TCPDevice, SerialDevice});
    EXPECT_TRUE(Enabled("ModbusTCPRadioButton"));
    Click("ModbusTCPRadioButton");
    // The device had 10002, the default port, so it is replaced.
    EXPECT_EQ(502, Child<QSpinBox>("PortRxSpinEdit")->value());
    EXPECT_EQ("ioType=iotTCP;Name=Щит;TCPIP=10.0.0.9;TCPPort=502;Address=1;SerialComNumber=1;"
              "ASCII=FALSE;SerialByteSize=8;SerialParity=0;SerialStopBits=0;FT12=FALSE;"
              "ModbusTCP=TRUE",
              Settings(0));
    // 1502 differs from the default, so leaving the protocol and choosing it again must not bring
    // back 502.
    Child<QSpinBox>("PortRxSpinEdit")->setValue(1502);
    Click("RTURadioButton");
    Click("ModbusTCPRadioButton");
    EXPECT_EQ("1502", GetParamValue(Settings(0), "TCPPort")); // a port the user typed stays
    Click("SerialRadioButton");
    // Switching the type to serial takes the protocol away, so the choice falls back to RTU, and
    // the key is kept as FALSE instead of being removed.
    EXPECT_FALSE(Enabled("ModbusTCPRadioButton"));
    EXPECT_TRUE(Child<QRadioButton>("RTURadioButton")->isChecked());
    EXPECT_EQ("FALSE", GetParamValue(Settings(0), "ModbusTCP"));

    Child<QListWidget>("DeviceListBox")->setCurrentRow(1);
    EXPECT_FALSE(Enabled("ModbusTCPRadioButton"));
    auto* rs485 = Child<QCheckBox>("RS485CheckBox");
    EXPECT_EQ("RS-485 (управление направлением)", rs485->text());
    EXPECT_TRUE(rs485->isEnabled());
    EXPECT_FALSE(rs485->isChecked());
    // Row 1 is selected, so the key goes into the serial device's string.
    rs485->click();
    EXPECT_EQ("TRUE", GetParamValue(Settings(1), "RS485"));
    // A list of old gains neither key by an edit.
    Child<QSpinBox>("AddressRxSpinEdit")->setValue(8);
    EXPECT_EQ("", GetParamValue(Settings(0), "RS485"));
}

// The address field takes host names and IPv6 addresses of up to 255 characters; OK refuses a
// text of no such form, by its form alone, and the dialog stays open.
TEST_F(IOCnctDlgTest, OkRefusesAHostOfNoAddressForm) {
    const std::string name(255, 'h');
    Open({TCPDevice});
    auto* ip = Child<QLineEdit>("IPEdit");
    ip->clear();
    // This types 256 characters; the field takes 255 and drops the final x.
    QTest::keyClicks(ip, QString::fromStdString(name + "x"));
    EXPECT_EQ(name, GetParamValue(Settings(0), "TCPIP"));
    for (const char* host : {"fe80::1", "[::1]", "plc-7.example.net", "10.0.0.9"}) {
        EXPECT_TRUE(IsHostAddressForm(host)) << host;
    }
    // Four groups of digits out of range, or only three groups, do not pass as a host name either.
    // The others fail on a leading hyphen, an underscore, an empty label and a second "::".
    for (const char* host : {"999.999.999.999", "10.0.0", "-plc", "plc_7", "a..b", "::1::2"}) {
        EXPECT_FALSE(IsHostAddressForm(host)) << host;
    }
    ip->setText("999.999.999.999");
    QString told;
    // The refusal box opens inside the click on OK, so its answer is registered before the click.
    // If no box came, told would stay empty and the comparison would fail.
    WhenModal([&](QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            told = box->text();
            box->accept();
        }
    });
    Click("OkButton");
    EXPECT_EQ("Адрес \"999.999.999.999\" устройства \"Щит\" не является ни IPv4- или "
              "IPv6-адресом, ни именем узла",
              told);
    EXPECT_TRUE(Dialog.isVisible());
    // Visibility alone would not show that OK was refused, so the result is checked as well.
    EXPECT_NE(QDialog::Accepted, Dialog.result());
}

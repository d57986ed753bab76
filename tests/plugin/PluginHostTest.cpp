// The configurator's window with the real plug-in: a program folder holding a scheme and
// TAVR.so, devices played by the simulator over TCP and over a pseudo-terminal. The plug-in
// keeps its device list beside this test program, which has an output folder of its own.

#include "configurator/PluginHost.h"
#include "DevSimProcess.h"
#include "MnemonicTestHelpers.h"
#include "PluginTestPeers.h"
#include "Shared/Forms/Mnemonics.h"
#include "Shared/Units/SysUtils.h"
#include "Shared/Units/TextLocale.h"
#include "TestHelpers.h"
#include "configurator/MainFrm.h"
#include "configurator/ParamFiles.h"
#include "configurator/WindowTestHelpers.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>

// Runs a plug-in's operations through the configurator's main window and checks what the user sees
// and what the device ends up holding. The fixture prepares a program folder; a test then writes
// its device lines with Devices, starts a simulator if it needs one, shows the window with Open
// and triggers operations with Run. An operation keeps the window's events going until it ends, so
// answers to boxes, clicks and closing are set up beforehand as timers or modal handlers that fire
// inside the call. Results are read from the document tree, the status line and the tool bar. The
// first test uses a stub window, and the last one binds its own functions in place of the
// plug-in's.
static auto* const Environment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

namespace {

// A window whose status line fails; nothing else of it is used.
class TFailingStatusWindow : public IHostWindow {
public:
    // The function has to return a reference and the stub has no document to refer to, so a call
    // ends in an exception.
    TParamDocument& ParamDocument() override { throw std::logic_error("unused"); }
    QWidget* DialogOwner() override { return nullptr; }
    void ClearOperations() override {}
    void AddOperation(QAction*, bool) override {}
    QComboBox* AddDeviceList() override { return nullptr; }
    QComboBox* DeviceList() const override { return nullptr; }
    void AddDeviceCommand(QAction*) override {}
    std::optional<std::string> ReadSetting(const std::string&, const std::string&) override {
        return std::nullopt;
    }
    void WriteSetting(const std::string&, const std::string&, const std::string&) override {}
    // The text is the one the test later compares with what it caught, which tells this failure
    // apart from another exception on the way.
    void ShowStatus(const QString&) override { throw Exception("Строка состояния недоступна"); }
    void StoreEditors() override {}
    void SaveSettings() override {}
    void LoadSettings() override {}
    void BeginOperation(bool, std::function<void()>) override {}
    void EndOperation() override {}
    void ShowException(const std::exception&) override {}
};

} // namespace

// A status text sent from the plug-in's thread that fails to show still lets that thread go on.
TEST(PluginHostCalls, AStatusTextThatFailsToShowDoesNotHoldThePlugInsThread) {
    TFailingStatusWindow window;
    // Held by pointer, not as a plain local, so that the failure path can give it up without
    // destroying it under the waiting thread.
    auto host = std::make_unique<TPluginHost>(window);
    // Written by the plug-in's thread and polled by the test's thread, hence atomic.
    std::atomic<bool> returned{false};
    std::thread plugin([&] {
        host->ShowPluginStatus("Установка соединения");
        returned = true;
    });
    std::string raised;
    // The deadline of 5 s turns a thread that is never let go into a failed check; joining
    // straight away would hang the whole test program.
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
         !returned && std::chrono::steady_clock::now() < until;) {
        try {
            // No event loop runs here, so the events posted to this thread are delivered by hand.
            // The exception of ShowStatus comes out of this call, and the loop goes on afterwards
            // because the other thread may need a moment more to return.
            QCoreApplication::sendPostedEvents();
        } catch (const std::exception& e) {
            raised = e.what();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ("Строка состояния недоступна", raised);
    if (!returned) {
        ADD_FAILURE() << "the plug-in's thread still waits for its status text";
        // A std::thread that is still joinable ends the program when it is destroyed, and join
        // would block for as long as the thread waits, so it is let go.
        plugin.detach();
        host.release(); // the waiting thread still uses it
        return;
    }
    // The flag is set by the thread's last statement, so this join has next to nothing to wait
    // for.
    plugin.join();
}

namespace {

// One field of every type, laid out from 0 without a gap: 1+1+2+2+4+4+4 = 18 bytes.
const char* const FieldScheme = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<Object name=\"Прибор\" lib=\"TAVR.dll\" type=\"TAVR\">"
                                "<UInt8 name=\"u8\" def=\"1\"/><Int8 name=\"i8\" def=\"-1\"/>"
                                "<UInt16 name=\"u16\" def=\"2\"/><Int16 name=\"i16\" def=\"-2\"/>"
                                "<UInt32 name=\"u32\" def=\"3\"/><Int32 name=\"i32\" def=\"-3\"/>"
                                "<Float name=\"f\" def=\"1,5\"/></Object>";

// The device's memory for FieldScheme: 200, -100, 60000, -30000, 4000000000, -2000000000, 2.25.
std::vector<uint8_t> DeviceFieldBytes() {
    // The unsigned values do not fit the signed type of the same width, and the negative ones do
    // not fit the unsigned type. A field read with the wrong sign therefore shows: 200 would
    // become -56, 60000 would become -5536 and -100 would become 156. 2.25 has an exact float
    // form, so it can be compared without a tolerance.
    std::vector<uint8_t> bytes(18);
    uint8_t u8 = 200;
    int8_t i8 = -100;
    uint16_t u16 = 60000;
    int16_t i16 = -30000;
    uint32_t u32 = 4000000000u;
    int32_t i32 = -2000000000;
    float f = 2.25f;
    // The offsets follow the scheme's order without padding: 0, 1, 2, 4, 6, 10, 14. The 32-bit
    // fields start at 6, 10 and 14, which are not multiples of 4, so the values are copied
    // bytewise instead of being stored through a pointer. On a little-endian machine 60000
    // (0xEA60) lies as 60 at offset 2 and EA at offset 3.
    std::memcpy(&bytes[0], &u8, 1);
    std::memcpy(&bytes[1], &i8, 1);
    std::memcpy(&bytes[2], &u16, 2);
    std::memcpy(&bytes[4], &i16, 2);
    std::memcpy(&bytes[6], &u32, 4);
    std::memcpy(&bytes[10], &i32, 4);
    std::memcpy(&bytes[14], &f, 4);
    return bytes;
}

// Gives each test a program folder and a device list of its own, plus helpers to open the window,
// run operations and look at the result. The device list lies outside the program folder, so it
// has to be removed separately before and after each test.
class PluginHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        // SUITE_BIN_DIR has to be set and name the folder that holds TAVR.so. The link must exist
        // before Open, which loads the scheme that refers to the plug-in.
        std::filesystem::create_symlink(std::string(std::getenv("SUITE_BIN_DIR")) + "/TAVR.so",
                                        Folder.Path("TAVR.so").toStdString());
        // On Linux /proc/self/exe links to the running program, so this path does not depend on
        // the current folder, which changes a few lines below.
        ListFile = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "TAVR.dvs";
        // A run that was broken off may have left its list behind, and its devices would then turn
        // up in this test. Removing a file that does not exist is no error.
        std::filesystem::remove(ListFile);
        Previous = std::filesystem::current_path();
        std::filesystem::current_path(Folder.Dir.path().toStdString());
    }
    // The window goes first, while the program folder is still the current one. The current folder
    // belongs to the whole process, so it is put back for the tests that follow.
    void TearDown() override {
        Frame.reset();
        std::filesystem::current_path(Previous);
        std::filesystem::remove(ListFile);
    }

    // Writes the scheme before the window is created, since the window loads it at the start. A
    // test that needs devices calls Devices earlier for the same reason. The ASSERT ends just this
    // function, not the test that called it.
    void Open(const char* scheme = FieldScheme) {
        Folder.Write("TAVR.scm", scheme);
        Frame = std::make_unique<TMainFrame>(Folder.ProgramFile());
        Frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Frame.get()));
    }
    // Replaces the whole list. The text is stored in the ANSI code page, and binary mode keeps the
    // line ends as given. The stream is a temporary, so the file is complete and closed when the
    // statement ends.
    void Devices(const std::string& lines) {
        std::ofstream(ListFile, std::ios::binary) << Utf8ToAnsi(lines);
    }
    // Builds one line without a line end; callers join several with "\n". `more` is appended as it
    // is and so has to start with its own semicolon, as in ";FT12=TRUE".
    static std::string Tcp(const std::string& name, int port, const std::string& more = "") {
        return "ioType=iotTCP;Name=" + name +
               ";SerialComNumber=1;TCPIP=127.0.0.1;TCPPort=" + std::to_string(port) + ";Address=1" +
               more;
    }
    // Port 0 lets the system pick a free port, so tests do not collide; they take the number from
    // FirstLine. `more` adds options such as a fault. The memory file is written anew on each
    // call, so two simulators in one test start with the same values.
    std::unique_ptr<TDevSimProcess> StartDevice(std::vector<std::string> more = {}) {
        WriteParamHex(Folder.Path("memory.hex").toStdString(), DeviceFieldBytes());
        std::vector<std::string> options{"--tcp", "0", "--hex",
                                         Folder.Path("memory.hex").toStdString()};
        options.insert(options.end(), more.begin(), more.end());
        return std::make_unique<TDevSimProcess>(options);
    }

    // The operation button's action by its caption (code 0 by its hint).
    QAction* Operation(const QString& text) {
        // Captions are compared through ShownText, so a test names an operation without its
        // mnemonic mark. The tool tip is the second way in, for a button that shows just its
        // picture. A button without a default action is passed over.
        for (QToolButton* button :
             Part<QToolBar>(*Frame, "OPToolBar")->findChildren<QToolButton*>()) {
            QAction* action = button->defaultAction();
            if (action && (ShownText(action->text()) == text || action->toolTip() == text))
                return action;
        }
        ADD_FAILURE() << "no operation " << text.toStdString();
        return nullptr;
    }
    // What OPToolBar shows, in order: captions, "(hint)" for a button with only its picture,
    // "[devices]".
    std::vector<QString> ToolBarItems() {
        // The bar's own actions give the order, but the operation behind a button is that button's
        // default action, so each placed action is first turned into its widget. Items that are
        // neither a button nor the device list, such as separators, are left out.
        std::vector<QString> items;
        for (QAction* placed : Part<QToolBar>(*Frame, "OPToolBar")->actions()) {
            QWidget* widget = Part<QToolBar>(*Frame, "OPToolBar")->widgetForAction(placed);
            if (auto* button = qobject_cast<QToolButton*>(widget))
                items.push_back(button->toolButtonStyle() == Qt::ToolButtonIconOnly
                                    ? "(" + button->defaultAction()->toolTip() + ")"
                                    : ShownText(button->defaultAction()->text()));
            else if (widget && widget->objectName() == "DeviceComboBox")
                items.push_back("[devices]");
        }
        return items;
    }
    // With no device list on the bar the pointer is null; the loop condition then stops at once
    // and the result is empty.
    std::vector<QString> DeviceEntries() {
        std::vector<QString> entries;
        QComboBox* combo = Frame->DeviceList();
        for (int i = 0; combo && i < combo->count(); ++i)
            entries.push_back(combo->itemText(i));
        return entries;
    }
    // Looks among the root's direct children, which is enough for the flat schemes used here. An
    // unknown name fails the test and gives an empty Variant.
    Variant Value(const std::string& name) {
        for (const auto& child : *Frame->Document.DataRoot->Children)
            if (child->Scheme && child->Scheme->Name == name)
                return child->Value;
        ADD_FAILURE() << "no field " << name;
        return Variant();
    }
    // Writes straight into the document, past the editors, so the window plays no part in
    // preparing a value. An unknown name changes nothing.
    void SetValue(const std::string& name, Variant value) {
        for (const auto& child : *Frame->Document.DataRoot->Children)
            if (child->Scheme && child->Scheme->Name == name)
                child->Value = value;
    }
    // Runs the operation and answers every message box it shows with `answer` (or the box's
    // first button); returns the boxes' texts and keeps their captions in Captions.
    std::vector<QString> Run(const QString& operation,
                             QMessageBox::StandardButton answer = QMessageBox::Ok) {
        std::vector<QString> texts;
        // Captions belongs to the latest run alone, in the same order as the returned texts.
        Captions.clear();
        // trigger() comes back after the operation has ended, so nothing placed after it could
        // answer a box. The timer is delivered by the event loops running inside the call, and
        // looks for a modal window every 5 ms.
        QTimer answering;
        answering.setInterval(5);
        QObject::connect(&answering, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible())
                return;
            auto* box = qobject_cast<QMessageBox*>(modal);
            // A dialog of another kind is closed as well as reported, because left open it would
            // keep trigger() from returning.
            if (!box) {
                ADD_FAILURE() << "unexpected dialog";
                modal->close();
                return;
            }
            texts.push_back(box->text());
            Captions.push_back(box->windowTitle());
            // Taken while the box is open, the one moment when the test can look at the window in
            // the middle of the call. With several boxes the last one counts.
            CoolBarDuringCall = Part<QWidget>(*Frame, "CoolBar")->isEnabled();
            // A box without the wanted standard button gives null here; its first button is
            // pressed instead so that the run can end.
            QAbstractButton* button = box->button(answer);
            (button ? button : box->buttons().first())->click();
        });
        answering.start();
        Operation(operation)->trigger();
        return texts;
    }

    TProgramFolder Folder;
    std::unique_ptr<TMainFrame> Frame;
    std::filesystem::path ListFile;
    std::filesystem::path Previous;
    // Starts as true so that a check for a disabled bar fails if no box ever appeared to set it.
    bool CoolBarDuringCall = true;
    std::vector<QString> Captions;
};

} // namespace

TEST_F(PluginHostTest, OperationsAndDevicesAppearOnTheToolBar) {
    // Covers the three ways an entry gets its text. A named device shows its name with the port in
    // brackets, one without a name shows its address and port, and a line with neither is still
    // listed, under a placeholder. The empty line between them adds no entry.
    Devices("Name=Pump;ioType=iotSerial;SerialComNumber=3;SerialBaudRate=9600\n\n"
            "ioType=iotTCP;TCPIP=10.0.0.5;TCPPort=502\nAddress=1");
    Open();
    EXPECT_EQ((std::vector<QString>{"(Настройки подключения)", "[devices]", "Считать параметры",
                                    "Записать параметры", "Измерения", "Коэффициенты", "Срезы"}),
              ToolBarItems());
    EXPECT_EQ((std::vector<QString>{"Pump (COM3, 9600)", "10.0.0.5:502", "<без имени>"}),
              DeviceEntries());
    EXPECT_TRUE(Frame->DeviceList()->isEnabled());
}

TEST_F(PluginHostTest, EveryOperationIsReachedAtAnyWidthAndFromTheDeviceMenu) {
    // The long name widens the device list, and with it the bar. Nothing has to answer on port 1,
    // since the question before the write is cancelled below.
    Devices(Tcp("Щит управления насосной станцией номер четыре на втором этаже", 1));
    Open();
    QToolBar* bar = Part<QToolBar>(*Frame, "OPToolBar");
    // The first start makes room for the whole bar, as far as the screen allows.
    const int room = Frame->screen()->availableGeometry().width() - 16;
    EXPECT_TRUE(bar->width() >= bar->sizeHint().width() || Frame->width() == room)
        << bar->width() << " of " << bar->sizeHint().width() << ", window " << Frame->width();
    EXPECT_EQ(QStringList(), UnnamedControls(*Frame));
    // Narrower than the whole bar: the overflow button lists what does not fit, with pictures.
    Frame->resize(714, 522);
    // The resize reaches the tool bar through layout events, so the test waits for its effect
    // instead of checking at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->width() < bar->sizeHint().width(); }));
    auto* more = bar->findChild<QToolButton*>("qt_toolbar_ext_button");
    ASSERT_NE(nullptr, more);
    ASSERT_TRUE(QTest::qWaitFor([&] { return more->isVisible(); }));
    QStringList overflow;
    // Set before the click, because the menu may keep the click from returning until it is closed.
    WhenModalMenu([&](QMenu* menu) {
        for (QAction* a : menu->actions())
            if (!a->icon().isNull())
                overflow << ShownText(a->text());
        menu->close();
    });
    EXPECT_EQ(QStringList(), UnnamedControls(*Frame));
    more->click();
    // Two captions are looked for instead of a full list, since how many buttons still fit depends
    // on the font.
    EXPECT_TRUE(overflow.contains("Записать параметры")) << overflow.join(',').toStdString();
    EXPECT_TRUE(overflow.contains("Срезы")) << overflow.join(',').toStdString();

    QMenu* device = Part<QMenu>(*Frame, "DeviceMenu");
    // A shortcut would follow its caption after a tab. The expected list has no tabs, so this also
    // checks that these actions have no shortcuts. The empty string is the separator before the
    // window's own command.
    QStringList items;
    for (QAction* a : device->actions())
        items << ShownText(a->text()) +
                     (a->shortcut().isEmpty() ? "" : "\t" + a->shortcut().toString());
    EXPECT_EQ(QStringList({"Настройки подключения", "Считать параметры", "Записать параметры",
                           "Измерения", "Коэффициенты", "Срезы", "",
                           "Записать в несколько устройств..."}),
              items);
    for (QAction* a : device->actions())
        if (ShownText(a->text()) == "Записать параметры") {
            std::vector<QString> asked;
            // Cancel ends the operation at the question, before anything goes to the device.
            WhenModal([&](QWidget* w) {
                asked.push_back(qobject_cast<QMessageBox*>(w)->text());
                qobject_cast<QMessageBox*>(w)->button(QMessageBox::Cancel)->click();
            });
            a->trigger();
            EXPECT_EQ((std::vector<QString>{"Записать текущие параметры в устройство \"Щит "
                                            "управления насосной станцией номер четыре на "
                                            "втором этаже\"?"}),
                      asked);
        }
}

// The plug-in's operations get mnemonics on the keys that the window's menus and "Прервать"
// leave free, the same in the "Устройство" menu and on their buttons; Alt+З presses "Записать
// параметры", which asks first.
TEST_F(PluginHostTest, TheOperationsHaveMnemonicsOfTheirOwnAndAltRunsThem) {
    Devices(Tcp("Щит", 1));
    Open();
    // Asks for clashes across the window, including the editor area, before the exact letters are
    // compared.
    EXPECT_EQ(QStringList(), MnemonicProblems(*Frame, Part<QWidget>(*Frame, "EditorHost")));
    QStringList items;
    // The raw text is kept here, with its marks. "Записать параметры" holds З, so "Записать в
    // несколько устройств..." has to fall back on В.
    for (QAction* a : Part<QMenu>(*Frame, "DeviceMenu")->actions())
        items << a->text();
    EXPECT_EQ(QStringList({"&Настройки подключения", "С&читать параметры", "&Записать параметры",
                           "&Измерения", "&Коэффициенты", "С&резы", "",
                           "Записать &в несколько устройств..."}),
              items);
    Frame->activateWindow();
    // Keys for mnemonics go to the active window, and activation comes from the window system some
    // time after the request.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == Frame.get(); }));
    std::vector<QString> asked;
    WhenModal([&](QWidget* w) {
        asked.push_back(qobject_cast<QMessageBox*>(w)->text());
        qobject_cast<QMessageBox*>(w)->button(QMessageBox::Cancel)->click();
    });
    PressMnemonic(Part<QWidget>(*Frame, "Tree"), QChar(u'з'));
    // The question may open after the key press has returned, so the test lets events run until
    // the handler has noted its text.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !asked.empty(); }, 5000));
    EXPECT_EQ((std::vector<QString>{"Записать текущие параметры в устройство \"Щит\"?"}), asked);
}

TEST_F(PluginHostTest, ReadBringsTheDevicesValuesIntoTheTree) {
    auto sim = StartDevice();
    // The empty line gets no entry, yet the second entry still names the device of line 2.
    Devices("Name=Other;ioType=iotSerial;SerialComNumber=9\n\n" +
            Tcp("Демо", std::atoi(sim->FirstLine.c_str())));
    Open();
    // The scheme's default, checked before the read, so that the 200 below can have come from the
    // device alone.
    EXPECT_EQ(1, Value("u8").AsInteger());
    ASSERT_EQ(2, Frame->DeviceList()->count());
    Frame->DeviceList()->setCurrentIndex(1);
    EXPECT_TRUE(Run("Считать параметры").empty());
    EXPECT_EQ(200, Value("u8").AsInteger());
    EXPECT_EQ(-100, Value("i8").AsInteger());
    EXPECT_EQ(60000, Value("u16").AsInteger());
    EXPECT_EQ(-30000, Value("i16").AsInteger());
    // 4000000000 is above the largest 32-bit signed value, 2147483647, so it is read as a 64-bit
    // number.
    EXPECT_EQ(4000000000, Value("u32").AsInt64());
    EXPECT_EQ(-2000000000, Value("i32").AsInteger());
    EXPECT_DOUBLE_EQ(2.25, Value("f").AsDouble());
    EXPECT_EQ("Параметры считаны", Part<QLabel>(*Frame, "StatusPanel")->text());
    EXPECT_EQ(1, Frame->DeviceList()->currentIndex()); // restored from the settings file
    EXPECT_TRUE(Part<QWidget>(*Frame, "CoolBar")->isEnabled());
}

TEST_F(PluginHostTest, WriteAsksFirstAndStoresTheTreeInTheDevice) {
    auto sim = StartDevice();
    Devices(Tcp("Демо", std::atoi(sim->FirstLine.c_str())));
    Open();
    // 4321 is neither the scheme's default, 2, nor the device's 60000, so each later value tells
    // where it came from.
    SetValue("u16", Variant(int32_t(4321)));
    EXPECT_EQ((std::vector<QString>{"Записать текущие параметры в устройство \"Демо\"?"}),
              Run("Записать параметры", QMessageBox::Cancel));
    EXPECT_EQ((std::vector<QString>{"Подтверждение"}), Captions);
    EXPECT_FALSE(CoolBarDuringCall);
    EXPECT_TRUE(Part<QWidget>(*Frame, "CoolBar")->isEnabled());
    Run("Считать параметры");
    EXPECT_EQ(60000, Value("u16").AsInteger()); // Cancel sent nothing

    SetValue("u16", Variant(int32_t(4321)));
    // One box means the question alone: the write itself raised no error.
    EXPECT_EQ(1u, Run("Записать параметры").size());
    EXPECT_EQ("Параметры записаны", Part<QLabel>(*Frame, "StatusPanel")->text());
    // Overwrites the tree's copy so that the 4321 below has to come from the device.
    SetValue("u16", Variant(int32_t(1)));
    Run("Считать параметры");
    EXPECT_EQ(4321, Value("u16").AsInteger());
    // The write sends the whole tree. The read after the cancelled write had already put the
    // device's 200 there, so u8 is unchanged and not back at the default 1.
    EXPECT_EQ(200, Value("u8").AsInteger());
}

// A device that stores u16's low byte one higher: the read-back names the field with both
// values; a device line with ReadBack=FALSE takes the write as it is.
TEST_F(PluginHostTest, AWriteThatReadsBackDifferentlyNamesTheFieldUnlessReadBackIsOff) {
    // Offset 2 is where u16 begins, as u8 and i8 take one byte each. 4321 is 0x10E1; its low byte
    // E1 is stored as E2, which reads back as 0x10E2, or 4322.
    auto sim = StartDevice({"--fault", "alter:2/all"});
    const int port = std::atoi(sim->FirstLine.c_str());
    // Both entries lead to the same simulator and differ just in ReadBack, so the different
    // outcome comes from that setting.
    Devices(Tcp("Проверка", port) + "\n" + Tcp("Без проверки", port, ";ReadBack=false"));
    Open();
    SetValue("u16", Variant(int32_t(4321)));
    EXPECT_EQ((std::vector<QString>{"Записать текущие параметры в устройство \"Проверка\"?",
                                    "После записи прочитано другое значение: Прибор/u16: "
                                    "записано 4321, прочитано 4322"}),
              Run("Записать параметры"));
    // The value read back appears in the message but does not replace the one the user entered.
    EXPECT_EQ(4321, Value("u16").AsInteger());

    Frame->DeviceList()->setCurrentIndex(1);
    EXPECT_EQ(1u, Run("Записать параметры").size());
    EXPECT_EQ("Параметры записаны", Part<QLabel>(*Frame, "StatusPanel")->text());
}

TEST_F(PluginHostTest, FailuresReachTheErrorBoxAndLeaveTheTree) {
    TTcpListener blackHole(true);
    // Entries 1 and 2 below share this simulator. With FT12 the operation is refused for the
    // protocol itself, so the device's silence matters for entry 2 alone.
    auto silent = StartDevice({"--fault", "silent/all"});
    Devices(Tcp("Щит", blackHole.Port) + "\n" +
            Tcp("FT", std::atoi(silent->FirstLine.c_str()), ";FT12=TRUE") + "\n" +
            Tcp("Тихий", std::atoi(silent->FirstLine.c_str())));
    Open();
    // Neither the default 1 nor the device's 200, so a failed read that touched the tree would
    // show.
    SetValue("u8", Variant(int32_t(77)));
    struct Case {
        int device;
        const char* operation;
        const char* error;
    } cases[] = {
        {0, "Считать параметры", "Соединение не установлено"},
        {1, "Считать параметры", "Чтение и запись параметров недоступны в протоколе FT1.2"},
        {1, "Записать параметры", "Чтение и запись параметров недоступны в протоколе FT1.2"},
        {2, "Считать параметры", "Нет ответа от устройства при чтении блока (адрес 0, длина 18)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        Frame->DeviceList()->setCurrentIndex(c.device);
        auto start = std::chrono::steady_clock::now();
        std::vector<QString> boxes = Run(c.operation);
        // For the write over FT1.2 this also means that the error comes without the usual question
        // before it.
        ASSERT_EQ(1u, boxes.size());
        EXPECT_EQ(c.error, boxes[0]);
        // The lower bound shows that the plug-in really waited for the connection, the upper one
        // that it gave up within a few seconds.
        if (c.device == 0) {
            auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count();
            EXPECT_GE(ms, 1000);
            EXPECT_LT(ms, 3000);
        }
        EXPECT_EQ(77, Value("u8").AsInteger());
        EXPECT_TRUE(Part<QWidget>(*Frame, "CoolBar")->isEnabled());
    }
}

TEST_F(PluginHostTest, ASilentDeviceLeavesTheWindowAnsweringAndBreakingOffEndsTheReadAtOnce) {
    using std::chrono::milliseconds;
    using std::chrono::steady_clock;
    auto silent = StartDevice({"--fault", "silent/all"});
    auto good = StartDevice();
    Devices(Tcp("Тихий", std::atoi(silent->FirstLine.c_str())) + "\n" +
            Tcp("Демо", std::atoi(good->FirstLine.c_str())));
    Open();
    SetValue("u8", Variant(int32_t(77)));
    // A timer of the window's thread keeps firing every 50 ms while the device is silent.
    std::vector<steady_clock::time_point> ticks;
    QTimer ticker;
    ticker.setInterval(50);
    QObject::connect(&ticker, &QTimer::timeout, [&] { ticks.push_back(steady_clock::now()); });
    ticker.start();
    QString statusDuring;
    // Both start at the value that fails the checks below, in case the timer never fires during
    // the read.
    bool progressShown = false, treeEnabled = true;
    steady_clock::time_point pressed;
    // Started before Run and delivered inside it, 800 ms into the read. It first notes how the
    // window looks during the operation and then presses the button, since the press changes that
    // state.
    QTimer::singleShot(800, [&] {
        statusDuring = Part<QLabel>(*Frame, "StatusPanel")->text();
        progressShown = Part<QProgressBar>(*Frame, "ProgressBar")->isVisible();
        treeEnabled = Part<QTreeWidget>(*Frame, "Tree")->isEnabled();
        auto* cancel = Part<QPushButton>(*Frame, "CancelButton");
        EXPECT_TRUE(cancel->isVisible() && cancel->isEnabled());
        pressed = steady_clock::now();
        QTest::mouseClick(cancel, Qt::LeftButton);
    });
    const steady_clock::time_point start = steady_clock::now();
    EXPECT_TRUE(Run("Считать параметры").empty()); // broken off: no error box
    const steady_clock::time_point ended = steady_clock::now();
    ticker.stop();
    EXPECT_EQ("Считывание параметров...", statusDuring);
    EXPECT_TRUE(progressShown);
    EXPECT_FALSE(treeEnabled); // no command starts meanwhile
    EXPECT_LT(ended - pressed, milliseconds(500));
    // At 50 ms a tick, 800 ms would give about 16. Asking for 4 allows for a slow machine and
    // makes sure that there are gaps to compare.
    ASSERT_GE(ticks.size(), 4u);
    milliseconds longest(0);
    // Takes the longest pause between neighbouring ticks; the time from the start to the first
    // tick is checked separately, as no pair covers it.
    for (size_t i = 1; i < ticks.size(); ++i)
        longest =
            std::max(longest, std::chrono::duration_cast<milliseconds>(ticks[i] - ticks[i - 1]));
    // A window frozen by the silent device would miss its ticks for the whole 9 s of the read;
    // a second leaves room for a loaded machine.
    EXPECT_LT(std::chrono::duration_cast<milliseconds>(ticks.front() - start), milliseconds(1000));
    EXPECT_LT(longest, milliseconds(1000));
    EXPECT_EQ("Операция прервана", Part<QLabel>(*Frame, "StatusPanel")->text());
    EXPECT_FALSE(Part<QProgressBar>(*Frame, "ProgressBar")->isVisible());
    EXPECT_FALSE(Part<QPushButton>(*Frame, "CancelButton")->isVisible());
    EXPECT_TRUE(Part<QWidget>(*Frame, "CoolBar")->isEnabled());
    EXPECT_EQ(77, Value("u8").AsInteger());

    // A second read of the silent device can be broken off again.
    bool enabledAgain = false;
    // The button was used up by the first read, so this checks that a new operation shows and
    // enables it again.
    QTimer::singleShot(800, [&] {
        auto* cancel = Part<QPushButton>(*Frame, "CancelButton");
        enabledAgain = cancel->isVisible() && cancel->isEnabled();
        QTest::mouseClick(cancel, Qt::LeftButton);
    });
    EXPECT_TRUE(Run("Считать параметры").empty());
    EXPECT_TRUE(enabledAgain);
    EXPECT_EQ("Операция прервана", Part<QLabel>(*Frame, "StatusPanel")->text());

    // The next read goes through as usual.
    Frame->DeviceList()->setCurrentIndex(1);
    EXPECT_TRUE(Run("Считать параметры").empty());
    EXPECT_EQ(200, Value("u8").AsInteger());
}

TEST_F(PluginHostTest, ASchemeCopyUnderAnotherNameIsEditedAndSavedWithoutOperations) {
    Open();
    // The same content as TAVR.scm, so the file name is all that differs. It is written after the
    // window opened, hence the signal below, which the menu gives when a user opens it.
    Folder.Write("TAVR2.scm", FieldScheme);
    QMenu* schemes = Part<QMenu>(*Frame, "NewPopup");
    emit schemes->aboutToShow();
    QString error, proposed;
    // Waiting for the box before the scheme is chosen, as the action does not return until the box
    // is closed.
    WhenModal([&](QWidget* w) {
        error = qobject_cast<QMessageBox*>(w)->text();
        qobject_cast<QMessageBox*>(w)->accept();
    });
    for (QAction* a : schemes->actions())
        if (ShownText(a->text()) == "TAVR2")
            a->trigger();
    EXPECT_EQ("Схема TAVR2 не поддерживается библиотекой.", error);
    EXPECT_EQ("TAVR2.Default.hex - " + GetVersionTitle(), Frame->windowTitle());
    EXPECT_TRUE(ToolBarItems().empty());
    EXPECT_FALSE(Part<QMenu>(*Frame, "DeviceMenu")->menuAction()->isVisible());
    ASSERT_TRUE(Frame->acFileSave->isEnabled());
    WhenModal([&](QWidget* w) {
        // fileNameEdit is the name field of Qt's own file dialog. The dialog is rejected after the
        // proposal is noted, so no file is saved.
        proposed = w->findChild<QLineEdit*>("fileNameEdit")->text();
        qobject_cast<QDialog*>(w)->reject();
    });
    Frame->acFileSave->trigger();
    EXPECT_EQ("TAVR2.Default.hex", proposed);
}

TEST_F(PluginHostTest, AnOpenFailureNamesThePortAndTheDeviceFile) {
    std::string ports = Folder.Path("ports").toStdString();
    std::filesystem::create_directory(ports);
    // The folder is empty, so no COM200 is found there and the message names the system device
    // instead. COM numbers start at 1 and ttyS numbers at 0, so COM200 becomes ttyS199.
    setenv("TAVR_PORT_DIR", ports.c_str(), 1);
    Devices("ioType=iotSerial;Name=Нет;SerialComNumber=200;Address=1");
    Open();
    std::vector<QString> boxes = Run("Считать параметры");
    // Before the ASSERT, which would leave the test on failure and let the variable reach the
    // tests that follow.
    unsetenv("TAVR_PORT_DIR");
    ASSERT_EQ(1u, boxes.size());
    EXPECT_TRUE(boxes[0].startsWith("COM200 (/dev/ttyS199): ")) << boxes[0].toStdString();
}

TEST_F(PluginHostTest, ClosingTheWindowDuringAReadBreaksItOffAndThenCloses) {
    auto silent = StartDevice({"--fault", "silent/all"});
    Devices(Tcp("Тихий", std::atoi(silent->FirstLine.c_str())));
    Open();
    bool visibleAfterClose = false;
    // Fires inside the read. The window must stay visible right after close(), because the
    // operation still runs on it; it goes once the read has ended.
    QTimer::singleShot(500, [&] {
        Frame->close();
        visibleAfterClose = Frame->isVisible();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(Run("Считать параметры").empty());
    EXPECT_TRUE(visibleAfterClose); // the read ends first
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Frame->isVisible(); }, 2000));
    // Covers both the break-off and the closing, and is far below the time the silent device would
    // take to run into its timeouts.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST_F(PluginHostTest, SerialDeviceIsReachedThroughItsComName) {
    std::string ports = Folder.Path("ports").toStdString();
    std::filesystem::create_directory(ports);
    setenv("TAVR_PORT_DIR", ports.c_str(), 1);
    WriteParamHex(Folder.Path("memory.hex").toStdString(), DeviceFieldBytes());
    // The link gives the simulator's pseudo-terminal the name COM4 in the folder that
    // TAVR_PORT_DIR points to. The address has to match the one in the device line.
    TDevSimProcess sim({"--link", ports + "/COM4", "--hex", Folder.Path("memory.hex").toStdString(),
                        "--address", "5"});
    Devices("ioType=iotSerial;Name=Линия;SerialComNumber=4;SerialBaudRate=57600;Address=5");
    Open();
    EXPECT_EQ((std::vector<QString>{"Линия (COM4, 57600)"}), DeviceEntries());
    EXPECT_TRUE(Run("Считать параметры").empty());
    EXPECT_EQ(200, Value("u8").AsInteger());
    unsetenv("TAVR_PORT_DIR");
}

TEST_F(PluginHostTest, ReadIntoASchemeOfTwoBlocksWarnsAboutTheCount) {
    auto sim = StartDevice();
    Devices(Tcp("Демо", std::atoi(sim->FirstLine.c_str())));
    // u8 takes offset 0 and far starts at 40; the gap between them makes two blocks of the scheme.
    Open("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<Object name=\"Прибор\" lib=\"TAVR.dll\" type=\"TAVR\">"
         "<UInt8 name=\"u8\"/><UInt8 name=\"far\" addr=\"40\" def=\"9\"/></Object>");
    EXPECT_EQ((std::vector<QString>{"Количество блоков в схеме (2) не совпадает с количеством "
                                    "блоков переданных параметров (1)"}),
              Run("Считать параметры"));
    EXPECT_EQ((std::vector<QString>{"Ошибка"}), Captions);
    // The warning does not discard what arrived: the first block is taken over, while far keeps
    // its default of 9.
    EXPECT_EQ(200, Value("u8").AsInteger());
    EXPECT_EQ(9, Value("far").AsInteger());
}

TEST_F(PluginHostTest, ConnectionSettingsRefillTheDeviceList) {
    Devices("Name=A;ioType=iotTCP;SerialComNumber=1;TCPIP=10.0.0.1;TCPPort=1;Address=1");
    Open();
    WhenModal([](QWidget* dialog) {
        auto* add = dialog->findChild<QPushButton*>("AddButton");
        if (!add) {
            ADD_FAILURE() << "not the connection dialog";
            dialog->close();
            return;
        }
        // The new device is added after A, and Up moves it to the front, so the list and the file
        // both have to follow the new order.
        add->click();
        dialog->findChild<QPushButton*>("UpButton")->click();
        dialog->findChild<QPushButton*>("OkButton")->click();
    });
    Operation("Настройки подключения")->trigger();
    EXPECT_EQ((std::vector<QString>{"Устройство 2 (COM1, 57600)", "A (10.0.0.1:1)"}),
              DeviceEntries());
    std::ifstream in(ListFile, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Two devices with a single line end: the lines are separated by it, and none follows the
    // last.
    EXPECT_EQ(1, std::count(text.begin(), text.end(), '\n'));
    EXPECT_EQ(0u, text.find(Utf8ToAnsi("ioType=iotSerial;Name=Устройство 2;")));
}

TEST_F(PluginHostTest, FailedSchemeLoadEmptiesTheToolBar) {
    Open();
    // Makes sure there were operations to lose; otherwise the empty bar at the end would prove
    // nothing.
    ASSERT_FALSE(ToolBarItems().empty());
    Folder.Write("Broken.scm", "<Object name=\"x\" lib=\"TAVR.dll\"><Nonsense/></Object>");
    QString caption, text;
    WhenModal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(nullptr, box);
        caption = box->windowTitle();
        text = box->text();
        box->accept();
    });
    // Guarded turns the exception of the failed load into the message box answered above. The text
    // gives the file, the line and the path to the node, which has no name and so appears as a
    // placeholder.
    Frame->Guarded([&] { Frame->NewFromScheme(Folder.Path("Broken.scm")); });
    EXPECT_EQ("Конфигуратор", caption);
    EXPECT_EQ(Folder.Path("Broken.scm") +
                  QString::fromUtf8(":1: x/<без имени>: NodeType = Nonsense"),
              text);
    EXPECT_TRUE(ToolBarItems().empty());
    EXPECT_EQ(nullptr, Frame->DeviceList());
}

namespace {

// Operation lines and an Invoke2 of the test's own, bound in place of the plug-in's.
const char* ScriptedLines = "";
// The binding takes plain functions, which cannot capture a test's variables, so the script and
// the record of calls live outside the test.
std::vector<std::pair<int, int>> ScriptedCalls; // code, device index

// The pointer handed out refers to a string literal, which lasts as long as the program does.
const char* ScriptedGetOPCodes(const char*) {
    return ScriptedLines;
}
// Notes the call in order and reports 0 with no blocks, so the window has nothing to take into the
// tree.
int32_t ScriptedInvoke2(int32_t code, int32_t device, const char*, const TMemoryBlockList*,
                        TMemoryBlockList** out, intptr_t) {
    *out = nullptr;
    ScriptedCalls.push_back({code, device});
    return 0;
}

} // namespace

TEST_F(PluginHostTest, HiddenOperationsRunByTheirShortcutAndBadLinesStopTheBuild) {
    Open();
    // The record outlives a test, for instance when the tests are repeated in one run.
    ScriptedCalls.clear();
    // After Open, since loading the scheme binds the plug-in's own functions. The buttons are
    // still the old ones until BuildOperations runs again.
    Frame->Document.Scheme.Binding.GetOPCodes = ScriptedGetOPCodes;
    Frame->Document.Scheme.Binding.Invoke2 = ScriptedInvoke2;
    ScriptedLines = "OPCode=1;Caption=Считать;Shortcut=F5\nOPCode=2;Caption=Тайная;Shortcut=F7;"
                    "Hidden=TRUE";
    Frame->BuildOperations();
    EXPECT_EQ(nullptr, Frame->DeviceList()); // no code 0: no device list
    ASSERT_EQ(2, Part<QToolBar>(*Frame, "OPToolBar")->actions().size());
    EXPECT_TRUE(Part<QToolBar>(*Frame, "OPToolBar")->actions()[0]->isVisible());
    EXPECT_FALSE(Part<QToolBar>(*Frame, "OPToolBar")->actions()[1]->isVisible());
    Part<QTreeWidget>(*Frame, "Tree")->setFocus();
    // F7 goes first, so the record also shows that each key ran its own operation. The device
    // index is -1 because there is no device list to choose from.
    QTest::keyClick(Part<QTreeWidget>(*Frame, "Tree"), Qt::Key_F7);
    QTest::keyClick(Part<QTreeWidget>(*Frame, "Tree"), Qt::Key_F5);
    EXPECT_EQ((std::vector<std::pair<int, int>>{{2, -1}, {1, -1}}), ScriptedCalls);

    // The lines are taken from the last one up: C is placed, the code "x" stops the build, and A
    // is never reached. What was placed before the error stays on the bar.
    ScriptedLines = "OPCode=1;Caption=A\nOPCode=x;Caption=B\nOPCode=4;Caption=C";
    EXPECT_THROW_MSG(Frame->BuildOperations(), EConvertError,
                     "\"x\" не является правильным целым числом");
    EXPECT_EQ((std::vector<QString>{"C"}), ToolBarItems());
}

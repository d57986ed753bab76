// The plug-in file as the host sees it: TAVR.so loaded by path, its exports bound by name.
// This program has an output folder of its own, where the plug-in keeps its device list.

#include "DevSimProcess.h"
#include "PluginTestFolder.h"
#include "PluginTestPeers.h"
#include "Shared/Units/TextLocale.h"
#include "configurator/WindowTestHelpers.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include <dlfcn.h>

// GoogleTest takes ownership of the environment and must receive it before RUN_ALL_TESTS, which
// the static initialiser ensures.
static auto* const Environment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

namespace {

// SUITE_BIN_DIR must be set: std::string cannot be built from the null pointer getenv returns
// otherwise.
std::string ModulePath() {
    return std::string(std::getenv("SUITE_BIN_DIR")) + "/TAVR.so";
}

// Each test reaches the plug-in through pointers bound by name. The library stays loaded between
// tests: a later dlopen of the same file hands back the same module, so its load-time setup runs
// once per program. Removing the device list before and after each test keeps one test's devices
// out of the next.
class TAVRModuleTest : public TPluginFolderTest {
protected:
    void SetUp() override {
        TPluginFolderTest::SetUp();
        // The plug-in takes its number and date conventions from the environment when it loads:
        // the Russian ones here, whether or not the system has that locale.
        ::setenv("LC_ALL", "ru_RU.UTF-8", 1);
        // RTLD_NOW resolves the library's undefined functions at once, so a missing one fails here
        // and not at some later call. RTLD_LOCAL keeps its symbols out of the lookups of other
        // libraries.
        Handle = dlopen(ModulePath().c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(nullptr, Handle) << dlerror();
        GetDevices = reinterpret_cast<TGetDevicesProc>(dlsym(Handle, GetDevicesExportName));
        GetOPCodes = reinterpret_cast<TGetOPCodesProc>(dlsym(Handle, GetOPCodesExportName));
        Invoke = reinterpret_cast<TInvokeProc>(dlsym(Handle, InvokeExportName));
        Invoke2 = reinterpret_cast<TInvoke2Proc>(dlsym(Handle, Invoke2ExportName));
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test calls through a
        // null pointer.
        ASSERT_TRUE(GetDevices && GetOPCodes && Invoke && Invoke2);
        // /proc/self/exe links to the running program, so the list is looked for beside the test
        // program whatever the current folder is.
        ListFile = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "TAVR.dvs";
        std::filesystem::remove(ListFile);
    }
    void TearDown() override {
        std::filesystem::remove(ListFile);
        TPluginFolderTest::TearDown();
    }

    void* Handle = nullptr;
    TGetDevicesProc GetDevices = nullptr;
    TGetOPCodesProc GetOPCodes = nullptr;
    TInvokeProc Invoke = nullptr;
    TInvoke2Proc Invoke2 = nullptr;
    std::filesystem::path ListFile;
};

// Asks nm for the names a library defines for others, leaving out those it merely imports. The set
// makes the result independent of nm's order; if nm cannot be started, the set is empty.
std::set<std::string> DefinedDynamicSymbols(const std::string& file) {
    std::set<std::string> names;
    FILE* nm = popen(("nm -D --defined-only --format=just-symbols " + file).c_str(), "r");
    char line[512];
    while (nm && fgets(line, sizeof(line), nm)) {
        std::string name(line);
        // Cuts the line end that fgets keeps: in "Invoke\n" the last other character is at 5, so
        // erasing starts at 6. On a bare line end npos + 1 wraps to 0 and the whole text goes.
        name.erase(name.find_last_not_of("\r\n") + 1);
        names.insert(name);
    }
    if (nm)
        pclose(nm);
    return names;
}

} // namespace

// Comparing whole sets fails on an extra export as well as on a missing one. The file is inspected
// without being loaded, so the fixture is not needed.
TEST(TAVRModuleFile, ExportsItsFunctionsAndNothingElse) {
    EXPECT_EQ((std::set<std::string>{"CancelInvoke", "CheckParams", "GetDevices", "GetOPCodes",
                                     "Invoke", "Invoke2"}),
              DefinedDynamicSymbols(ModulePath()));
}

// The first call makes an empty file and the second finds it there; both give null and not an
// empty string. The text written afterwards is Windows-1251 and comes back as UTF-8, with its
// blank line between devices kept.
TEST_F(TAVRModuleTest, DeviceListIsCreatedEmptyBesideTheProgram) {
    EXPECT_EQ(nullptr, GetDevices("TAVR"));
    ASSERT_TRUE(std::filesystem::exists(ListFile));
    EXPECT_EQ(0u, std::filesystem::file_size(ListFile));
    EXPECT_EQ(nullptr, GetDevices("TAVR"));
    WriteFile(ListFile, "Name=\xCD\xE0\xF1\xEE\xF1\n\nName=B");
    EXPECT_STREQ("Name=Насос\n\nName=B", GetDevices("TAVR"));
}

TEST_F(TAVRModuleTest, ErrorsCrossTheBoundaryWithTheirText) {
    // Both exports have the same function type, so one loop can check them. A scheme file name in
    // place of the device name is what makes them throw.
    for (TGetOPCodesProc call : {GetOPCodes, GetDevices}) {
        try {
            call("TAVR.scm");
            ADD_FAILURE() << "nothing thrown";
        } catch (const std::exception& e) {
            EXPECT_STREQ("Схема TAVR.scm не поддерживается библиотекой.", e.what());
        }
    }
    TMemoryBlockList* out = nullptr;
    try {
        // An unsupported code must throw before a result list is handed over, so out has to be
        // null still.
        Invoke(9, 0, "TAVR", nullptr, &out);
        ADD_FAILURE() << "nothing thrown";
    } catch (const std::exception& e) {
        EXPECT_STREQ("Операция с кодом 9 не поддерживается", e.what());
    }
    EXPECT_EQ(nullptr, out);
    // Codes 5 and 6 are not offered in this list, yet Invoke2 accepts them, as the calibration and
    // ADC dialog test shows.
    EXPECT_STREQ("OPCode=0; Caption=Настройки подключения\nOPCode=1; Caption=Считать параметры\n"
                 "OPCode=2; Caption=Записать параметры\nOPCode=4; Caption=Измерения\n"
                 "OPCode=7; Caption=Коэффициенты\nOPCode=8; Caption=Срезы",
                 GetOPCodes("TAVR"));
}

TEST_F(TAVRModuleTest, ReadBlocksAreMadeAndFreedByThePlugin) {
    WriteParamHex(Folder + "/memory.hex", CountingBytes(30));
    // With port 0 the system picks a free port. The simulator's first output line is that port,
    // and it goes into the device entry below.
    TDevSimProcess sim({"--tcp", "0", "--hex", Folder + "/memory.hex"});
    WriteFile(ListFile, "ioType=iotTCP;TCPIP=127.0.0.1;TCPPort=" + sim.FirstLine + ";Address=1");
    TMemoryBlockList input(true);
    input.Add(new TMemoryBlock(0, 30));
    TMemoryBlockList* out = nullptr;
    TStatusLog status;
    // The input block says what to read, 30 bytes from address 0, and the data comes back in a
    // separate list. In these tests -1 marks an operation carried out, and 0 one that was
    // cancelled or a dialog that was closed.
    EXPECT_EQ(-1, Invoke2(1, 0, "TAVR", &input, &out, status.Window()));
    ASSERT_NE(nullptr, out);
    ASSERT_EQ(1, out->Count());
    TMemoryBlock* block = out->Items(0);
    EXPECT_EQ(CountingBytes(30), std::vector<uint8_t>(block->Data, block->Data + block->Size));
    delete out; // the plug-in's own destructors free the list and its block
    EXPECT_EQ((std::vector<std::string>{"Установка соединения", "Считывание параметров...",
                                        "Параметры считаны"}),
              status.Texts);
}

TEST_F(TAVRModuleTest, WriteQuestionCancelledSendsNothing) {
    // Listens in place of a device, so that a connection attempt would be noticed.
    TTcpListener listener;
    WriteFile(ListFile, Utf8ToAnsi("ioType=iotTCP;Name=Щит;TCPIP=127.0.0.1;TCPPort=" +
                                   std::to_string(listener.Port) + ";Address=1"));
    QString caption, text;
    // The answer has to be arranged beforehand, because Invoke does not return until the question
    // box is closed.
    WhenModal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(nullptr, box);
        caption = box->windowTitle();
        text = box->text();
        box->button(QMessageBox::Cancel)->click();
    });
    TMemoryBlockList input(true);
    input.Add(new TMemoryBlock(0, 20));
    TMemoryBlockList* out = nullptr;
    EXPECT_EQ(0, Invoke(2, 0, "TAVR", &input, &out));
    EXPECT_EQ("Подтверждение", caption);
    EXPECT_EQ("Записать текущие параметры в устройство \"Щит\"?", text);
    EXPECT_FALSE(listener.Pending());
}

TEST_F(TAVRModuleTest, ConnectionDialogAddsADeviceAndOkSavesTheList) {
    const std::string first =
        "ioType=iotTCP;Name=A;SerialComNumber=2;TCPIP=10.0.0.1;TCPPort=502;Address=1";
    WriteFile(ListFile, first);
    WhenModal([](QWidget* dialog) {
        // If some other window comes up, it is closed as well as reported; otherwise Invoke2 would
        // wait for it without end.
        if (!dialog->findChild<QPushButton*>("AddButton")) {
            ADD_FAILURE() << "not the connection dialog";
            dialog->close();
            return;
        }
        dialog->findChild<QPushButton*>("AddButton")->click();
        auto* name = dialog->findChild<QLineEdit*>("NameEdit");
        name->selectAll();
        // insert replaces the selected text, so nothing of the name the new device started with
        // remains.
        name->insert("Котёл");
        dialog->findChild<QPushButton*>("OkButton")->click();
    });
    TMemoryBlockList* out = nullptr;
    EXPECT_EQ(-1, Invoke2(0, 0, "TAVR", nullptr, &out, NoStatusWindow));
    EXPECT_EQ(nullptr, out);
    // The old entry is saved with just the keys it had, while the new one is written with its full
    // set of defaults. Its name is stored in Windows-1251, and no line end follows the last
    // device.
    EXPECT_EQ(first + "\nioType=iotSerial;Name=\xCA\xEE\xF2\xB8\xEB;SerialComNumber=1;"
                      "SerialBaudRate=57600;TCPIP=192.168.0.1;TCPPort=10002;Address=1;"
                      "SerialByteSize=8;SerialParity=0;SerialStopBits=0;FT12=FALSE;ASCII=FALSE",
              ReadFile(ListFile));

    WhenModal([](QWidget* dialog) { dialog->findChild<QPushButton*>("CancelButton")->click(); });
    EXPECT_EQ(0, Invoke2(0, 0, "TAVR", nullptr, &out, NoStatusWindow));
}

TEST_F(TAVRModuleTest, CalibrationADCAndCoefficientCodesShowTheirDialogsOverTheOpenDevice) {
    TDevSimProcess sim({"--tcp", "0", "--address", "250", "--current-ratio", "7.5"});
    WriteFile(ListFile, "ioType=iotTCP;TCPIP=127.0.0.1;TCPPort=" + sim.FirstLine + ";Address=250");
    // The first element spells out std::pair so that the list's type can be deduced; the others
    // then need braces only.
    for (auto [code, title] :
         {std::pair{5, "Калибровка"}, {6, "Чтение АЦП"}, {7, "Коэффициенты"}}) {
        SCOPED_TRACE(code);
        QString shown, read;
        // A C++17 lambda cannot capture a structured binding by reference, so code is copied into
        // a variable of its own.
        WhenModal([&, code = code](QWidget* dialog) {
            shown = dialog->windowTitle();
            if (code == 7) {
                dialog->findChildren<QRadioButton*>().at(1)->click(); // Кт
                // click runs the button's handler before it returns, so the value read can be
                // taken from the edit box on the next line.
                dialog->findChild<QPushButton*>("ReadButton")->click();
                read = dialog->findChild<QLineEdit*>("CoeffEdit")->text();
            }
            dialog->close();
        });
        TMemoryBlockList* out = nullptr;
        EXPECT_EQ(0, Invoke2(code, 0, "TAVR", nullptr, &out, NoStatusWindow));
        EXPECT_EQ(title, shown);
        if (code == 7) {
            // The simulator's ratio of 7.5 appears with a comma, from the Russian conventions set
            // before the plug-in was loaded.
            EXPECT_EQ("7,5", read);
        }
    }
}

// Codes 4 and 8 open their dialogs over the chosen device, with the caption table where the
// scheme in the current folder puts it ("Исполнение устройства" at 18: the table at 20).
TEST_F(TAVRModuleTest, MeasurementAndCutDialogsReadTheDevice) {
    WriteFile("TAVR.scm", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Object type=\"TAVR\">"
                          "<Object name=\"Индикация\"><UInt16 name=\"Исполнение устройства\" "
                          "addr=\"18\"/></Object></Object>");
    std::vector<uint8_t> memory(64, 0);
    memory[20] = 17; // row 1: F
    WriteParamHex(Folder + "/memory.hex", memory);
    TDevSimProcess sim({"--tcp", "0", "--hex", Folder + "/memory.hex", "--steady", "--log"},
                       DevSimProgram(), Folder + "/sim.log");
    WriteFile(ListFile, "ioType=iotTCP;TCPIP=127.0.0.1;TCPPort=" + sim.FirstLine + ";Address=1");
    TMemoryBlockList input(true);
    // The block spans addresses 0 to 63 and so includes the caption table at 20.
    input.Add(new TMemoryBlock(0, 64));
    TMemoryBlockList* out = nullptr;
    // Rows count from 1 here and from 0 in the grid; columns count from 0 in both. Column 1 holds
    // the caption and column 3 the value.
    auto cell = [](QWidget* dialog, int row, int column) {
        return dialog->findChild<QTableWidget*>("Grid")->item(row - 1, column)->text();
    };
    auto status = [](QWidget* dialog) { return dialog->findChild<QLabel*>("StatusPanel")->text(); };

    QString title, label, value;
    WhenModal([&](QWidget* dialog) {
        title = dialog->windowTitle();
        // The grid shows "-" until a reading arrives. qWaitFor keeps events running meanwhile,
        // without which the dialog could not update itself.
        EXPECT_TRUE(QTest::qWaitFor([&] { return cell(dialog, 1, 3) != "-"; }, 20000));
        label = cell(dialog, 1, 1);
        value = cell(dialog, 1, 3);
        dialog->close();
    });
    EXPECT_EQ(0, Invoke2(4, 0, "TAVR", &input, &out, NoStatusWindow));
    EXPECT_EQ("Измерения", title);
    EXPECT_EQ("Частота", label);
    EXPECT_EQ("50", value);

    // The cut dialog reads on the dialog's thread and lets timers in while it shows its status
    // texts: the answer waits in a timer of its own until the first read is over, as a user's
    // click (which waits while the hourglass shows) would.
    QString before, after;
    QTimer poll;
    QElapsedTimer waited;
    waited.start();
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        bool ready = dialog && status(dialog) == "Срез N 0 считан" &&
                     !QApplication::overrideCursor(); // no read in progress
        // After 20 seconds the answer goes ahead anyway, so that an open dialog is closed and the
        // checks below report what it showed.
        if (!ready && waited.elapsed() < 20000)
            return;
        // Stopped before the click, since the read it starts lets timers in and this handler would
        // otherwise run again inside itself.
        poll.stop();
        title = dialog->windowTitle();
        before = status(dialog);
        dialog->findChild<QToolButton*>("RefreshToolButton")->click();
        after = status(dialog);
        value = cell(dialog, 1, 3);
        dialog->close();
    });
    poll.start(20);
    EXPECT_EQ(0, Invoke2(8, 0, "TAVR", &input, &out, NoStatusWindow));
    EXPECT_EQ("Срезы", title);
    EXPECT_EQ("Срез N 0 считан", before);
    EXPECT_EQ("Срез N 1 считан", after);
    EXPECT_EQ("50", value);
    std::ifstream log(Folder + "/sim.log");
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    // A Modbus request to device 1 with function 0x14, read file record. Its first group starts at
    // record 0x0014, the 20 where the caption table lies, and takes 0x000B = 11 registers: 22
    // bytes, one caption for each quantity. The search text is the beginning of a longer frame.
    EXPECT_NE(std::string::npos, text.find("RTU in: 01 14 1F 06 80 00 00 14 00 0B"));
    // Function 0x10 writes one register at address 0, with the bytes 01 00.
    EXPECT_NE(std::string::npos, text.find("RTU in: 01 10 00 00 00 01 02 01 00"));
}

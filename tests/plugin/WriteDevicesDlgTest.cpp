// "Записать в несколько устройств...": the configurator's window with the real plug-in, the
// devices played by one simulator over TCP that serves some addresses and leaves another
// silent. The plug-in keeps its device list beside this test program, which has an output
// folder of its own.

#include "configurator/WriteDevicesDlg.h"
#include "AccessibleTestHelpers.h"
#include "DevSimProcess.h"
#include "MnemonicTestHelpers.h"
#include "PluginTestPeers.h"
#include "Shared/Forms/Mnemonics.h"
#include "Shared/Units/SysUtils.h"
#include "Shared/Units/TextLocale.h"
#include "configurator/MainFrm.h"
#include "configurator/ParamFiles.h"
#include "configurator/WindowTestHelpers.h"

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>

static auto* const Environment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

namespace {

// An address byte and a few fields after it: 1+2+4 = 7 bytes.
const char* const Scheme = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<Object name=\"Прибор\" lib=\"TAVR.dll\" type=\"TAVR\">"
                           "<Object name=\"Связь\"><UInt8 name=\"Адрес\" def=\"1\"/></Object>"
                           "<UInt16 name=\"Уставка\" def=\"2\"/><Int32 name=\"Смещение\" "
                           "def=\"-3\"/><Float name=\"Коэффициент\" def=\"1,5\"/></Object>";
const char* const AddressField = "Прибор/Связь/Адрес";
const int AreaSize = 11;
const std::string Silent = "Нет ответа от устройства при чтении блока (адрес 32, длина 16)";

class WriteDevicesDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_symlink(std::string(std::getenv("SUITE_BIN_DIR")) + "/TAVR.so",
                                        Folder.Path("TAVR.so").toStdString());
        ListFile = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "TAVR.dvs";
        std::filesystem::remove(ListFile);
        Previous = std::filesystem::current_path();
        std::filesystem::current_path(Folder.Dir.path().toStdString());
        // Every device starts with 0xEE in every byte of its area.
        WriteParamHex(Folder.Path("memory.hex").toStdString(),
                      std::vector<uint8_t>(AreaSize, 0xEE));
        Sim = std::make_unique<TDevSimProcess>(
            std::vector<std::string>{"--tcp", "0", "--address", "1,250", "--separate", "--hex",
                                     Folder.Path("memory.hex").toStdString()});
        Port = std::atoi(Sim->FirstLine.c_str());
        Folder.Write("TAVR.scm", Scheme);
    }
    void TearDown() override {
        Dialog.reset();
        if (Frame && Operating)
            Frame->EndOperation();
        Frame.reset();
        Sim.reset();
        std::filesystem::current_path(Previous);
        std::filesystem::remove(ListFile);
    }

    // The devices of the list by name and address, all on the simulator's port.
    void Devices(const std::vector<std::pair<std::string, int>>& devices) {
        std::string text;
        for (const auto& [name, address] : devices)
            text += (text.empty() ? "" : "\n") + std::string("ioType=iotTCP;Name=") + name +
                    ";TCPIP=127.0.0.1;TCPPort=" + std::to_string(Port) +
                    ";Address=" + std::to_string(address);
        std::ofstream(ListFile, std::ios::binary) << Utf8ToAnsi(text);
        Frame = std::make_unique<TMainFrame>(Folder.ProgramFile());
        Frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Frame.get()));
    }
    // The dialog over the window's document, the address field kept in `Kept`.
    void OpenDialog() {
        const char* devices = Frame->Document.Scheme.Binding.GetDevices("TAVR");
        TWriteDevicesDialog::TAddressFieldMemory memory;
        memory.Load = [this] { return Kept; };
        memory.Save = [this](const std::string& path) { Kept = path; };
        // As the window's command does: its own commands wait while the dialog is open.
        if (!Operating)
            Frame->BeginOperation(false, {});
        Operating = true;
        Dialog = std::make_unique<TWriteDevicesDialog>(Frame->Document, devices, memory);
        Dialog->show();
    }
    // "Записать", the question answered with OK; returns the question.
    QString Start() {
        QString asked;
        WhenModal([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            asked = box->windowTitle() + ": " + box->text();
            box->button(QMessageBox::Ok)->click();
        });
        Part<QPushButton>(*Dialog, "StartButton")->click();
        return asked;
    }
    QTableWidget* Results() { return Part<QTableWidget>(*Dialog, "ResultsGrid"); }
    // Each row as "device, address, user data before, after, result, details".
    std::vector<std::string> Rows() {
        std::vector<std::string> rows;
        QTableWidget* table = Results();
        for (int r = 0; r < table->rowCount(); ++r) {
            QStringList cells;
            for (int c = 1; c < table->columnCount(); ++c)
                cells << table->item(r, c)->text();
            rows.push_back(cells.join(", ").toStdString());
        }
        return rows;
    }
    // The device's parameter area, read through the plug-in.
    std::vector<uint8_t> Area(int deviceIndex) {
        TMemoryBlockList sent(true);
        sent.Add(new TMemoryBlock(0, AreaSize));
        TMemoryBlockList* got = nullptr;
        Frame->Document.Scheme.Binding.Invoke2(1, deviceIndex, "TAVR", &sent, &got, NoStatusWindow);
        std::unique_ptr<TMemoryBlockList> owned(got);
        const TMemoryBlock* block = owned->Items(0);
        return std::vector<uint8_t>(block->Data, block->Data + block->Size);
    }
    // The window's image with the address byte as given.
    std::vector<uint8_t> FileArea(uint8_t address) {
        std::vector<uint8_t> bytes(AreaSize);
        bytes[0] = address;
        const uint16_t setpoint = 777;
        const int32_t offset = -3;
        const float ratio = 1.5f;
        std::memcpy(&bytes[1], &setpoint, 2);
        std::memcpy(&bytes[3], &offset, 4);
        std::memcpy(&bytes[7], &ratio, 4);
        return bytes;
    }
    void SetSetpoint() {
        for (const auto& child : *Frame->Document.DataRoot->Children)
            if (child->Scheme && child->Scheme->Name == "Уставка")
                child->Value = Variant(int32_t(777));
    }

    TProgramFolder Folder;
    std::unique_ptr<TDevSimProcess> Sim;
    int Port = 0;
    std::unique_ptr<TMainFrame> Frame;
    std::unique_ptr<TWriteDevicesDialog> Dialog;
    std::optional<std::string> Kept;
    bool Operating = false;
    std::filesystem::path ListFile;
    std::filesystem::path Previous;
};

} // namespace

// Three devices, the second silent: one question for all, the rows appear as the devices end
// while the window goes on answering, two «успешно» and one with the time-out text; each device
// written holds the edited parameters with its own address in the address field.
TEST_F(WriteDevicesDlgTest, ThreeDevicesOneSilentGiveTheirRowsAsTheyEnd) {
    Devices({{"Первый", 1}, {"Молчит", 5}, {"Последний", 250}});
    SetSetpoint();
    Kept = AddressField;
    OpenDialog();
    EXPECT_EQ(QStringList(), UnnamedControls(*Dialog));
    auto* field = Part<QComboBox>(*Dialog, "AddressFieldComboBox");
    EXPECT_EQ(AddressField, field->currentText().toStdString());
    auto* list = Part<QListWidget>(*Dialog, "DeviceListBox");
    ASSERT_EQ(3, list->count());
    EXPECT_EQ("Молчит (127.0.0.1:" + std::to_string(Port) + ")",
              list->item(1)->text().toStdString());

    int ticks = 0;
    QTimer ticking;
    ticking.setInterval(20);
    QObject::connect(&ticking, &QTimer::timeout, [&] { ++ticks; });
    ticking.start();
    EXPECT_EQ("Подтверждение: Записать текущие параметры в отмеченные устройства (3)?", Start());
    ASSERT_TRUE(Dialog->Running());
    // The first device's row is shown while the silent one is still being asked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Results()->rowCount() == 1; }, 20000));
    EXPECT_TRUE(Dialog->Running());
    const int ticksAtFirstRow = ticks;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Dialog->Running(); }, 30000));
    EXPECT_GT(ticks - ticksAtFirstRow, 20) << "the window stopped answering";
    EXPECT_EQ((std::vector<std::string>{"Первый, 1, DEVSIM 8613, DEVSIM 8613, успешно, ",
                                        "Молчит, 5, -, -, ошибка, " + Silent,
                                        "Последний, 250, DEVSIM 8613, DEVSIM 8613, успешно, "}),
              Rows());
    EXPECT_TRUE(std::regex_match(Results()->item(0, 0)->text().toStdString(),
                                 std::regex("\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}")));
    EXPECT_EQ(3, Part<QProgressBar>(*Dialog, "ProgressBar")->value());
    EXPECT_EQ("Записано устройств: 2 из 3", Part<QLabel>(*Dialog, "StatusLabel")->text());
    EXPECT_EQ(QStringList(), UnnamedControls(*Dialog));

    EXPECT_EQ(FileArea(1), Area(0));
    EXPECT_EQ(FileArea(250), Area(2));
    // The window's own parameters keep the file's address.
    EXPECT_EQ(1, Frame->Document.DataRoot->Children->at(0)->Children->at(0)->Value.AsInteger());

    // The report as tavrio provision writes it.
    const QString report = Folder.Path("line.csv");
    WhenModal([&](QWidget* w) { AcceptFileDialog(qobject_cast<QFileDialog*>(w), report); });
    Part<QPushButton>(*Dialog, "SaveReportButton")->click();
    std::ifstream in(report.toStdString(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string saved = std::regex_replace(
        text.str(), std::regex("\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2},"), "");
    EXPECT_EQ("Время,Устройство,Адрес,Данные пользователя до,Данные пользователя после,"
              "Результат,Различия или ошибка\r\n"
              "Первый,1,DEVSIM 8613,DEVSIM 8613,успешно,\r\n"
              "Молчит,5,-,-,ошибка,\"" +
                  Silent +
                  "\"\r\n"
                  "Последний,250,DEVSIM 8613,DEVSIM 8613,успешно,\r\n",
              saved);
}

// Stop while the first device is under way: that device is finished (its row has its own
// result), no further device is begun, and their areas stay as they were.
TEST_F(WriteDevicesDlgTest, StopTakesEffectBetweenDevices) {
    Devices({{"Молчит", 5}, {"Первый", 1}, {"Последний", 250}});
    Kept = AddressField;
    OpenDialog();
    Start();
    ASSERT_TRUE(Dialog->Running());
    auto* status = Part<QLabel>(*Dialog, "StatusLabel");
    ASSERT_TRUE(QTest::qWaitFor([&] { return status->text() == "Запись параметров..."; }, 5000));
    Part<QPushButton>(*Dialog, "StopButton")->click();
    EXPECT_FALSE(Part<QPushButton>(*Dialog, "StopButton")->isEnabled());
    EXPECT_FALSE(Part<QPushButton>(*Dialog, "CloseButton")->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Dialog->Running(); }, 30000));
    EXPECT_EQ((std::vector<std::string>{"Молчит, 5, -, -, ошибка, " + Silent}), Rows());
    EXPECT_EQ("Остановлено. Записано устройств: 0 из 3",
              Part<QLabel>(*Dialog, "StatusLabel")->text());
    EXPECT_EQ(std::vector<uint8_t>(AreaSize, 0xEE), Area(1));
    EXPECT_EQ(std::vector<uint8_t>(AreaSize, 0xEE), Area(2));
}

// The menu "Устройство" opens the dialog over the devices of the list; the address field is
// chosen once (nothing can be written before) and the window keeps it for the scheme; only
// the ticked devices are asked about.
TEST_F(WriteDevicesDlgTest, TheAddressFieldIsChosenOnceForTheScheme) {
    Devices({{"Первый", 1}, {"Последний", 250}});
    QAction* command = nullptr;
    for (QAction* a : Part<QMenu>(*Frame, "DeviceMenu")->actions())
        if (a->objectName() == "acWriteDevices")
            command = a;
    ASSERT_NE(nullptr, command);
    EXPECT_EQ("Записать в несколько устройств...", ShownText(command->text()));
    for (const char* expected : {"", AddressField}) {
        QString asked;
        WhenModal([&](QWidget* w) {
            auto* dialog = qobject_cast<TWriteDevicesDialog*>(w);
            ASSERT_NE(nullptr, dialog);
            EXPECT_EQ(QStringList(), MnemonicProblems(*dialog));
            auto* field = Part<QComboBox>(*dialog, "AddressFieldComboBox");
            auto* start = Part<QPushButton>(*dialog, "StartButton");
            EXPECT_EQ(expected, field->currentText().toStdString());
            if (field->currentIndex() < 0) {
                EXPECT_FALSE(start->isEnabled());
                // Whole numbers that reach 247; the real number is left out.
                EXPECT_EQ((QStringList{"Не менять (адрес из файла)", AddressField, "Прибор/Уставка",
                                       "Прибор/Смещение"}),
                          [&] {
                              QStringList items;
                              for (int i = 0; i < field->count(); ++i)
                                  items << field->itemText(i);
                              return items;
                          }());
                field->setCurrentIndex(field->findText(AddressField));
                emit field->activated(field->currentIndex());
            }
            EXPECT_TRUE(start->isEnabled());
            // Nothing ticked: nothing to write.
            auto* list = Part<QListWidget>(*dialog, "DeviceListBox");
            list->item(0)->setCheckState(Qt::Unchecked);
            list->item(1)->setCheckState(Qt::Unchecked);
            EXPECT_FALSE(start->isEnabled());
            list->item(1)->setCheckState(Qt::Checked);
            WhenModal([&](QWidget* box) {
                asked = qobject_cast<QMessageBox*>(box)->text();
                qobject_cast<QMessageBox*>(box)->button(QMessageBox::Cancel)->click();
            });
            start->click();
            EXPECT_FALSE(dialog->Running());
            Part<QPushButton>(*dialog, "CloseButton")->click();
        });
        command->trigger();
        EXPECT_EQ("Записать текущие параметры в отмеченные устройства (1)?", asked);
    }
    EXPECT_EQ(AddressField, Frame->ReadSetting("WriteDevices", "TAVR").value_or("?"));
    // Declined: nothing was written.
    EXPECT_EQ(std::vector<uint8_t>(AreaSize, 0xEE), Area(1));
}

// Closing the window while it writes stops after the device under way and closes it then; a
// window destroyed meanwhile waits for that device too, serving what the plug-in asks of it.
TEST_F(WriteDevicesDlgTest, ClosingWhileWritingEndsAfterTheDeviceUnderWay) {
    Devices({{"Молчит", 5}, {"Первый", 1}});
    Kept = AddressField;
    OpenDialog();
    Start();
    // The silent first device is under way (it stays at this text for seconds).
    auto* status = Part<QLabel>(*Dialog, "StatusLabel");
    ASSERT_TRUE(QTest::qWaitFor([&] { return status->text() == "Запись параметров..."; }, 5000));
    Dialog->close();
    EXPECT_TRUE(Dialog->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Dialog->Running(); }, 30000));
    EXPECT_FALSE(Dialog->isVisible());
    EXPECT_EQ((std::vector<std::string>{"Молчит, 5, -, -, ошибка, " + Silent}), Rows());

    OpenDialog();
    Start();
    status = Part<QLabel>(*Dialog, "StatusLabel");
    ASSERT_TRUE(QTest::qWaitFor([&] { return status->text() == "Запись параметров..."; }, 5000));
    Dialog.reset();
    EXPECT_EQ(std::vector<uint8_t>(AreaSize, 0xEE), Area(1));
}

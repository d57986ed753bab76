// Finding devices from the connection dialog: the line of the chosen device searched against
// the simulator, the devices found listed and turned into device list entries.
#include "plugin/FindDevicesDlg.h"

#include "DevSimProcess.h"
#include "Shared/Units/StrRoutines.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace {

// QApplication keeps a reference to argc and the argv array, so these live as globals as long as
// it does. They are initialised top to bottom, before main, which gives each test an application
// object before it builds a widget.
int argc = 1;
char name[] = "FindDevicesDlgTest";
char* argv[] = {name, nullptr};
QApplication* App = new QApplication(argc, argv);

// One simulator process serves the whole suite, while each test builds its own dialog, so the
// tests share the line but no dialog state.
class FindDevicesDlgTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The process id in the folder name keeps two runs on one machine from sharing links.
        Ports =
            std::filesystem::temp_directory_path() / ("find-devices-" + std::to_string(::getpid()));
        std::filesystem::create_directories(Ports);
        ::setenv("TAVR_PORT_DIR", Ports.c_str(), 1);
        // The link name COM9 has to agree with SerialComNumber=9 in Line. Addresses 1, 5 and 250
        // are the ones expected to answer below.
        Sim = new TDevSimProcess({"--link", (Ports / "COM9").string(), "--address", "1,5,250",
                                  "--baud", "19200", "--modification", "3", "--user-data",
                                  "PANEL 4"});
    }
    static void TearDownTestSuite() {
        // The simulator goes first, since its link lies in the folder removed next.
        delete Sim;
        std::filesystem::remove_all(Ports);
    }
    QStringList Found(TFindDevicesDialog& dialog) {
        QStringList items;
        auto* list = dialog.findChild<QListWidget*>();
        for (int i = 0; i < list->count(); ++i)
            items << list->item(i)->text();
        return items;
    }
    // Fields are told apart by accessible name, which is the label text with its colon. Null comes
    // back when none matches, so the strings in the tests must follow the dialog's labels exactly.
    QLineEdit* Edit(TFindDevicesDialog& dialog, const char* name) {
        for (QLineEdit* edit : dialog.findChildren<QLineEdit*>())
            if (edit->accessibleName() == name)
                return edit;
        return nullptr;
    }
    static inline std::filesystem::path Ports;
    static inline TDevSimProcess* Sim = nullptr;
    // The speed of 57600 is one the tests replace, so a found speed of 19200 cannot have come from
    // this line.
    const std::string Line =
        "Name=Щит;ioType=iotSerial;SerialComNumber=9;SerialBaudRate=57600;Address=1";
};

} // namespace

TEST_F(FindDevicesDlgTest, TheDevicesOnTheLineAreFoundAndBecomeEntries) {
    TFindDevicesDialog dialog(Line);
    dialog.show();
    Edit(dialog, "Скорости:")->setText("9600,19200");
    // The range 1-6 and the single 250 make seven addresses, and with two speeds 14 combinations.
    // Three devices answer at each speed, hence six rows, ordered by speed and then by address.
    Edit(dialog, "Адреса:")->setText("1-6,250");
    dialog.StartSearch();
    // qWaitFor runs the event loop while it waits. The assertion stops the test here, so a
    // half-filled list is not compared.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.Searching(); }, 20000));
    QTest::qWait(150); // the list follows the search on its timer
    // A line on a pseudo-terminal carries any speed, so the devices answer at both.
    EXPECT_EQ((QStringList{"Адрес 1, 9600 бод, RTU, ПМ8613/2-4, PANEL 4",
                           "Адрес 5, 9600 бод, RTU, ПМ8613/2-4, PANEL 4",
                           "Адрес 250, 9600 бод, RTU, ПМ8613/2-4, PANEL 4",
                           "Адрес 1, 19200 бод, RTU, ПМ8613/2-4, PANEL 4",
                           "Адрес 5, 19200 бод, RTU, ПМ8613/2-4, PANEL 4",
                           "Адрес 250, 19200 бод, RTU, ПМ8613/2-4, PANEL 4"}),
              Found(dialog));
    auto* list = dialog.findChild<QListWidget*>();
    // Rows 4 and 5 stay checked: addresses 5 and 250 at 19200.
    for (int i = 0; i < 6; ++i)
        if (i != 4 && i != 5)
            list->item(i)->setCheckState(Qt::Unchecked);
    const std::vector<std::string> chosen = dialog.ChosenSettings("Устройство %d", 3);
    ASSERT_EQ(2u, chosen.size());
    // The entry is named after the device and its address, neither by the pattern passed in nor by
    // the name in Line. Speed and address come from the row, the COM number from Line.
    EXPECT_EQ("ПМ8613/2-4 #5", GetParamValue(chosen[0], "Name"));
    EXPECT_EQ("5", GetParamValue(chosen[0], "Address"));
    EXPECT_EQ("19200", GetParamValue(chosen[0], "SerialBaudRate"));
    EXPECT_EQ("9", GetParamValue(chosen[0], "SerialComNumber"));
    EXPECT_EQ("FALSE", GetParamValue(chosen[0], "ASCII"));
    EXPECT_EQ("ПМ8613/2-4 #250", GetParamValue(chosen[1], "Name"));
}

TEST_F(FindDevicesDlgTest, StopEndsTheSearchAtOnceAndKeepsWhatWasFound) {
    TFindDevicesDialog dialog(Line);
    dialog.show();
    Edit(dialog, "Скорости:")->setText("19200");
    dialog.findChild<QComboBox*>()->setCurrentIndex(2); // RTU and ASCII
    dialog.StartSearch();
    // Waiting for two rows rather than for the end leaves the search to be cut short by
    // StopSearch.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Found(dialog).size() == 2; }, 20000));
    const auto start = std::chrono::steady_clock::now();
    dialog.StopSearch();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.Searching(); }, 5000));
    // The wait above allows 5 s, so a slow stop fails here on its time instead of hanging the
    // test.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    // The list's timer gets a chance to run again, so a row added after the stop would show.
    QTest::qWait(150);
    EXPECT_EQ(2, Found(dialog).size());
}

// A device that answers 150 ms late is found with the time-out the line gives (its wire time,
// the longest answer delay and a margin), and missed when the operator sets a shorter one.
TEST_F(FindDevicesDlgTest, TheProbeWaitsAsTheLineNeedsUnlessTheOperatorSetsATime) {
    // This simulator has its own link and ends with the test, before the suite's folder is
    // removed.
    TDevSimProcess late(
        {"--link", (Ports / "COM8").string(), "--address", "7", "--fault", "late:150/all"});
    const std::string line = "Name=Щит;ioType=iotSerial;SerialComNumber=8;Address=1";
    // An empty field leaves the time-out to the line and the late answer is found; 50 ms is
    // shorter than the 150 ms delay, so nothing is.
    for (const auto& [timeout, found] : {std::pair<QString, int>{"", 1}, {"50", 0}}) {
        TFindDevicesDialog dialog(line);
        dialog.show();
        Edit(dialog, "Скорости:")->setText("19200");
        Edit(dialog, "Адреса:")->setText("7");
        Edit(dialog, "Ожидание ответа, мс:")->setText(timeout);
        dialog.StartSearch();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.Searching(); }, 20000));
        QTest::qWait(150);
        const QStringList items = Found(dialog);
        ASSERT_EQ(found, items.size()) << timeout.toStdString();
        // With no device expected the list is empty, and items[0] must not be read.
        if (found) {
            EXPECT_TRUE(items[0].startsWith("Адрес 7, 19200 бод, RTU, ")) << items[0].toStdString();
        }
    }
}

// Lists and times that cannot be searched are refused before anything is sent.
TEST_F(FindDevicesDlgTest, ABadListOrTimeIsRefusedWithoutASearch) {
    const struct {
        const char* Edit;
        QString Text;
        QString Shown;
    } cases[] = {
        {"Адреса:", "0-300",
         "Неверный список адресов: 0-300. Допустимы адреса 1..255, через запятую или "
         "диапазоном 1-10"},
        {"Ожидание ответа, мс:", "0",
         "Неверное время ожидания ответа: 0. Допустимо от 1 до 10000 мс"},
        {"Ожидание ответа, мс:", "сто",
         "Неверное время ожидания ответа: сто. Допустимо от 1 до 10000 мс"},
    };
    for (const auto& c : cases) {
        TFindDevicesDialog dialog(Line);
        Edit(dialog, c.Edit)->setText(c.Text);
        QString shown;
        // The message box runs its own event loop inside StartSearch, so the closing step must be
        // queued before the call. Queued later, it would never run and the box would wait for a
        // user. If no box opens, shown stays empty and the comparison fails.
        QTimer::singleShot(0, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                shown = box->text();
                box->accept();
            }
        });
        dialog.StartSearch();
        EXPECT_EQ(c.Shown, shown);
        EXPECT_FALSE(dialog.Searching());
    }
}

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

int argc = 1;
char name[] = "FindDevicesDlgTest";
char* argv[] = {name, nullptr};
QApplication* App = new QApplication(argc, argv);

class FindDevicesDlgTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Ports =
            std::filesystem::temp_directory_path() / ("find-devices-" + std::to_string(::getpid()));
        std::filesystem::create_directories(Ports);
        ::setenv("TAVR_PORT_DIR", Ports.c_str(), 1);
        Sim = new TDevSimProcess({"--link", (Ports / "COM9").string(), "--address", "1,5,250",
                                  "--baud", "19200", "--modification", "3", "--user-data",
                                  "PANEL 4"});
    }
    static void TearDownTestSuite() {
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
    QLineEdit* Edit(TFindDevicesDialog& dialog, const char* name) {
        for (QLineEdit* edit : dialog.findChildren<QLineEdit*>())
            if (edit->accessibleName() == name)
                return edit;
        return nullptr;
    }
    static inline std::filesystem::path Ports;
    static inline TDevSimProcess* Sim = nullptr;
    const std::string Line =
        "Name=Щит;ioType=iotSerial;SerialComNumber=9;SerialBaudRate=57600;Address=1";
};

} // namespace

TEST_F(FindDevicesDlgTest, TheDevicesOnTheLineAreFoundAndBecomeEntries) {
    TFindDevicesDialog dialog(Line);
    dialog.show();
    Edit(dialog, "Скорости:")->setText("9600,19200");
    Edit(dialog, "Адреса:")->setText("1-6,250");
    dialog.StartSearch();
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
    for (int i = 0; i < 6; ++i)
        if (i != 4 && i != 5)
            list->item(i)->setCheckState(Qt::Unchecked);
    const std::vector<std::string> chosen = dialog.ChosenSettings("Устройство %d", 3);
    ASSERT_EQ(2u, chosen.size());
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return Found(dialog).size() == 2; }, 20000));
    const auto start = std::chrono::steady_clock::now();
    dialog.StopSearch();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.Searching(); }, 5000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    QTest::qWait(150);
    EXPECT_EQ(2, Found(dialog).size());
}

TEST_F(FindDevicesDlgTest, ABadAddressListIsRefusedWithoutASearch) {
    TFindDevicesDialog dialog(Line);
    Edit(dialog, "Адреса:")->setText("0-300");
    QString shown;
    QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = box->text();
            box->accept();
        }
    });
    dialog.StartSearch();
    EXPECT_EQ("Неверный список адресов: 0-300. Допустимы адреса 1..255, через запятую или "
              "диапазоном 1-10",
              shown);
    EXPECT_FALSE(dialog.Searching());
}

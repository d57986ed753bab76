// The plug-in's dialogs by their Alt+letters: every button with a caption, check box, label of an
// input and group of radio buttons has a mnemonic, no two of a dialog on one key, and Alt with the
// letter presses the button.

#include "AccessibleTestHelpers.h"
#include "MnemonicTestHelpers.h"
#include "configurator/WindowTestHelpers.h"
#include "plugin/CalibrateDlg.h"
#include "plugin/CoeffDlg.h"
#include "plugin/CutDlg.h"
#include "plugin/FindDevicesDlg.h"
#include "plugin/IOCnctDlg.h"
#include "plugin/MeasureDlg.h"
#include "plugin/ReadADCDlg.h"

#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>

#include <memory>

static auto* const Environment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

TEST(DialogMnemonicsTest, EveryDialogsButtonsAndLabelsHaveMnemonicsOfTheirOwn) {
    std::vector<std::unique_ptr<QDialog>> dialogs;
    dialogs.push_back(std::make_unique<TIOConnectionDialog>());
    dialogs.push_back(std::make_unique<TFindDevicesDialog>("ioType=iotSerial;SerialBaudRate=9600"));
    dialogs.push_back(std::make_unique<TMeasurementsDialog>());
    dialogs.push_back(std::make_unique<TCutDialog>());
    dialogs.push_back(std::make_unique<TCalibrateDialog>());
    dialogs.push_back(std::make_unique<TCoeffDialog>());
    dialogs.push_back(std::make_unique<TReadADCDialog>());
    for (const auto& dialog : dialogs) {
        SCOPED_TRACE(dialog->metaObject()->className());
        EXPECT_EQ(QStringList(), MnemonicProblems(*dialog));
    }
}

// In the connection settings, Alt+Д adds a device and Alt+И goes to its name, whichever
// control has the focus; a screen reader names the button by the text it shows.
TEST(DialogMnemonicsTest, AltAndTheUnderlinedLetterPressTheButtonAndReachTheField) {
    TIOConnectionDialog dialog;
    dialog.Entries().Assign({"ioType=iotTCP;Name=Щит;TCPIP=10.0.0.9;TCPPort=10002;Address=1"});
    dialog.Entries().Select(0);
    dialog.NewNameFormat = "Устройство %d";
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &dialog; }));
    auto* add = dialog.findChild<QPushButton*>("AddButton");
    EXPECT_EQ("Добавить", ScreenReaderName(add));
    auto* address = dialog.findChild<QSpinBox*>("AddressRxSpinEdit");
    address->setFocus();
    PressMnemonic(address, QChar(u'д'));
    auto* list = dialog.findChild<QListWidget*>("DeviceListBox");
    EXPECT_TRUE(QTest::qWaitFor([&] { return list->count() == 2; }, 5000));
    EXPECT_EQ("Устройство 2", list->item(1)->text());
    auto* name = dialog.findChild<QLineEdit*>("NameEdit");
    PressMnemonic(QApplication::focusWidget(), QChar(u'и'));
    EXPECT_TRUE(name->hasFocus());
    EXPECT_EQ("Имя:", ScreenReaderLabels(name).value(0));
}

/*
 * Runs the calibration dialog against a simulated device and checks both what the user sees and
 * which Modbus requests the device logged. A test opens the device and the dialog, picks a
 * channel, types a reference and clicks the button, then compares the message text, the edit and
 * the request log. The tests run once per line mode, and the expected request bytes are the same
 * in each.
 */
#include "plugin/CalibrateDlg.h"
#include "DialogTestHelpers.h"
#include "PluginTestFolder.h"
#include "Shared/Protocols/Modbus.h"
#include "SimulatedDevice.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

// Registered during static initialisation, so its SetUp runs before the first fixture, whose
// Dialog member is a widget, is constructed. GoogleTest owns and deletes the object.
static auto* const Environment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

namespace {

class CalibrateDlgTest : public TPluginFolderTest, public ::testing::WithParamInterface<TLineMode> {
protected:
    void Open(const std::vector<std::string>& options = {}) {
        Device = std::make_unique<TSimulatedDevice>(GetParam(), options, Folder + "/devsim.log");
        Dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Dialog));
    }
    // Runs before the destructors, so the device goes while Dialog and the base class's Folder,
    // which holds its log, still exist.
    void TearDown() override { Device.reset(); }
    // The :: is needed: inside the class the plain name finds this member, not the helper.
    template <class T> T* Child(const char* name) { return ::Child<T>(&Dialog, name); }
    QRadioButton* Radio(const QString& text) { return ::Radio(&Dialog, text); }
    void Type(const QString& keys) {
        QLineEdit* edit = Child<QLineEdit>("CalibrateEdit");
        // The edit opens with "0", which would otherwise mix with the typed keys.
        edit->clear();
        TypeText(edit, keys);
    }
    QString Calibrate() {
        // Must exist before the click, since a modal box would hold click() until it is answered.
        TBoxAnswer answer;
        Child<QPushButton>("CalibrateButton")->click();
        return answer.Text;
    }

    std::unique_ptr<TSimulatedDevice> Device;
    TCalibrateDialog Dialog;
};

} // namespace

TEST_P(CalibrateDlgTest, CalibratingIaWith5WritesTheSingleToRegisters16And17) {
    Open();
    EXPECT_EQ("Калибровка", Dialog.windowTitle());
    EXPECT_TRUE(Radio("Частота F")->isChecked());
    EXPECT_EQ("0", Child<QLineEdit>("CalibrateEdit")->text());
    Radio("Ток Ia")->click();
    Type("5");
    EXPECT_EQ("Калибровка успешно завершена.", Calibrate());
    // FA is address 250, 10 the write function, 0010 register 16, then 2 registers and 4 bytes.
    // 5.0 is 40A00000h, sent low byte first. Ia has index 4 counting from F, so 8 + 2 x 4 = 16.
    EXPECT_EQ((std::vector<std::string>{"FA 10 00 10 00 02 04 00 00 A0 40"}), Device->Requests());

    uint8_t stored[4] = {};
    ModbusReadBlock(*ActiveDevice, stored, 250, 16, 2, 3, GetParam().Ascii);
    EXPECT_EQ((std::vector<uint8_t>{0x00, 0x00, 0xA0, 0x40}),
              std::vector<uint8_t>(stored, stored + 4));
}

TEST_P(CalibrateDlgTest, ReferenceIsShownBackInTheGeneralNumberForm) {
    Open();
    Radio("Напряжение Uc")->click();
    Type("-230,50");
    EXPECT_EQ("Калибровка успешно завершена.", Calibrate());
    EXPECT_EQ("-230,5", Child<QLineEdit>("CalibrateEdit")->text());
    // -230.5 as a single: 00h 80h 66h C3h, at 8 + 2 x 3
    EXPECT_EQ((std::vector<std::string>{"FA 10 00 0E 00 02 04 00 80 66 C3"}), Device->Requests());
}

TEST_P(CalibrateDlgTest, LettersNeverReachTheEditAndAMalformedNumberIsRefused) {
    Open();
    // The letters and the space are dropped but both commas stay, leaving text that is no number.
    Type("a1,Б2x,3 ");
    EXPECT_EQ("1,2,3", Child<QLineEdit>("CalibrateEdit")->text());
    TBoxAnswer answer;
    Child<QPushButton>("CalibrateButton")->click();
    EXPECT_EQ("Ошибочный формат значения калибровки", answer.Text);
    EXPECT_EQ(QMessageBox::Critical, answer.Icon);
    EXPECT_EQ("1,2,3", Child<QLineEdit>("CalibrateEdit")->text());
    EXPECT_TRUE(Dialog.isVisible());
    EXPECT_TRUE(Device->Requests().empty());
}

TEST_P(CalibrateDlgTest, DeviceErrorsAreShownAndTheDialogStaysOpen) {
    Open({"--fault", "exception:3/all"});
    Type("5");
    EXPECT_EQ("Ошибка 3 при записи MODBUS", Calibrate());
    EXPECT_TRUE(Dialog.isVisible());
    EXPECT_EQ("5", Child<QLineEdit>("CalibrateEdit")->text());
}

TEST_P(CalibrateDlgTest, WithoutAConnectedDeviceNothingIsConverted) {
    Open();
    ActiveDevice->Close();
    // A successful conversion rewrites the edit, so the kept trailing comma shows that the
    // connection is checked first.
    Type("7,");
    EXPECT_EQ("Соединение не установлено", Calibrate());
    EXPECT_EQ("7,", Child<QLineEdit>("CalibrateEdit")->text());
}

TEST_P(CalibrateDlgTest, EnterInTheReferenceNeverCalibratesButSpaceOnTheButtonDoes) {
    Open();
    Type("5");
    {
        TBoxAnswer noBox;
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter})
            QTest::keyClick(Child<QLineEdit>("CalibrateEdit"), key);
        // Gives a box opened later from the event loop time to appear.
        QTest::qWait(50);
        EXPECT_FALSE(noBox.Answered());
    }
    EXPECT_TRUE(Device->Requests().empty());
    EXPECT_EQ("5", Child<QLineEdit>("CalibrateEdit")->text());

    auto* button = Child<QPushButton>("CalibrateButton");
    // In a QDialog either property would let Enter click the button.
    EXPECT_FALSE(button->isDefault() || button->autoDefault());
    TBoxAnswer answer;
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_EQ("Калибровка успешно завершена.", answer.Text);
    // F is checked on opening, so the write goes to register 8.
    EXPECT_EQ((std::vector<std::string>{"FA 10 00 08 00 02 04 00 00 A0 40"}), Device->Requests());
}

TEST_P(CalibrateDlgTest, EveryControlHasAnAccessibleName) {
    Open();
    EXPECT_EQ((QStringList{"Канал измерения", "Частота F", "Напряжение Ua", "Напряжение Ub",
                           "Напряжение Uc", "Ток Ia", "Ток Ib", "Ток Ic", "Эталон", "Калибровать"}),
              ControlNames(&Dialog));
}

INSTANTIATE_TEST_SUITE_P(Lines, CalibrateDlgTest,
                         ::testing::Values(TLineMode{lnPty, false}, TLineMode{lnTcp, false},
                                           TLineMode{lnTcp, true}),
                         LineModeName);

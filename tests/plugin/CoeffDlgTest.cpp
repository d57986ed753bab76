/*
 * Drives the coefficient dialog's real widgets against a simulated Modbus device at address 7,
 * once for each kind of line. A test opens the device and the dialog together, picks a coefficient
 * by radio button, clicks read or write, and then compares three things: the edit's text, the
 * message box text and the requests the device logged. The log holds address, function and data
 * without a checksum, so the same expected strings serve for every line mode. Numbers travel as
 * singles in two registers, low byte first: 0.25 is 3E800000 in hex and goes out as 00 00 80 3E.
 */
#include "plugin/CoeffDlg.h"
#include "DialogTestHelpers.h"
#include "LocaleTestHelpers.h"
#include "PluginTestFolder.h"
#include "Shared/Protocols/Modbus.h"
#include "Shared/Units/TextLocale.h"
#include "SimulatedDevice.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstring>

// The initializer runs before main, so the environment is registered before any test starts. The
// fixture holds a dialog by value, and Qt widgets can't be constructed without a running
// QApplication. GoogleTest owns the environment object and deletes it.
static auto* const Environment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

namespace {

// The parameter picks the line and its framing. GoogleTest builds a new fixture for each test and
// parameter, so each starts with a new dialog and no device until Open is called.
class CoeffDlgTest : public TPluginFolderTest, public ::testing::WithParamInterface<TLineMode> {
protected:
    // Options go to the simulator as command line switches, such as a preset ratio or a fault. The
    // function returns void because the ASSERT macros need that.
    void Open(const std::vector<std::string>& options = {}) {
        Device = std::make_unique<TSimulatedDevice>(GetParam(), options, Folder + "/devsim.log", 7);
        Dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Dialog));
    }
    // The device goes before the members are destroyed, so the simulation has ended by the time
    // the dialog is torn down.
    void TearDown() override { Device.reset(); }
    QLineEdit* Edit() { return Child<QLineEdit>(&Dialog, "CoeffEdit"); }
    // Clicks a button; the text of the message box it showed, empty for none.
    QString Click(const char* button) {
        // Has to exist before the click: a modal box runs its own event loop inside click(), so
        // nothing after that line could answer it.
        TBoxAnswer answer;
        Child<QPushButton>(&Dialog, button)->click();
        return answer.Text;
    }
    // Reads two registers back with function 3, past the dialog, to prove what the device really
    // holds. The four bytes are copied unswapped, which matches the low byte first order on a
    // little-endian host. This read is a request too, so compare the request log before calling
    // it.
    float Stored(int start) {
        uint8_t bytes[4];
        ModbusReadBlock(*ActiveDevice, bytes, 7, start, 2, 3, GetParam().Ascii);
        float value;
        std::memcpy(&value, bytes, 4);
        return value;
    }

    std::unique_ptr<TSimulatedDevice> Device;
    TCoeffDialog Dialog;
};

} // namespace

TEST_P(CoeffDlgTest, ReadingKtReadsRegisters6And7AndShowsTheValue) {
    Open({"--current-ratio", "1.5", "--voltage-ratio", "380"});
    EXPECT_EQ("Коэффициенты", Dialog.windowTitle());
    // The edit starts at 0: opening the dialog reads nothing from the device.
    EXPECT_EQ("0", Edit()->text());
    Radio(&Dialog, "Кт (ток)")->click();
    EXPECT_EQ("", Click("ReadButton"));
    EXPECT_EQ("1,5", Edit()->text());
    Radio(&Dialog, "Кн (напряжение)")->click();
    EXPECT_EQ("", Click("ReadButton"));
    EXPECT_EQ("380", Edit()->text());
    // Each click sends one request for two registers, in the order of the clicks: Кт from register
    // 6, then Кн from register 4.
    EXPECT_EQ((std::vector<std::string>{"07 03 00 06 00 02", "07 03 00 04 00 02"}),
              Device->Requests());
}

TEST_P(CoeffDlgTest, WritingKnSendsTheTypedSingle) {
    Open();
    Edit()->clear();
    // Typed key by key, so the edit's filter sees each character: the space and the letters are
    // dropped and 0,25 stays. No radio button was clicked, so the write goes to Кн, the initial
    // choice.
    TypeText(Edit(), "0,25 кВ");
    EXPECT_EQ("0,25", Edit()->text());
    EXPECT_EQ("", Click("WriteButton"));
    EXPECT_EQ("0,25", Edit()->text());
    EXPECT_EQ((std::vector<std::string>{"07 10 00 04 00 02 04 00 00 80 3E"}), Device->Requests());
    EXPECT_EQ(0.25f, Stored(4));
    EXPECT_EQ(20.0f, Stored(6)); // Кт untouched
}

// Read and written values show in the fewest digits that read back as the same single, with the
// separator of the user's locale as the plug-in takes it when it loads; either separator types.
TEST_P(CoeffDlgTest, ValuesShowShortInTheUsersSeparator) {
    // Takes the separator from the environment into settings the whole process shares, which is
    // why the test puts the defaults back at its end.
    LoadSystemFormatSettings();
    Open({"--current-ratio", "0.1"});
    Radio(&Dialog, "Кт (ток)")->click();
    EXPECT_EQ("", Click("ReadButton"));
    // The single nearest to 0.1 is about 0.100000001; the short form must hide that tail.
    EXPECT_EQ(InEnvironmentNotation("0.1").c_str(), Edit()->text());
    for (const char* typed : {"1.1", "1,1"}) {
        Edit()->setText(typed);
        EXPECT_EQ("", Click("WriteButton")) << typed;
        EXPECT_EQ(InEnvironmentNotation("1.1").c_str(), Edit()->text());
        EXPECT_EQ(1.1f, Stored(6));
    }
    Edit()->setText("1e-7");
    EXPECT_EQ("", Click("WriteButton"));
    // A successful write shows the value again in the program's own notation, hence the capital E.
    // A refused value keeps its spelling, as the failure test checks.
    EXPECT_EQ("1E-7", Edit()->text());
    FormatSettings() = TFormatSettings();
}

TEST_P(CoeffDlgTest, FailuresKeepTheInputAndTheDialog) {
    // The device answers every request with exception 2, so any request that did get through would
    // show a different message from the ones expected below.
    Open({"--fault", "exception:2/all"});
    // Pasted, since the keys would not pass: numbers beyond the single range, which the device
    // would get as an infinity or as 0, and no number.
    const std::pair<const char*, const char*> refused[] = {
        {"1E39",
         "Значение \"1E39\" слишком велико по модулю: устройство получило бы бесконечность"},
        {"-3,5E38",
         "Значение \"-3,5E38\" слишком велико по модулю: устройство получило бы бесконечность"},
        {"1E-46", "Значение \"1E-46\" слишком мало по модулю: устройство получило бы 0"},
        {"-2e-50", "Значение \"-2e-50\" слишком мало по модулю: устройство получило бы 0"},
        {"1,2,3", "Ошибочный формат значения коэффициента"},
    };
    for (const auto& [text, error] : refused) {
        Edit()->setText(text);
        EXPECT_EQ(error, Click("WriteButton"));
        EXPECT_EQ(text, Edit()->text());
    }
    // The refusals happen before anything is sent. This must be checked before the read below,
    // which does reach the device.
    EXPECT_TRUE(Device->Requests().empty());
    EXPECT_EQ("Ошибка 2 при чтении MODBUS", Click("ReadButton"));
    EXPECT_EQ("1,2,3", Edit()->text());
    EXPECT_TRUE(Dialog.isVisible());
    // With the line closed the read is reported in a box as well, instead of being tried.
    ActiveDevice->Close();
    EXPECT_EQ("Соединение не установлено", Click("ReadButton"));
}

TEST_P(CoeffDlgTest, ZeroAndTheEdgesOfTheSingleRangeAreWritten) {
    Open();
    // A zero that was typed as zero is allowed, even with an exponent far below the range; only a
    // nonzero number that would become 0 is refused. The minus of -0,0E-60 survives as the sign
    // bit, the 80 in the last byte.
    const std::pair<const char*, const char*> written[] = {
        {"0", "07 10 00 04 00 02 04 00 00 00 00"},
        {"-0,0E-60", "07 10 00 04 00 02 04 00 00 00 80"},
        {"1E-45", "07 10 00 04 00 02 04 01 00 00 00"},        // the least subnormal
        {"3,4028235E38", "07 10 00 04 00 02 04 FF FF 7F 7F"}, // the largest single
    };
    for (const auto& [text, request] : written) {
        Edit()->setText(text);
        EXPECT_EQ("", Click("WriteButton")) << text;
        EXPECT_EQ(request, Device->Requests().back()) << text;
    }
}

TEST_P(CoeffDlgTest, EnterInTheEditNeitherReadsNorWrites) {
    Open();
    Edit()->clear();
    TypeText(Edit(), "2,5");
    // Stands ready to answer a box during the key presses, so that an unexpected one is noticed
    // instead of blocking the test.
    TBoxAnswer noBox;
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter})
        QTest::keyClick(Edit(), key);
    QTest::qWait(50);
    EXPECT_FALSE(noBox.Answered());
    EXPECT_EQ("2,5", Edit()->text());
    EXPECT_TRUE(Device->Requests().empty());
    for (const char* name : {"ReadButton", "WriteButton"}) {
        // QDialog makes its push buttons auto-default unless told otherwise, and Enter in an edit
        // would then click one of them. Both flags must stay off.
        auto* button = Child<QPushButton>(&Dialog, name);
        EXPECT_FALSE(button->isDefault() || button->autoDefault()) << name;
    }
    // Space still works on the button itself. The list holds exactly one request, which also shows
    // that Enter sent none; 2,5 is 40200000 in hex.
    QTest::keyClick(Child<QPushButton>(&Dialog, "WriteButton"), Qt::Key_Space);
    EXPECT_EQ((std::vector<std::string>{"07 10 00 04 00 02 04 00 00 20 40"}), Device->Requests());
}

// A read or write from a silent device runs beside the dialog, which paints under the busy
// cursor and says what it does on the button; Esc or closing it breaks the exchange off at once
// and closes the dialog, the typed value untouched.
TEST_P(CoeffDlgTest, ASilentDeviceShowsTheReadAndEscOrClosingBreaksItOff) {
    Open({"--fault", "silent/all"});
    struct TCase {
        const char* Button;
        const char* Doing;
        bool Close; // else Esc
    };
    for (const TCase& c :
         {TCase{"ReadButton", "Чтение...", false}, TCase{"WriteButton", "Запись...", true}}) {
        SCOPED_TRACE(c.Button);
        Dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Dialog));
        // As the next operation would: the device opened afresh (a TCP connect takes steps).
        ActiveDevice->Close();
        ASSERT_TRUE(WaitUntil(
            [&] {
                ActiveDevice->Open();
                return ActiveDevice->Connected();
            },
            5000));
        // Set on each pass, since the closed dialog is shown again and the text has to be compared
        // after the break-off.
        Edit()->setText("2,5");
        auto* button = Child<QPushButton>(&Dialog, c.Button);
        QString shown;
        bool enabled = true, busy = false;
        int ticks = 0;
        QTimer count;
        QObject::connect(&count, &QTimer::timeout, [&] { ++ticks; });
        count.start(10);
        // Runs inside click(), which doesn't return until the exchange ends, so the state during
        // the wait can only be sampled from a timer. The results go into locals and are checked
        // afterwards.
        QTimer::singleShot(300, &Dialog, [&] {
            shown = button->text();
            enabled = button->isEnabled();
            busy = QApplication::overrideCursor() &&
                   QApplication::overrideCursor()->shape() == Qt::WaitCursor;
            if (c.Close)
                Dialog.close();
            else
                QTest::keyClick(&Dialog, Qt::Key_Escape);
        });
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ("", Click(c.Button));
        EXPECT_LT(timer.elapsed(), 1500);
        // In 300 ms a 10 ms timer can fire about 30 times; half of that is enough to show that
        // events were served, with room for a slow machine.
        EXPECT_GE(ticks, 15);
        EXPECT_EQ(c.Doing, shown);
        EXPECT_FALSE(enabled);
        EXPECT_TRUE(busy);
        EXPECT_FALSE(Dialog.isVisible());
        // The wait cursor is application-wide, so one left behind would also spoil the second
        // pass.
        EXPECT_EQ(nullptr, QApplication::overrideCursor());
        EXPECT_EQ("2,5", Edit()->text());
        EXPECT_TRUE(button->isEnabled());
        EXPECT_NE(c.Doing, button->text());
    }
}

TEST_P(CoeffDlgTest, EveryControlHasAnAccessibleName) {
    Open();
    // The comparison covers order and repeats: the first and fourth controls share a name.
    EXPECT_EQ((QStringList{"Коэффициент трансформации", "Кн (напряжение)", "Кт (ток)",
                           "Коэффициент трансформации", "Считать", "Записать"}),
              ControlNames(&Dialog));
}

INSTANTIATE_TEST_SUITE_P(Lines, CoeffDlgTest,
                         ::testing::Values(TLineMode{lnPty, false}, TLineMode{lnTcp, false},
                                           TLineMode{lnTcp, true}),
                         LineModeName);

#include "plugin/CutDlg.h"
#include "AccessibleTestHelpers.h"
#include "MeasureDialogTestHelpers.h"
#include "Shared/Forms/Mnemonics.h"
#include "Shared/Units/StrRoutines.h"
#include "Shared/Units/SysUtils.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>
#include <QToolButton>

static auto* const Environment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

namespace {

class CutDlgTest : public TMeasureDialogTest, public ::testing::WithParamInterface<TLinkKind> {
protected:
    void TearDown() override {
        Dialog.reset();
        TMeasureDialogTest::TearDown();
    }
    void Open() {
        Dialog = std::make_unique<TCutDialog>();
        Dialog->findChild<QLabel*>("StatusPanel")->installEventFilter(&Painted);
        Dialog->show();
        Dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Dialog.get()));
    }
    QString Status() { return LabelText(Dialog.get(), "StatusPanel"); }
    QString Cell(int row, int column) {
        return TMeasureDialogTest::Cell(Dialog.get(), row, column);
    }
    bool WaitForStatus(const QString& text) {
        return QTest::qWaitFor([&] { return Status() == text; }, 20000);
    }

    // The status texts in the order they were painted.
    class TPaintedTexts : public QObject {
    public:
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Paint) {
                QString text = static_cast<QLabel*>(watched)->text();
                if (Texts.empty() || Texts.back() != text)
                    Texts.push_back(text);
            }
            return false;
        }
        std::vector<QString> Texts;
    } Painted;
    std::unique_ptr<TCutDialog> Dialog;
};

// The requests that trigger a cut, as the simulator logs them.
std::string TriggerRequest(TLinkKind kind, int counter) {
    if (kind == lkPtyFT12)
        return Format("FT1.2 in: 10 01 77 %02X 00 00", counter);
    if (kind == lkTcpASCII)
        return "ASCII in: " + HexDump(Format(":01100000000102%02X00", counter));
    return Format("RTU in: 01 10 00 00 00 01 02 %02X 00", counter);
}

} // namespace

TEST_P(CutDlgTest, OpeningReadsTheLatestCutAndNewCutTellsTheDeviceOne) {
    Connect(GetParam());
    Open();
    ASSERT_TRUE(WaitForStatus("Срез N 0 считан"));
    EXPECT_EQ("Срез N 0 считан", ScreenReaderName(Dialog->findChild<QLabel*>("StatusPanel")));
    EXPECT_EQ("Срезы", Dialog->windowTitle());
    EXPECT_EQ("230", Cell(9, 3));
    EXPECT_EQ("50", Cell(18, 3));
    if (GetParam() == lkPtyFT12) {
        EXPECT_EQ("Мощность активная общая", Cell(1, 1));
    } else {
        EXPECT_EQ("Ток фазы А", Cell(1, 1));
        EXPECT_EQ("5", Cell(1, 3));
        EXPECT_EQ("30", Cell(2, 1));
        EXPECT_EQ("-", Cell(3, 3));
        EXPECT_TRUE(CaptionsKnown);
    }
    EXPECT_EQ(0u, SimLogCount(TriggerRequest(GetParam(), 1)));
    EXPECT_EQ(0, CutCounter);

    Painted.Texts.clear();
    auto* button = Dialog->findChild<QToolButton*>("RefreshToolButton");
    EXPECT_EQ("Новый срез", ShownText(button->text()));
    EXPECT_EQ("Новый срез", button->accessibleName());
    button->click();
    // The dialog paints while the exchange runs, the text it showed before perhaps once more.
    if (!Painted.Texts.empty() && Painted.Texts.front() == "Срез N 0 считан")
        Painted.Texts.erase(Painted.Texts.begin());
    EXPECT_EQ(
        (std::vector<QString>{"Выполнение среза N 0...", "Чтение среза...", "Срез N 1 считан"}),
        Painted.Texts);
    EXPECT_EQ(1, CutCounter);
    EXPECT_EQ(1u, SimLogCount(TriggerRequest(GetParam(), 1)));
    EXPECT_EQ("230", Cell(9, 3));
    if (GetParam() == lkPtyRTU) {
        EXPECT_EQ(1u, SimLogCount("RTU in: 01 14 ")); // the table was read once, on opening
    }
}

INSTANTIATE_TEST_SUITE_P(Links, CutDlgTest, ::testing::Values(lkPtyRTU, lkTcpASCII, lkPtyFT12),
                         [](const auto& info) { return std::string(LinkName(info.param)); });

TEST_F(TMeasureDialogTest, CutCounterWrapsAt16Bits) {
    Connect(lkPtyRTU);
    CutCounter = 0xFFFF;
    TCutDialog dialog;
    auto* panel = dialog.findChild<QLabel*>("StatusPanel");
    dialog.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->text() == "Срез N 0 считан"; }, 20000));
    dialog.findChild<QAction*>("acNew")->trigger();
    EXPECT_EQ(0, CutCounter);
    EXPECT_EQ("Срез N 0 считан", panel->text());
    EXPECT_EQ(1u, SimLogCount("RTU in: 01 10 00 00 00 01 02 00 00"));
}

// FT1.2 carries the cut request's counter in one byte: from cut 256 on, its low byte.
TEST_F(TMeasureDialogTest, AnFT12CutRequestCarriesTheCountersLowByte) {
    Connect(lkPtyFT12);
    CutCounter = 0x0123;
    TCutDialog dialog;
    auto* panel = dialog.findChild<QLabel*>("StatusPanel");
    dialog.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->text() == "Срез N 0 считан"; }, 20000));
    dialog.findChild<QAction*>("acNew")->trigger();
    EXPECT_EQ(0x0124, CutCounter);
    EXPECT_EQ(1u, SimLogCount("FT1.2 in: 10 01 77 24 00 00"));
    EXPECT_EQ(0u, SimLogCount("FT1.2 in: 10 01 77 24 01"));
}

// The error box takes the activation away. A window manager gives it back as the box closes,
// which reads nothing; without one nothing comes back, and the operator's next activation reads
// the latest cut.
TEST_F(TMeasureDialogTest, CutFailureShowsTheErrorBoxAndKeepsTheGrid) {
    // Opening reads the table and the cut; each "Новый срез" then fails at its trigger.
    Connect(lkPtyRTU, {"--fault", "ok/2", "--fault", "exception:2/1", "--fault", "ok/1", "--fault",
                       "exception:2/1"});
    TCutDialog dialog;
    dialog.show();
    auto* panel = dialog.findChild<QLabel*>("StatusPanel");
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->text() == "Срез N 0 считан"; }, 20000));
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    WhenModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(nullptr, box);
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        box->accept();
    });
    dialog.findChild<QAction*>("acNew")->trigger();
    EXPECT_EQ("Ошибка", title);
    EXPECT_EQ("Ошибка 2 при записи MODBUS", text);
    EXPECT_EQ(QMessageBox::Critical, icon);
    EXPECT_EQ("", panel->text());
    EXPECT_EQ("230", TMeasureDialogTest::Cell(&dialog, 9, 3));
    EXPECT_EQ(1, CutCounter);

    QWidget elsewhere;
    elsewhere.show();
    auto activate = [&](QWidget& window) {
        window.activateWindow();
        return QTest::qWaitFor([&] { return window.isActiveWindow(); }, 5000);
    };
    // No window manager: the box closed and no activation came; a later one reads.
    QTest::qWait(400);
    ASSERT_TRUE(activate(elsewhere));
    ASSERT_TRUE(activate(dialog));
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel->text() == "Срез N 0 считан"; }, 5000))
        << panel->text().toStdString();

    // A window manager: the activation comes back as the box closes.
    WhenModal([](QWidget* modal) { static_cast<QDialog*>(modal)->accept(); });
    dialog.findChild<QAction*>("acNew")->trigger();
    EXPECT_EQ("", panel->text());
    ASSERT_TRUE(activate(dialog));
    QTest::qWait(100);
    EXPECT_EQ("", panel->text());
}

// Against a silent device the cut is read beside the dialog: it paints under the busy cursor,
// and Esc or closing it breaks the exchange off at once and closes it, without an error box.
// The checks run from a timer, since the dialog serves its events inside the exchange's wait.
TEST_F(TMeasureDialogTest, ASilentDeviceLetsTheCutsDialogPaintAndEscOrClosingBreaksOff) {
    for (bool close : {false, true}) {
        SCOPED_TRACE(close ? "close" : "Esc");
        Connect(lkPtyRTU, {"--fault", "silent/all"});
        CaptionsKnown = false;
        TCutDialog dialog;
        auto* panel = dialog.findChild<QLabel*>("StatusPanel");
        int ticks = 0;
        QTimer count;
        QObject::connect(&count, &QTimer::timeout, [&] { ++ticks; });
        bool box = false;
        QTimer boxWatch;
        QObject::connect(&boxWatch, &QTimer::timeout, [&] {
            if (auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                box = true;
                shown->reject();
            }
        });
        boxWatch.start(5);
        QString status;
        bool busy = false;
        int ticksWaiting = 0;
        QElapsedTimer sinceBreakOff;
        QTimer::singleShot(1000, &dialog, [&] {
            status = panel->text();
            busy = QApplication::overrideCursor() &&
                   QApplication::overrideCursor()->shape() == Qt::WaitCursor;
            ticksWaiting = ticks;
            sinceBreakOff.start();
            if (close)
                dialog.close();
            else
                QTest::keyClick(&dialog, Qt::Key_Escape);
        });
        dialog.show();
        count.start(10);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return sinceBreakOff.isValid() && !dialog.isVisible(); }, 5000));
        EXPECT_LT(sinceBreakOff.elapsed(), 1000);
        EXPECT_EQ("Чтение параметров...", status);
        EXPECT_TRUE(busy);
        EXPECT_GE(ticksWaiting, 30); // the window served its events while it waited
        QTest::qWait(50);
        EXPECT_EQ(nullptr, QApplication::overrideCursor());
        EXPECT_FALSE(box);
        ActiveDevice.reset();
        Sim.reset();
    }
}

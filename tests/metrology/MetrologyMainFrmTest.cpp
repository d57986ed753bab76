#include "metrology/MainFrm.h"
#include "plugin/TrendWnd.h"

#include "AccessibleTestHelpers.h"
#include "LocaleTestHelpers.h"
#include "MetrologyTestHelpers.h"
#include "MnemonicTestHelpers.h"
#include "PortHolder.h"
#include "Shared/Forms/Mnemonics.h"
#include "Shared/Units/TextLocale.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTime>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <thread>

#include <pty.h>

static auto* const Environment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

namespace {

using TClock = std::chrono::steady_clock;

class MainFrmTest : public TMetrologyFolderTest {
protected:
    void SetUp() override {
        FormatSettings() = TFormatSettings();
        Form = std::make_unique<TMainForm>();
        Form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    }
    void TearDown() override { Form.reset(); }

    template <class T> T* Child(const QString& name) {
        T* child = Form->findChild<T*>(name);
        EXPECT_NE(nullptr, child) << name.toStdString();
        return child;
    }
    QAction* Action(const char* name) { return Child<QAction>(name); }
    QString Field(int n) { return Child<QLineEdit>(QString("Edit%1").arg(n))->text(); }
    QString Label(const char* name) { return Child<QLabel>(name)->text(); }
    QString Status() { return Label("StatusPanel"); }
    void Start(const QString& port = "COM7") {
        Child<QComboBox>("PortComboBox")->setCurrentText(port);
        Action("acRun")->trigger();
    }
    bool WaitFor(const std::function<bool()>& condition, int milliseconds = 15000) {
        return QTest::qWaitFor(condition, milliseconds);
    }
    bool WaitForData() {
        return WaitFor([&] { return !Label("HardwareLabel").isEmpty(); });
    }
    // The enabled actions among those that polling switches.
    QStringList EnabledActions() {
        QStringList enabled;
        for (const char* name : {"acRun", "acStop", "acCalibrate", "acWrite", "acADC", "acSave"})
            if (Action(name)->isEnabled())
                enabled << name;
        return enabled;
    }

    std::unique_ptr<TMainForm> Form;
};

TEST_F(MainFrmTest, TheWindowShowsItsGroupsFieldsAndActions) {
    EXPECT_EQ("Метрология 8613", Form->windowTitle());
    EXPECT_EQ(QSize(777, 470), Form->minimumSize());
    EXPECT_EQ(QSize(777, 470), Form->size());
    // After the ports that exist on this machine: COM1 to COM255.
    auto* ports = Child<QComboBox>("PortComboBox");
    ASSERT_LE(255, ports->count());
    EXPECT_EQ("COM1", ports->itemText(ports->count() - 255));
    EXPECT_EQ("COM255", ports->itemText(ports->count() - 1));

    // Each group with its fields from top to bottom, column by column.
    const struct {
        const char* Title;
        std::vector<int> Fields;
        const char* Captions;
    } groups[] = {
        {"Ток", {15, 16, 17}, "Ia: Ib: Ic:"},
        {"Напряжение", {9, 10, 11, 12, 14, 13}, "Ua: Ub: Uc: Uab: Ubc: Uac:"},
        {"Частота", {18}, "F:"},
        {"Активная мощность", {2, 3, 4, 1}, "Pa: Pb: Pc: P_:"},
        {"Реактивная мощность", {6, 7, 8, 5}, "Qa: Qb: Qc: Q_:"},
        {"Полная мощность", {20, 21, 22, 19}, "Sa: Sb: Sc: S_:"},
    };
    for (const auto& g : groups) {
        QGroupBox* box = nullptr;
        for (QGroupBox* b : Form->findChildren<QGroupBox*>())
            if (b->title() == g.Title)
                box = b;
        ASSERT_NE(nullptr, box) << g.Title;
        QStringList captions;
        int lastTop = -1, lastLeft = -1;
        for (int n : g.Fields) {
            auto* label = Child<QLabel>(QString("L%1").arg(n));
            auto* edit = Child<QLineEdit>(QString("Edit%1").arg(n));
            EXPECT_EQ(box, label->parentWidget()) << n;
            EXPECT_EQ(box, edit->parentWidget()) << n;
            EXPECT_TRUE(edit->isReadOnly());
            EXPECT_EQ(edit, label->buddy());
            // Down the column, or on to the next column.
            EXPECT_TRUE(edit->y() > lastTop || edit->x() > lastLeft) << n;
            lastTop = edit->y();
            lastLeft = edit->x();
            captions << label->text();
        }
        EXPECT_EQ(g.Captions, captions.join(' ')) << g.Title;
    }

    const struct {
        const char* Name;
        const char* Text;
        QKeySequence Key;
    } actions[] = {
        {"acRun", "Старт", QKeySequence(Qt::Key_F9)},
        {"acStop", "Стоп", QKeySequence(Qt::Key_F12)},
        {"acCalibrate", "Калибровка...", QKeySequence(Qt::Key_F10)},
        {"acWrite", "Запись...", QKeySequence(Qt::Key_F11)},
        {"acADC", "АЦП...", QKeySequence(Qt::Key_F8)},
        {"acSave", "Записать", QKeySequence()},
    };
    for (const auto& a : actions) {
        EXPECT_EQ(a.Text, ShownText(Action(a.Name)->text()));
        EXPECT_EQ(a.Key, Action(a.Name)->shortcut()) << a.Name;
    }
    // The tool bar: the port list, then Start, Calibration, Write and Stop; ADC has no button.
    QStringList bar;
    for (QAction* a : Child<QToolBar>("ToolBar")->actions())
        bar << (a->objectName().isEmpty() ? "port" : a->objectName());
    EXPECT_EQ("port acRun acCalibrate acWrite acStop acTrend", bar.join(' '));
    EXPECT_EQ("Калибровка...", ShownText(Child<QToolButton>("acCalibrateButton")->text()));
    EXPECT_EQ("Запись...", ShownText(Child<QToolButton>("acWriteButton")->text()));
    EXPECT_EQ("Мetrology.xls", Child<QLineEdit>("FileEdit")->text());
    EXPECT_EQ(QChar(0x041C), Child<QLineEdit>("FileEdit")->text()[0]);
    EXPECT_EQ(QStringList({"acRun", "acSave"}), EnabledActions());
    EXPECT_FALSE(Child<QProgressBar>("ProgressBar")->isVisible());
}

TEST_F(MainFrmTest, TheStateHintNumbersTheBitsFromFifteenDownAndStaysTenSeconds) {
    auto* state = Child<QLabel>("StateLabel");
    QStringList lines = state->toolTip().split('\n');
    ASSERT_EQ(16, lines.size());
    EXPECT_EQ("15 бит. Данные результата измерения недостоверны.", lines[0]);
    EXPECT_EQ("12 бит. (резерв)", lines[3]);
    EXPECT_EQ("7 бит. Переполнение по частоте F.", lines[8]);
    EXPECT_EQ("0 бит. Переполнение по току Ia.", lines[15]);
    EXPECT_EQ(10000, state->toolTipDuration());
}

TEST_F(MainFrmTest, EveryControlHasAnAccessibleName) {
    for (QWidget* w : Form->findChildren<QWidget*>()) {
        bool control = qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) ||
                       qobject_cast<QAbstractButton*>(w) || qobject_cast<QProgressBar*>(w) ||
                       qobject_cast<QGroupBox*>(w);
        if (!control || w->objectName() == "qt_toolbar_ext_button")
            continue;
        if (qobject_cast<QLineEdit*>(w) && qobject_cast<QComboBox*>(w->parentWidget()))
            continue;
        EXPECT_FALSE(w->accessibleName().isEmpty())
            << w->metaObject()->className() << " " << w->objectName().toStdString();
    }
}

// Every window of the program by its Alt+letters: the main window with its menu, and the
// dialogs it opens.
TEST_F(MainFrmTest, EveryWindowsMenusAndButtonsHaveMnemonicsOfTheirOwn) {
    EXPECT_EQ(QStringList(), MnemonicProblems(*Form));
    const QList<QDialog*> dialogs = Form->findChildren<QDialog*>();
    EXPECT_EQ(4, dialogs.size()); // the coefficients, calibration, ADC and the line's panel
    for (QDialog* dialog : dialogs) {
        SCOPED_TRACE(dialog->objectName().toStdString());
        EXPECT_EQ(QStringList(), MnemonicProblems(*dialog));
    }
}

TEST_F(MainFrmTest, PollingFillsEveryFieldAndTheInformationLines) {
    StartSimulator(
        {"--steady", "--user-data", Utf8ToAnsi("Щит 5")}); // the device holds Windows-1251
    Start();
    EXPECT_EQ(QStringList({"acStop", "acCalibrate", "acWrite", "acADC", "acSave"}),
              EnabledActions());
    EXPECT_FALSE(Child<QComboBox>("PortComboBox")->isEnabled());
    EXPECT_TRUE(Child<QProgressBar>("ProgressBar")->isVisible());
    ASSERT_TRUE(WaitForData()) << Status().toStdString();
    EXPECT_EQ("ПМ8613/1-4", Label("HardwareLabel"));
    EXPECT_EQ("0000", Label("StateLabel"));
    EXPECT_EQ("Кн = 100,000, Кт = 20,000", Label("CoeffLabel"));
    EXPECT_EQ("Щит 5", Label("UserLabel"));
    // A screen reader reads each line as its caption and the value shown, and the status as it
    // is shown.
    const struct {
        const char* name;
        QString caption;
    } lines[] = {{"HardwareLabel", "Модификация аппаратной части:"},
                 {"StateLabel", "Регистр состояний:"},
                 {"CoeffLabel", "Коэффициенты трансформации:"},
                 {"UserLabel", "Пользовательские данные:"}};
    for (const auto& line : lines) {
        EXPECT_EQ(Label(line.name), ScreenReaderName(Child<QLabel>(line.name))) << line.name;
        EXPECT_EQ(QStringList{line.caption}, ScreenReaderLabels(Child<QLabel>(line.name)));
    }
    ASSERT_TRUE(WaitFor([&] { return !Status().isEmpty(); }));
    EXPECT_EQ(Status(), ScreenReaderName(Child<QLabel>("StatusPanel")));
    // 230 V phases, 5 A, 50 Hz, power factor 0.9 (as near as a float gets).
    const char* expected[23] = {"",        "3105,04", "1035,01", "1035,01", "1035,01", "1503,74",
                                "501,246", "501,246", "501,246", "230",     "230",     "230",
                                "398,372", "398,372", "398,372", "5",       "5",       "5",
                                "50",      "3450",    "1150",    "1150",    "1150"};
    for (int n = 1; n <= 22; ++n)
        EXPECT_EQ(expected[n], Field(n)) << "Edit" << n;
    // The measurement record comes from input registers 200 to 245.
    EXPECT_FALSE(Requests("01 04 00 C8 00 2E").empty());
    EXPECT_TRUE(Requests("01 04 00 00").empty());
}

// "График" plots the readings the polling takes, with no request of its own.
TEST_F(MainFrmTest, TheTrendPlotFillsFromThePolling) {
    StartSimulator({"--steady"});
    Start();
    Action("acTrend")->trigger();
    auto* trend = Form->findChild<TTrendWindow*>();
    ASSERT_NE(nullptr, trend);
    EXPECT_TRUE(trend->isVisible());
    ASSERT_TRUE(WaitFor([&] { return trend->Series().Size() >= 2; }));
    Action("acStop")->trigger();
    const TTrendSeries& series = trend->Series();
    EXPECT_EQ(Requests("01 04 00 C8 00 2E").size(), series.Size());
    const TTrendSample& last = series.At(series.Size() - 1);
    EXPECT_FLOAT_EQ(230.0f, last.Values[8]); // Ua
    EXPECT_FLOAT_EQ(5.0f, last.Values[14]);  // Ia
    EXPECT_FLOAT_EQ(50.0f, last.Values[17]); // F
}

// Every label and field shows its whole text inside the window while the device is polled;
// METROLOGY_SCREENSHOT names a PNG file to keep a picture of it.
TEST_F(MainFrmTest, WhilePollingEveryFieldAndLabelIsShownWhole) {
    StartSimulator({"--user-data", Utf8ToAnsi("Стенд 3, поверка")});
    Start();
    ASSERT_TRUE(WaitForData()) << Status().toStdString();
    QTest::qWait(100);
    const QRect window = Form->rect();
    for (QWidget* w : Form->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->objectName().startsWith("qt_"))
            continue;
        QRect inWindow(w->mapTo(Form.get(), QPoint(0, 0)), w->size());
        EXPECT_TRUE(window.contains(inWindow))
            << w->metaObject()->className() << " " << w->objectName().toStdString();
        if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            EXPECT_LE(button->sizeHint().width(), button->width())
                << button->objectName().toStdString() << " \"" << button->text().toStdString()
                << "\"";
        }
        QString text;
        if (auto* label = qobject_cast<QLabel*>(w))
            text = label->text();
        else if (auto* edit = qobject_cast<QLineEdit*>(w))
            text = edit->text() + "0"; // and room for the cursor
        if (text.isEmpty())
            continue;
        int needed = w->fontMetrics().horizontalAdvance(text);
        EXPECT_LE(needed, w->contentsRect().width())
            << w->objectName().toStdString() << " \"" << text.toStdString() << "\"";
    }
    // The port list shows its longest name whole.
    auto* ports = Child<QComboBox>("PortComboBox");
    EXPECT_LE(ports->sizeHint().width(), ports->width());
    if (const char* file = std::getenv("METROLOGY_SCREENSHOT")) {
        EXPECT_TRUE(Form->grab().save(file));
    }
}

TEST_F(MainFrmTest, TheProgressBarStepsWithEachReadingAndWraps) {
    StartSimulator({"--steady"});
    Start();
    auto* progress = Child<QProgressBar>("ProgressBar");
    std::vector<int> seen{progress->value()};
    ASSERT_TRUE(WaitFor([&] {
        if (progress->value() != seen.back())
            seen.push_back(progress->value());
        return seen.size() >= 6;
    }));
    EXPECT_EQ(std::vector<int>({0, 1, 2, 3, 0, 1}), seen);
}

// A good cycle is followed by a pause of half a second: the line is not kept busy.
TEST_F(MainFrmTest, AGoodCycleIsFollowedByAHalfSecondPause) {
    StartSimulator({"--steady"});
    Start();
    ASSERT_TRUE(WaitForData()) << Status().toStdString();
    const size_t before = Requests("01 04 00 C8 00 2E").size();
    QTest::qWait(2000);
    const size_t cycles = Requests("01 04 00 C8 00 2E").size() - before;
    EXPECT_GE(cycles, 1u);
    EXPECT_LE(cycles, 5u);
}

TEST_F(MainFrmTest, ModificationFourShowsNoCurrentRatioAndMissingValues) {
    StartSimulator({"--steady", "--modification", "4", "--state", "0x8001"});
    Start();
    ASSERT_TRUE(WaitForData()) << Status().toStdString();
    EXPECT_EQ("ПМ8613/2-3", Label("HardwareLabel"));
    EXPECT_EQ("8001", Label("StateLabel"));
    EXPECT_EQ("Кн = 100,000, Кт = -", Label("CoeffLabel"));
    EXPECT_EQ("<нет данных>", Field(9)); // Ua
    EXPECT_EQ("<нет данных>", Field(2)); // Pa
    EXPECT_EQ("398,372", Field(12));     // Uab
}

TEST_F(MainFrmTest, APortThatDoesNotExistShowsTheOpenErrorUntilStop) {
    Start("COM200");
    ASSERT_TRUE(WaitFor([&] { return Status().contains("No such file or directory"); }))
        << Status().toStdString();
    EXPECT_EQ("System Error.  Code: 2. No such file or directory", Status());
    EXPECT_TRUE(Field(15).isEmpty());
    EXPECT_TRUE(Action("acStop")->isEnabled()); // still running until Stop
    EXPECT_FALSE(Child<QComboBox>("PortComboBox")->isEnabled());
    Action("acStop")->trigger();
    EXPECT_TRUE(Child<QComboBox>("PortComboBox")->isEnabled());
    EXPECT_EQ(QStringList({"acRun", "acSave"}), EnabledActions());
    EXPECT_EQ("", Status());
    EXPECT_FALSE(Child<QProgressBar>("ProgressBar")->isVisible());
}

TEST_F(MainFrmTest, DialogsOpenedAfterAFailedConnectionReportNoConnection) {
    Start("COM200");
    ASSERT_TRUE(WaitFor([&] { return Status().contains("No such file or directory"); }));
    QString shown;
    WhenModal([&](QWidget* modal) {
        EXPECT_EQ("Калибровка", modal->windowTitle());
        auto answer = WhenMessageBox([&](QMessageBox* box) {
            shown = box->text();
            box->accept();
        });
        modal->findChild<QPushButton*>("CalibrateButton")->click();
        modal->close();
    });
    Action("acCalibrate")->trigger();
    EXPECT_EQ("Соединение не установлено", shown);
    EXPECT_EQ("System Error.  Code: 2. No such file or directory", Status());
}

TEST_F(MainFrmTest, ASilentDeviceShowsEachFailedCycleAndRetriesThreeSecondsLater) {
    // One good cycle (four requests), then one request unanswered in all its three attempts.
    StartSimulator({"--steady", "--fault", "ok/4", "--fault", "silent/3"});
    Start();
    ASSERT_TRUE(WaitForData()) << Status().toStdString();
    const QString error = "Нет ответа от устройства при чтении блока (адрес 4, длина 2)";
    ASSERT_TRUE(WaitFor([&] { return Status() == error; }, 20000)) << Status().toStdString();
    auto failed = TClock::now();
    // The error is shown whole beside the progress bar.
    auto* panel = Child<QLabel>("StatusPanel");
    EXPECT_LE(panel->fontMetrics().horizontalAdvance(error), panel->contentsRect().width());
    EXPECT_LE(panel->mapTo(Form.get(), panel->rect().topRight()).x(),
              Child<QProgressBar>("ProgressBar")->mapTo(Form.get(), QPoint(0, 0)).x());
    EXPECT_EQ("230", Field(9)); // the values of the last good cycle stay
    ASSERT_TRUE(WaitFor([&] { return Status() != error; }, 10000));
    double gap = std::chrono::duration<double>(TClock::now() - failed).count();
    EXPECT_GT(gap, 2.5);
    EXPECT_LT(gap, 5.0);
    EXPECT_EQ("230", Field(9));
}

TEST_F(MainFrmTest, StopBreaksOffAPendingExchangeAtOnce) {
    StartSimulator({"--fault", "silent/all"});
    Start();
    ASSERT_TRUE(WaitFor([&] { return Status() == "Чтение коэффициентов трансформации..."; }));
    QTest::qWait(200);
    auto start = TClock::now();
    Action("acStop")->trigger();
    EXPECT_LT(std::chrono::duration<double>(TClock::now() - start).count(), 1.0);
    EXPECT_EQ(QStringList({"acRun", "acSave"}), EnabledActions());
    // The port is free again: a second start reaches the device.
    Start();
    ASSERT_TRUE(WaitFor([&] { return Status() == "Чтение коэффициентов трансформации..."; }));
}

TEST_F(MainFrmTest, ALineThatHangsUpWhilePollingShowsItsErrorAndStopStillWorks) {
    StartSimulator({"--steady"});
    Start();
    ASSERT_TRUE(WaitForData()) << Status().toStdString();
    StopSimulator();
    ASSERT_TRUE(WaitFor([&] { return Status().contains("Input/output error"); }))
        << Status().toStdString();
    EXPECT_EQ("230", Field(9));
    auto start = TClock::now();
    Action("acStop")->trigger();
    EXPECT_LT(std::chrono::duration<double>(TClock::now() - start).count(), 1.0);
    EXPECT_TRUE(Child<QComboBox>("PortComboBox")->isEnabled());
}

// A dialog's break-off (an ADC stop or Esc on a silent device) leaves the port closed; the
// polling opens it again on its next cycle and goes on.
TEST_F(MainFrmTest, PollingReopensAPortThatABreakOffLeftClosed) {
    StartSimulator({"--steady"});
    Start();
    ASSERT_TRUE(WaitForData()) << Status().toStdString();
    Form->Device().ActiveDevice->Abort();
    size_t before = Requests("01 04 00 C8 00 2E").size();
    ASSERT_TRUE(WaitFor([&] { return Requests("01 04 00 C8 00 2E").size() > before; }, 10000))
        << Status().toStdString();
    EXPECT_TRUE(Form->Device().ActiveDevice->Connected());
    EXPECT_TRUE(Action("acStop")->isEnabled());
}

// A port that another program holds: the status names the port as it was chosen and its holder.
TEST_F(MainFrmTest, ABusyPortSaysWhoHoldsIt) {
    int master = -1, slave = -1;
    char name[256];
    ASSERT_EQ(0, openpty(&master, &slave, name, nullptr, nullptr));
    ::close(slave);
    const std::string link = Folder + "/ports/COM7";
    std::filesystem::create_symlink(name, link);
    {
        TPortHolder holder(name);
        ASSERT_TRUE(holder.Holding);
        Start();
        const QString busy = QString::fromStdString("Порт COM7 (" + link +
                                                    ") занят другой программой: " + holder.Named());
        EXPECT_TRUE(WaitFor([&] { return Status() == busy; })) << Status().toStdString();
    }
    ::close(master);
}

// The adapter pulled (the line hangs up: EIO) and put back under the same name: polling shows
// the error, then opens the port again by itself.
TEST_F(MainFrmTest, AnAdapterThatComesBackIsOpenedAgainByThePolling) {
    StartSimulator({"--steady"});
    Start();
    ASSERT_TRUE(WaitForData()) << Status().toStdString();
    StopSimulator();
    ASSERT_TRUE(WaitFor([&] { return Status().contains("Input/output error"); }))
        << Status().toStdString();
    StartSimulator({"--steady"});
    ASSERT_TRUE(WaitFor([&] { return !Requests("01 04 00 C8 00 2E").empty(); }, 15000))
        << Status().toStdString();
    ASSERT_TRUE(WaitFor(
        [&] { return Status() == "Чтение измерений..." || Status() == "Проверка соединения..."; }));
    EXPECT_TRUE(Action("acStop")->isEnabled());
}

// The simulator gone, the values of the last good cycle stay in grey with that cycle's time
// beside the error; its return clears the mark.
TEST_F(MainFrmTest, ValuesOfAnEarlierCycleAreGreyWithTheirTimeUntilAGoodCycle) {
    auto grey = [&](const char* name) {
        QWidget* widget = Child<QWidget>(name);
        QPalette::ColorRole role =
            qobject_cast<QLineEdit*>(widget) ? QPalette::Text : QPalette::WindowText;
        return widget->palette().color(role) == QColor(0x80, 0x80, 0x80);
    };
    const char* const marked[] = {"Edit9",      "Edit22",     "HardwareLabel",
                                  "StateLabel", "CoeffLabel", "UserLabel"};
    StartSimulator({"--steady"});
    Start();
    ASSERT_TRUE(WaitForData()) << Status().toStdString();
    EXPECT_EQ("", Label("DataTimeLabel"));
    QTime killed = QTime::currentTime();
    StopSimulator();
    ASSERT_TRUE(WaitFor([&] { return !Label("DataTimeLabel").isEmpty(); }))
        << Status().toStdString();
    EXPECT_TRUE(Status().startsWith("System Error.  Code: 5.")) << Status().toStdString();
    QString mark = Label("DataTimeLabel");
    ASSERT_TRUE(mark.startsWith("Данные от ")) << mark.toStdString();
    QTime shown = QTime::fromString(mark.mid(10), "HH:mm:ss");
    ASSERT_TRUE(shown.isValid()) << mark.toStdString();
    EXPECT_LE(shown.secsTo(killed), 3);
    EXPECT_GE(shown.secsTo(killed), 0);
    EXPECT_EQ("230", Field(9));
    for (const char* name : marked)
        EXPECT_TRUE(grey(name)) << name;
    auto* panel = Child<QLabel>("DataTimeLabel");
    EXPECT_LE(panel->fontMetrics().horizontalAdvance(mark), panel->contentsRect().width());
    // The next failed cycles keep the time of the last good one.
    QTest::qWait(3500);
    EXPECT_EQ(mark, Label("DataTimeLabel"));

    StartSimulator({"--steady"});
    ASSERT_TRUE(WaitFor([&] { return Label("DataTimeLabel").isEmpty(); }, 20000))
        << Status().toStdString();
    for (const char* name : marked)
        EXPECT_FALSE(grey(name)) << name;
}

// A field's value, or every field's designation and value, as a spreadsheet takes them, in the
// user's number format.
TEST_F(MainFrmTest, AFieldOrAllFieldsAreCopiedForASpreadsheet) {
    StartSimulator({"--steady"});
    for (char separator : {',', '.'}) {
        SCOPED_TRACE(separator);
        FormatSettings().DecimalSeparator = separator;
        const QString p = separator == ',' ? "3105,04" : "3105.04";
        Start();
        ASSERT_TRUE(WaitFor([&] { return Field(1) == p; })) << Status().toStdString();
        Action("acStop")->trigger();
        auto* edit = Child<QLineEdit>("Edit1");
        Form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
        edit->setFocus();
        edit->deselect();
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(p, QGuiApplication::clipboard()->text());
        edit->setSelection(0, 2);
        QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ("31", QGuiApplication::clipboard()->text());

        EXPECT_EQ(Qt::ActionsContextMenu, edit->contextMenuPolicy());
        QStringList texts;
        for (QAction* action : Child<QLineEdit>("Edit9")->actions())
            texts << action->text();
        EXPECT_EQ(QStringList({"&Копировать", "Копировать &все"}), texts);
        Child<QLineEdit>("Edit9")->actions()[0]->trigger();
        EXPECT_EQ("230", QGuiApplication::clipboard()->text());
        Child<QLineEdit>("Edit9")->actions()[1]->trigger();
        QStringList rows = QGuiApplication::clipboard()->text().split('\n');
        ASSERT_EQ(23, rows.size());
        EXPECT_EQ("", rows[22]); // each row ends in a line end
        EXPECT_EQ("P_\t" + p, rows[0]);
        EXPECT_EQ("Ua\t230", rows[8]);
        for (int n = 1; n <= 22; ++n)
            EXPECT_EQ(Child<QLabel>(QString("L%1").arg(n))->text().chopped(1) + "\t" + Field(n),
                      rows[n - 1]);
    }
    FormatSettings().DecimalSeparator = ',';
}

// The "Связь" panel counts what the line carried since Start: a good cycle of four requests,
// then one request that is unanswered, answered with a bad CRC and with an exception.
TEST_F(MainFrmTest, TheLinePanelCountsRequestsRepliesAndEachFaultSinceStart) {
    StartSimulator({"--steady", "--fault", "ok/4", "--fault", "silent/1", "--fault", "badcrc/1",
                    "--fault", "exception:2/1"});
    Start();
    ASSERT_TRUE(WaitFor([&] { return Status() == "Ошибка 2 при чтении MODBUS"; }, 20000))
        << Status().toStdString();
    Child<QToolButton>("LineButton")->click();
    auto* panel = Child<QWidget>("LinePanel");
    ASSERT_TRUE(panel->isVisible());
    EXPECT_EQ("Связь", panel->windowTitle());
    auto counts = [&] {
        QStringList texts;
        for (const char* name : {"RequestsLabel", "RepliesLabel", "TimeoutsLabel",
                                 "CheckErrorsLabel", "ExceptionsLabel"})
            texts << panel->findChild<QLabel*>(name)->text();
        return texts.join(' ');
    };
    EXPECT_EQ("7 5 1 1 1", counts());
    panel->findChild<QPushButton*>("ResetButton")->click();
    EXPECT_EQ("0 0 0 0 0", counts());
    // The next cycle, three seconds after the failed one, shows in the panel while it is open.
    ASSERT_TRUE(WaitFor([&] { return counts() == "4 4 0 0 0"; }, 10000)) << counts().toStdString();
    Action("acStop")->trigger();
    Start();
    // A new Start counts from nothing again.
    ASSERT_TRUE(WaitFor([&] { return counts() == "4 4 0 0 0"; }, 10000)) << counts().toStdString();
}

// The polling thread never waits for the window: while the window's thread is busy, the
// cycles go on.
TEST_F(MainFrmTest, PollingGoesOnWhileTheWindowIsBusy) {
    StartSimulator({"--steady"});
    Start();
    ASSERT_TRUE(WaitForData()) << Status().toStdString();
    size_t before = Requests("01 04 00 C8 00 2E").size();
    std::this_thread::sleep_for(std::chrono::milliseconds(1800)); // the window serves nothing
    EXPECT_GE(Requests("01 04 00 C8 00 2E").size(), before + 2);
}

TEST_F(MainFrmTest, ACaptureWhilePollingInterleavesWholeRequestsOnly) {
    // Paced, so that the two threads' exchanges take long enough to meet.
    StartSimulator({"--steady", "--baud", "57600"});
    Start();
    ASSERT_TRUE(WaitForData()) << Status().toStdString();
    QString memo, error;
    WhenModal([&](QWidget* modal) {
        auto answer = WhenMessageBox([&](QMessageBox* box) { error = box->text(); });
        modal->findChild<QLineEdit*>("ReadCountEdit")->setText("300");
        auto* start = modal->findChild<QPushButton*>("StartButton");
        start->click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return start->isEnabled(); }, 60000));
        memo = modal->findChild<QPlainTextEdit*>("Memo")->toPlainText();
        modal->close();
    });
    Form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    QTest::keyClick(Form.get(), Qt::Key_F8);
    ASSERT_TRUE(WaitForData());
    Action("acStop")->trigger();
    EXPECT_EQ("", error);

    // Every request that reached the simulator was a whole, well-formed frame, and got its reply.
    std::vector<std::string> log = SimulatorLog();
    int firstSample = -1, lastSample = -1, pollsBetween = 0;
    for (int i = 0; i < static_cast<int>(log.size()); ++i) {
        EXPECT_EQ(0u, log[i].rfind("RTU in: 01 ", 0)) << log[i];
        EXPECT_EQ(std::string::npos, log[i].find("out: (none)")) << log[i];
        if (log[i].rfind("RTU in: 01 04 00 63 00 01", 0) == 0) {
            firstSample = firstSample < 0 ? i : firstSample;
            lastSample = i;
        }
    }
    // The line is taken in turn: a sample whose pause ended during the user data read (which
    // takes longer) goes before the polling's next request, mostly.
    int userDataReads = 0, samplesNext = 0;
    for (int i = firstSample; i < lastSample; ++i) {
        pollsBetween += log[i].rfind("RTU in: 01 04 00 C8 00 2E", 0) == 0;
        if (log[i].rfind("RTU in: 01 03 00 20 00 10", 0) == 0) {
            ++userDataReads;
            samplesNext += log[i + 1].rfind("RTU in: 01 04 00 63 00 01", 0) == 0;
        }
    }
    EXPECT_GE(pollsBetween, 1) << "no polling cycle ran during the capture";
    EXPECT_GE(2 * samplesNext, userDataReads);
    EXPECT_EQ(300u, Requests("01 04 00 63 00 01").size());
    EXPECT_EQ(1u, Requests("01 08 00 02 80 00").size());
    EXPECT_EQ(1u, Requests("01 08 00 02 00 00").size());
    EXPECT_EQ(300, memo.split('\n').size());
    std::string file = ReadFile("ADC.txt");
    EXPECT_EQ(300, std::count(file.begin(), file.end(), '\n'));
    // Each cycle's four requests in their order; the last cycle may have been cut off by Stop.
    std::vector<std::string> cycle = {"01 03 00 04 00 02", "01 03 00 06 00 02", "01 03 00 20 00 10",
                                      "01 04 00 C8 00 2E"};
    size_t step = 0;
    for (const std::string& line : log) {
        if (line.rfind("RTU in: 01 08", 0) == 0 || line.rfind("RTU in: 01 04 00 63", 0) == 0)
            continue;
        EXPECT_EQ(0u, line.rfind("RTU in: " + cycle[step], 0)) << line;
        step = (step + 1) % cycle.size();
    }
}

// Saving answers the question the way the user does and reads what the log file holds.
class MainFrmSaveTest : public MainFrmTest {
protected:
    QString Save(QMessageBox::StandardButton answer) {
        QString question;
        WhenModal([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(nullptr, box);
            question = box->windowTitle() + "|" + box->text();
            box->button(answer)->click();
        });
        Child<QPushButton>("SaveButton")->click();
        return question;
    }
};

TEST_F(MainFrmSaveTest, SavingAppendsTheValuesAsShown) {
    StartSimulator({"--steady"});
    Start();
    ASSERT_TRUE(WaitForData()) << Status().toStdString();
    Action("acStop")->trigger();
    EXPECT_EQ("Подтверждение|0 измерений записано в файле Мetrology.xls. Записать текущее "
              "измерение?",
              Save(QMessageBox::Yes));
    EXPECT_EQ("Подтверждение|1 измерение записано в файле Мetrology.xls. Записать текущее "
              "измерение?",
              Save(QMessageBox::No));
    std::string log = ReadFile("Мetrology.xls");
    size_t headerEnd = log.find("\r\n");
    ASSERT_NE(std::string::npos, headerEnd);
    EXPECT_EQ(Utf8ToAnsi("Дата и время") +
                  "\tP_\tPa\tPb\tPc\tQ_\tQa\tQb\tQc\tUa\tUb\tUc\tUab\tUac\t"
                  "Ubc\tIa\tIb\tIc\tF\tS_\tSa\tSb\tSc",
              log.substr(0, headerEnd));
    std::string data = log.substr(headerEnd + 2);
    // The date and time, then the 22 fields in the numbering of the fields.
    std::string values = data.substr(data.find('\t'));
    EXPECT_EQ("\t3105,04\t1035,01\t1035,01\t1035,01\t1503,74\t501,246\t501,246\t501,"
              "246\t230\t230\t230\t398,372"
              "\t398,372\t398,372\t5\t5\t5\t50\t3450\t1150\t1150\t1150\r\n",
              values);
    EXPECT_EQ(DateTimeToStr(Now()).substr(0, 10), data.substr(0, 10));
}

// Continuous logging answers every question with `answer`, counting them, for as long as the
// returned timer lives.
class MainFrmLogEveryTest : public MainFrmSaveTest {
protected:
    [[nodiscard]] std::unique_ptr<QTimer> AnswerEachQuestion(QMessageBox::StandardButton answer) {
        return WhenMessageBox([this, answer](QMessageBox* box) {
            Questions << box->text();
            box->button(answer)->click();
        });
    }
    void LogEvery(int seconds, bool on) {
        Child<QSpinBox>("LogIntervalSpin")->setValue(seconds);
        Child<QCheckBox>("LogEveryCheck")->setChecked(on);
    }
    // The data lines of the log, each split at its TABs; the date and time in the first field.
    std::vector<QStringList> Rows() {
        std::vector<QStringList> rows;
        QStringList lines = QString::fromStdString(ReadFile("Мetrology.xls")).split("\r\n");
        for (int i = 1; i < lines.size(); ++i)
            if (!lines[i].isEmpty())
                rows.push_back(lines[i].split('\t'));
        return rows;
    }
    QStringList Questions;
};

TEST_F(MainFrmLogEveryTest, TheIntervalIsOneToThreeThousandSixHundredSecondsTenAtFirst) {
    auto* spin = Child<QSpinBox>("LogIntervalSpin");
    EXPECT_EQ("Интервал записи, с", spin->accessibleName());
    EXPECT_EQ(10, spin->value());
    EXPECT_EQ(1, spin->minimum());
    EXPECT_EQ(3600, spin->maximum());
    EXPECT_TRUE(spin->isEnabled());
    auto* check = Child<QCheckBox>("LogEveryCheck");
    EXPECT_EQ("Записывать каждые", ShownText(check->text()));
    EXPECT_EQ("Записывать каждые", check->accessibleName());
    EXPECT_FALSE(check->isChecked());
}

// One question, then a row at each second in the format of a single save; the next save's
// question counts them all.
TEST_F(MainFrmLogEveryTest, WhilePollingARowIsAppendedAtEachIntervalAfterOneQuestion) {
    StartSimulator({"--steady"});
    Start();
    ASSERT_TRUE(WaitForData()) << Status().toStdString();
    {
        auto answering = AnswerEachQuestion(QMessageBox::Yes);
        LogEvery(1, true);
        QTest::qWait(3600);
        LogEvery(1, false);
    }
    EXPECT_EQ(QStringList({"0 измерений записано в файле Мetrology.xls. Записать текущее "
                           "измерение?"}),
              Questions);
    std::vector<QStringList> rows = Rows();
    ASSERT_GE(rows.size(), 4u);
    ASSERT_LE(rows.size(), 5u);
    // The steady values move in their last digit from cycle to cycle; the whole ones do not.
    const QRegularExpression number("^\\d+(,\\d+)?$");
    const std::vector<std::pair<int, QString>> whole = {
        {9, "230"}, {11, "230"}, {15, "5"}, {17, "5"}, {18, "50"}, {19, "3450"}, {22, "1150"}};
    QTime previous;
    for (const QStringList& row : rows) {
        ASSERT_EQ(23, row.size()) << row.join('|').toStdString();
        for (int n = 1; n <= 22; ++n)
            EXPECT_TRUE(number.match(row[n]).hasMatch()) << n << " " << row[n].toStdString();
        for (const auto& [n, value] : whole)
            EXPECT_EQ(value, row[n]) << n;
        EXPECT_EQ(QString::fromStdString(DateTimeToStr(Now()).substr(0, 10)), row[0].left(10));
        QTime time = QTime::fromString(row[0].mid(11), "H:mm:ss");
        ASSERT_TRUE(time.isValid()) << row[0].toStdString();
        if (previous.isValid()) {
            EXPECT_GE(previous.secsTo(time), 1) << row[0].toStdString();
            EXPECT_LE(previous.secsTo(time), 2) << row[0].toStdString();
        }
        previous = time;
    }
    QTest::qWait(1500); // switched off, nothing more is written
    EXPECT_EQ(rows.size(), Rows().size());
    Action("acStop")->trigger();
    QString count = rows.size() == 4 ? "4 измерения" : "5 измерений";
    EXPECT_EQ("Подтверждение|" + count +
                  " записано в файле Мetrology.xls. Записать текущее "
                  "измерение?",
              Save(QMessageBox::No));
}

// The first row waits for a yes; failed cycles and a stopped polling write no row.
TEST_F(MainFrmLogEveryTest, NoAnswersNoRowAndNeitherFailedCyclesNorStoppedPollingWriteOne) {
    // One good cycle (four requests), then silence.
    StartSimulator({"--steady", "--fault", "ok/4", "--fault", "silent/all"});
    Start();
    ASSERT_TRUE(WaitForData()) << Status().toStdString();
    {
        auto answering = AnswerEachQuestion(QMessageBox::No);
        LogEvery(1, true);
        ASSERT_TRUE(WaitFor([&] { return !Questions.isEmpty(); }));
    }
    EXPECT_FALSE(Child<QCheckBox>("LogEveryCheck")->isChecked());
    EXPECT_EQ(0u, Rows().size());
    auto answering = AnswerEachQuestion(QMessageBox::Yes);
    LogEvery(1, true);
    ASSERT_TRUE(WaitFor([&] { return Rows().size() == 1; }));
    QTest::qWait(3500); // the cycles after the good one fail
    EXPECT_EQ(1u, Rows().size());
    Action("acStop")->trigger();
    QTest::qWait(1500);
    EXPECT_EQ(1u, Rows().size());
    EXPECT_EQ(2, Questions.size());
    EXPECT_TRUE(Child<QCheckBox>("LogEveryCheck")->isChecked());
}

// The values a stopped polling left are not a new polling's: no row until its own good cycle.
TEST_F(MainFrmLogEveryTest, ARestartedPollingWritesNoRowBeforeItsFirstGoodCycle) {
    // Two good cycles (four requests each), then silence.
    StartSimulator({"--steady", "--fault", "ok/8", "--fault", "silent/all"});
    Start();
    ASSERT_TRUE(WaitForData()) << Status().toStdString();
    auto answering = AnswerEachQuestion(QMessageBox::Yes);
    LogEvery(3600, true);
    ASSERT_TRUE(WaitFor([&] { return Rows().size() == 1; }));
    // Stopped after the second good cycle, before the silence fails one.
    auto* progress = Child<QProgressBar>("ProgressBar");
    ASSERT_TRUE(WaitFor([&] { return progress->value() == 2; }));
    Action("acStop")->trigger();
    Start();
    LogEvery(1, true);
    QTest::qWait(2500);
    EXPECT_EQ(1u, Rows().size());
    EXPECT_EQ(1, Questions.size());
}

// A fractional value from the device to the log, with the separator of the user's locale as the
// program takes it at start: 49,98 under ru_RU, 49.98 under C.
TEST_F(MainFrmSaveTest, AFractionReachesTheLogInTheUsersSeparator) {
    LoadSystemFormatSettings();
    StartSimulator({"--steady", "--value", "F=49.98", "--value", "Ia=-0.00019999"});
    Start();
    ASSERT_TRUE(WaitForData()) << Status().toStdString();
    Action("acStop")->trigger();
    EXPECT_EQ(InEnvironmentNotation("49.98").c_str(), Field(18));
    EXPECT_EQ(InEnvironmentNotation("-0.00019999").c_str(), Field(15));
    // Copied as shown, so that a spreadsheet of the same locale takes the numbers.
    Child<QLineEdit>("Edit18")->actions()[0]->trigger();
    EXPECT_EQ(InEnvironmentNotation("49.98").c_str(), QGuiApplication::clipboard()->text());
    Child<QLineEdit>("Edit18")->actions()[1]->trigger();
    EXPECT_EQ(("F\t" + InEnvironmentNotation("49.98")).c_str(),
              QGuiApplication::clipboard()->text().split('\n').value(17));
    Save(QMessageBox::Yes);
    std::string log = ReadFile("Мetrology.xls");
    std::string data = log.substr(log.find("\r\n") + 2);
    std::vector<std::string> columns;
    for (size_t at = 0, tab; (tab = data.find('\t', at)) != std::string::npos; at = tab + 1)
        columns.push_back(data.substr(tab + 1, data.find_first_of("\t\r", tab + 1) - tab - 1));
    ASSERT_EQ(22u, columns.size()) << data;
    EXPECT_EQ(InEnvironmentNotation("49.98"), columns[17]);
    EXPECT_EQ(InEnvironmentNotation("-0.00019999"), columns[14]);
    EXPECT_EQ("230", columns[8]);
    FormatSettings() = TFormatSettings();
}

TEST_F(MainFrmSaveTest, NeverFilledFieldsAreSavedEmptyAndANewNameStartsANewFile) {
    Child<QLineEdit>("FileEdit")->setText("другой.xls");
    Save(QMessageBox::Yes);
    std::string log = ReadFile("другой.xls");
    std::string data = log.substr(log.find("\r\n") + 2);
    EXPECT_EQ(std::string(22, '\t') + "\r\n", data.substr(data.find('\t')));
    EXPECT_FALSE(std::filesystem::exists("Мetrology.xls"));
}

TEST_F(MainFrmSaveTest, AFolderThatDoesNotExistShowsTheErrorAndWritesNothing) {
    Child<QLineEdit>("FileEdit")->setText("нет/Мetrology.xls");
    QString shown;
    WhenModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(nullptr, box);
        shown = box->windowTitle() + "|" + box->text();
        box->accept();
    });
    Child<QPushButton>("SaveButton")->click();
    EXPECT_EQ("Метрология 8613|Не удается создать файл \"нет/Мetrology.xls\". No such file or "
              "directory",
              shown);
    EXPECT_FALSE(std::filesystem::exists("нет"));
}

} // namespace

// The port list on a fake machine: a COM name that points to the simulator's pseudo-terminal
// and an adapter without one come first; choosing the COM name by its caption polls the device
// behind it, and the plain names after them still open as typed.
TEST_F(MainFrmTest, ThePortListShowsThePortsThatExistFirst) {
    StartSimulator({"--steady"}, "COM3");
    std::filesystem::create_directories(Folder + "/dev");
    std::ofstream(Folder + "/dev/ttyUSB0") << "";
    Form->PortFolders = {Folder + "/ports", Folder + "/dev", Folder + "/sys"};
    Form->FillPortList();
    auto* ports = Child<QComboBox>("PortComboBox");
    ASSERT_EQ(2 + 255, ports->count());
    const QString pty = QString::fromStdString(Simulator->FirstLine);
    EXPECT_EQ("COM3 (" + pty + ")", ports->itemText(0));
    EXPECT_EQ(QString::fromStdString(Folder + "/dev/ttyUSB0"), ports->itemText(1));
    EXPECT_EQ("COM1", ports->itemText(2));
    EXPECT_EQ("COM3 (" + pty + ")", ports->currentText());
    Action("acRun")->trigger();
    EXPECT_TRUE(WaitForData());
    Action("acStop")->trigger();

    // The link changes while the program runs: opening the list lists the ports afresh, and the
    // name chosen stays chosen.
    const std::string adapter = Folder + "/dev/ttyUSB0";
    std::filesystem::remove(Folder + "/ports/COM3");
    std::filesystem::create_symlink(adapter, Folder + "/ports/COM3");
    ports->showPopup();
    EXPECT_EQ(QString::fromStdString("COM3 (" + adapter + ")"), ports->itemText(0));
    EXPECT_EQ(2 + 255, ports->count());
    EXPECT_EQ(QString::fromStdString("COM3 (" + adapter + ")"), ports->currentText());
    ports->hidePopup();
}

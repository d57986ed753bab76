#include "plugin/MeasureDlg.h"
#include "AccessibleTestHelpers.h"
#include "LocaleTestHelpers.h"
#include "MeasureDialogTestHelpers.h"
#include "Shared/Units/SysUtils.h"
#include "Shared/Units/TextLocale.h"
#include "plugin/TrendWnd.h"

#include <QAbstractButton>
#include <QAction>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProgressBar>
#include <QTime>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

static auto* const Environment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

namespace {

using namespace std::chrono_literals;

class MeasureDlgTest : public TMeasureDialogTest {
protected:
    void TearDown() override {
        Dialog.reset();
        TMeasureDialogTest::TearDown();
    }
    void Open(std::chrono::milliseconds pause = 10ms) {
        Dialog = std::make_unique<TMeasurementsDialog>();
        Dialog->CyclePause = pause;
        QObject::connect(Progress(), &QProgressBar::valueChanged,
                         [this](int value) { ProgressSteps.push_back(value); });
        Dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Dialog.get()));
    }
    QProgressBar* Progress() { return Dialog->findChild<QProgressBar*>("ProgressBar"); }
    QAction* Action(const char* name) { return Dialog->findChild<QAction*>(name); }
    QString Status() { return LabelText(Dialog.get(), "StatusPanel"); }
    QString Label(const char* name) { return LabelText(Dialog.get(), name); }
    QString Cell(int row, int column) {
        return TMeasureDialogTest::Cell(Dialog.get(), row, column);
    }
    bool WaitForData(int cycles = 1) {
        return QTest::qWaitFor([&] { return int(ProgressSteps.size()) >= cycles; }, 20000);
    }

    std::unique_ptr<TMeasurementsDialog> Dialog;
    std::vector<int> ProgressSteps;
};

class MeasureDlgLinkTest : public MeasureDlgTest,
                           public ::testing::WithParamInterface<TLinkKind> {};

} // namespace

TEST_P(MeasureDlgLinkTest, ShowsCaptionsValuesStateModificationRatiosAndUserData) {
    Connect(GetParam(), {"--state", "0x8102", "--modification", "3", "--voltage-ratio", "100",
                         "--user-data", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"});
    Open();
    ASSERT_TRUE(WaitForData());
    bool ft12 = GetParam() == lkPtyFT12;
    EXPECT_EQ("Измерения", Dialog->windowTitle());
    EXPECT_EQ("Номер", Dialog->findChild<TQuantityGrid*>("Grid")->horizontalHeaderItem(0)->text());
    if (ft12) { // FT1.2 has no caption table: the rows show the quantities in order
        EXPECT_EQ("Мощность активная общая", Cell(1, 1));
        EXPECT_EQ("P_", Cell(1, 2));
        EXPECT_NE("-", Cell(1, 3));
        EXPECT_EQ("Мощность активная фазы В", Cell(3, 1));
    } else {
        EXPECT_EQ("Ток фазы А", Cell(1, 1));
        EXPECT_EQ("Ia", Cell(1, 2));
        EXPECT_EQ("5", Cell(1, 3));            // the device puts Ia where its table says
        EXPECT_EQ("<нет данных>", Cell(2, 3)); // 30 names no quantity
        EXPECT_EQ("30", Cell(2, 1));
        EXPECT_EQ("", Cell(2, 2));
        EXPECT_EQ("", Cell(3, 1));
        EXPECT_EQ("", Cell(3, 2));
        EXPECT_EQ("-", Cell(3, 3)); // an empty row keeps its "-"
    }
    EXPECT_EQ("3", Cell(3, 0));
    // The value of row r is record slot r - 1 whatever the row's caption.
    EXPECT_EQ("5", Cell(15, 3));
    EXPECT_EQ("50", Cell(18, 3));
    // Modification 3 measures no phase voltages; FT1.2 has no way to say so.
    EXPECT_EQ(ft12 ? "0" : "<нет данных>", Cell(9, 3));
    EXPECT_EQ("8102", Label("StateLabel"));
    EXPECT_EQ("ПМ8613/2-4", Label("HardwareLabel"));
    EXPECT_EQ("Кн = 100,000, Кт = -", Label("CoeffLabel"));
    EXPECT_EQ("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", Label("UserLabel")); // all 32 characters
    if (GetParam() == lkPtyRTU || GetParam() == lkTcpRTU) {
        EXPECT_EQ(1u, SimLogCount("RTU in: 01 14 ")); // the table, read once
    }
}

INSTANTIATE_TEST_SUITE_P(Links, MeasureDlgLinkTest,
                         ::testing::Values(lkPtyRTU, lkTcpASCII, lkPtyFT12, lkTcpRTU),
                         [](const auto& info) { return std::string(LinkName(info.param)); });

// Fractions from the device in the separator of the user's locale, as the plug-in takes it when
// it loads: 49,98 under ru_RU, 49.98 under C; never a group separator.
TEST_F(MeasureDlgTest, FractionsShowInTheUsersSeparator) {
    LoadSystemFormatSettings();
    Connect(lkPtyRTU, {"--value", "F=49.98", "--value", "Sa=3070.539", "--value", "Ib=4.891"});
    Open();
    ASSERT_TRUE(WaitForData());
    EXPECT_EQ(InEnvironmentNotation("49.98").c_str(), Cell(18, 3));
    EXPECT_EQ(InEnvironmentNotation("3070.54").c_str(), Cell(20, 3));
    EXPECT_EQ(InEnvironmentNotation("4.891").c_str(), Cell(16, 3));
    EXPECT_EQ(InEnvironmentNotation("Кн = 100.000, Кт = 20.000").c_str(), Label("CoeffLabel"));
    // Copied as shown, so that a spreadsheet of the same locale takes the numbers.
    auto* grid = Dialog->findChild<TQuantityGrid*>("Grid");
    grid->setRangeSelected(QTableWidgetSelectionRange(17, 2, 17, 3), true);
    grid->findChild<QAction*>("acCopy")->trigger();
    EXPECT_EQ(("F\t" + InEnvironmentNotation("49.98") + "\n").c_str(),
              QGuiApplication::clipboard()->text());
    FormatSettings() = TFormatSettings();
}

// A device that answers every request twice: each ratio is read from its own reply, never from
// the second copy of the one before, in the first cycle and in the next.
TEST_F(MeasureDlgTest, EachRatioIsTakenFromItsOwnReplyFromADeviceThatAnswersTwice) {
    Connect(lkPtyRTU, {"--fault", "twice/all", "--voltage-ratio", "123.5", "--current-ratio", "7"});
    Open();
    ASSERT_TRUE(WaitForData(7)) << Status().toStdString(); // into the second cycle
    EXPECT_EQ("Кн = 123,500, Кт = 7,000", Label("CoeffLabel"));
}

TEST_F(MeasureDlgTest, ProgressRunsToFiveAndBackWhileRunIsDisabled) {
    Connect(lkPtyRTU, {"--modification", "1", "--user-data", ""});
    Open();
    ASSERT_TRUE(WaitForData(7));
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5, 0, 1}),
              std::vector<int>(ProgressSteps.begin(), ProgressSteps.begin() + 7));
    EXPECT_EQ(rmContinuous, Dialog->RunMode());
    EXPECT_FALSE(Action("acRun")->isEnabled());
    EXPECT_FALSE(Action("acRefresh")->isEnabled());
    EXPECT_TRUE(Action("acStop")->isEnabled());
    EXPECT_TRUE(Progress()->isVisible());
    EXPECT_EQ("ПМ8613/1-4", Label("HardwareLabel"));
    EXPECT_EQ("Кн = 100,000, Кт = 20,000", Label("CoeffLabel"));
    EXPECT_EQ("<нет>", Label("UserLabel"));

    Action("acStop")->trigger();
    EXPECT_EQ(rmIdle, Dialog->RunMode());
    EXPECT_TRUE(Action("acRun")->isEnabled());
    EXPECT_FALSE(Action("acStop")->isEnabled());
    EXPECT_EQ(0, Progress()->value());
    EXPECT_FALSE(Progress()->isVisible());
    EXPECT_EQ("", Status());
}

TEST_F(MeasureDlgTest, RefreshStopsAfterOneCycle) {
    Connect(lkTcpRTU);
    Open();
    ASSERT_TRUE(WaitForData());
    Action("acStop")->trigger();
    size_t readsBefore = SimLogCount("RTU in: 01 04 00 00 00 2E");
    ProgressSteps.clear();

    Action("acRefresh")->trigger();
    EXPECT_EQ(rmSingle, Dialog->RunMode());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Dialog->RunMode() == rmIdle; }, 20000));
    EXPECT_EQ((std::vector<int>{1, 0}), ProgressSteps); // one step, then back to 0 on the stop
    EXPECT_TRUE(Action("acRun")->isEnabled());
    EXPECT_TRUE(Action("acRefresh")->isEnabled());
    EXPECT_FALSE(Action("acStop")->isEnabled());
    QTest::qWait(300);
    EXPECT_EQ(readsBefore + 1, SimLogCount("RTU in: 01 04 00 00 00 2E"));
    EXPECT_EQ("230", Cell(9, 3));
}

// The trend plot fills from the readings the dialog takes anyway: one reading a cycle, each
// quantity where the caption table puts it, and no request of its own.
TEST_F(MeasureDlgTest, TheTrendPlotFillsFromThePollingWithoutTrafficOfItsOwn) {
    Connect(lkPtyRTU);
    Open();
    Dialog->findChild<QToolButton*>("TrendButton")->click();
    auto* trend = Dialog->findChild<TTrendWindow*>();
    ASSERT_NE(nullptr, trend);
    EXPECT_TRUE(trend->isVisible());
    EXPECT_EQ("График", trend->windowTitle());
    ASSERT_TRUE(WaitForData(3));
    Action("acStop")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Dialog->RunMode() == rmIdle; }, 20000));
    const TTrendSeries& series = trend->Series();
    ASSERT_GE(series.Size(), 3u);
    EXPECT_EQ(SimLogCount("RTU in: 01 04 00 00 00 2E"), series.Size());
    const TTrendSample& last = series.At(series.Size() - 1);
    EXPECT_FLOAT_EQ(230.0f, last.Values[8]); // Ua
    EXPECT_FLOAT_EQ(50.0f, last.Values[17]); // F
    EXPECT_FLOAT_EQ(5.0f, last.Values[14]);  // Ia
}

// "CaptionsRead=0" on opening: the first run shows the rows in order without reading the table;
// after Stop and Run the table is read from the device.
TEST_F(MeasureDlgTest, KnownCaptionsAreReadAgainAfterStop) {
    Connect(lkPtyRTU);
    TMemoryBlockList blocks(true);
    blocks.Add(new TMemoryBlock(0, 44));
    TakeCaptionsRead(&blocks, "Name=A;CaptionsRead=0");
    EXPECT_TRUE(CaptionsKnown);
    Open();
    EXPECT_EQ("Мощность активная общая", Cell(1, 1));
    ASSERT_TRUE(WaitForData());
    EXPECT_EQ("Мощность активная общая", Cell(1, 1));
    EXPECT_EQ(0u, SimLogCount("RTU in: 01 14 "));

    Action("acStop")->trigger();
    EXPECT_FALSE(CaptionsKnown);
    Action("acRun")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Cell(1, 1) == "Ток фазы А"; }, 20000));
    EXPECT_EQ(1u, SimLogCount("RTU in: 01 14 "));
}

TEST(MeasureDlgCaptionsRead, OnlyAFirstBlockOf44BytesDecides) {
    TMemoryBlockList small(true), large(true);
    small.Add(new TMemoryBlock(0, 43));
    large.Add(new TMemoryBlock(0, 44));
    CaptionsKnown = true;
    TakeCaptionsRead(&small, "CaptionsRead=1");
    TakeCaptionsRead(nullptr, "CaptionsRead=1");
    EXPECT_TRUE(CaptionsKnown);
    TakeCaptionsRead(&large, "CaptionsRead=00");
    EXPECT_FALSE(CaptionsKnown);
    TakeCaptionsRead(&large, "A=1;CaptionsRead=0");
    EXPECT_TRUE(CaptionsKnown);
    CaptionsKnown = false;
}

// On showing a dialog the rows start in order unless the table is still to be read.
TEST(MeasureDlgCaptionsRead, TheIdentityTableUnlessModbusMustReadIt) {
    struct {
        bool FT12, Known, Identity;
    } cases[] = {
        {true, false, true}, {true, true, true}, {false, true, true}, {false, false, false}};
    TCaptionTable earlier;
    earlier.fill(7);
    for (const auto& c : cases) {
        CaptionTable = earlier;
        UseFT12 = c.FT12;
        CaptionsKnown = c.Known;
        EXPECT_EQ(c.Identity, TakeIdentityCaptions()) << c.FT12 << c.Known;
        EXPECT_EQ(c.Identity ? IdentityCaptionTable() : earlier, CaptionTable) << c.FT12 << c.Known;
    }
    UseFT12 = CaptionsKnown = false;
    CaptionTable = IdentityCaptionTable();
}

TEST_F(MeasureDlgTest, UnreachableDeviceLeavesItsErrorOnOneLineAndStopStillWorks) {
    auto serial = std::make_unique<TIOSerial>();
    serial->SetPortName(Folder + "/no-such-port");
    // The system error's text breaks its line after the code; the panel shows one line.
    const QString error = "System Error.  Code: 2. No such file or directory";
    ActiveDevice = std::move(serial);
    DeviceAddress = 1;
    UseFT12 = UseASCII = false;
    Open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Status() == error; }, 10000))
        << Status().toStdString();
    QTest::qWait(100);
    EXPECT_EQ(error, Status());
    EXPECT_EQ(rmContinuous, Dialog->RunMode()); // the mode stays until Stop
    EXPECT_TRUE(Action("acStop")->isEnabled());
    Action("acStop")->trigger();
    EXPECT_EQ(rmIdle, Dialog->RunMode());
    EXPECT_EQ("", Status());
    EXPECT_TRUE(Action("acRun")->isEnabled());
}

// A failed cycle leaves the values of the last good one in grey with that cycle's time beside
// the error; the next good cycle clears the mark.
TEST_F(MeasureDlgTest, ValuesOfAnEarlierCycleAreGreyWithTheirTimeUntilAGoodCycle) {
    const QColor grey(0x80, 0x80, 0x80);
    auto marked = [&] {
        auto* grid = Dialog->findChild<TQuantityGrid*>("Grid");
        int greyCells = 0;
        for (int row = 0; row < QuantityCount; ++row)
            greyCells += grid->item(row, TQuantityGrid::ValueColumn)->foreground().color() == grey;
        int greyLabels = 0;
        for (const char* name : {"HardwareLabel", "StateLabel", "CoeffLabel", "UserLabel"})
            greyLabels +=
                Dialog->findChild<QLabel*>(name)->palette().color(QPalette::WindowText) == grey;
        return std::pair(greyCells, greyLabels);
    };
    // The requests of two good cycles at the least, then one unanswered in its three attempts.
    Connect(lkPtyRTU, {"--fault", "ok/10", "--fault", "silent/3"});
    Open();
    ASSERT_TRUE(WaitForData());
    EXPECT_EQ("", Label("DataTimeLabel"));
    EXPECT_EQ(std::pair(0, 0), marked());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Label("DataTimeLabel").isEmpty(); }, 20000))
        << Status().toStdString();
    QTime failed = QTime::currentTime();
    EXPECT_TRUE(Status().startsWith("Нет ответа от устройства")) << Status().toStdString();
    QString mark = Label("DataTimeLabel");
    ASSERT_TRUE(mark.startsWith("Данные от ")) << mark.toStdString();
    QTime shown = QTime::fromString(mark.mid(10), "HH:mm:ss");
    ASSERT_TRUE(shown.isValid()) << mark.toStdString();
    // Three attempts of three seconds at most each after the last good cycle.
    EXPECT_GE(shown.secsTo(failed), 0);
    EXPECT_LE(shown.secsTo(failed), 10);
    EXPECT_EQ("5", Cell(1, 3));
    EXPECT_EQ(std::pair(QuantityCount, 4), marked());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Label("DataTimeLabel").isEmpty(); }, 20000))
        << Status().toStdString();
    EXPECT_EQ(std::pair(0, 0), marked());

    // The device gone for good: the mark stays while the cycles fail.
    Sim.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Label("DataTimeLabel").isEmpty(); }, 20000))
        << Status().toStdString();
    mark = Label("DataTimeLabel");
    QTest::qWait(1500);
    EXPECT_EQ(mark, Label("DataTimeLabel"));
    EXPECT_EQ(std::pair(QuantityCount, 4), marked());
}

// The cells are copied as a spreadsheet takes them, the values in the user's number format.
TEST_F(MeasureDlgTest, SelectedCellsAreCopiedForASpreadsheetInTheUsersNumberFormat) {
    struct {
        char Separator;
        QString Block, Scattered;
    } cases[] = {
        {',',
         "Ток фазы А\tIa\t5\n30\t\t<нет данных>\n\t\t-\nМощность активная фазы С\tPc\t1035,01\n",
         "Ia\t\n\t1035,01\n"},
        {'.',
         "Ток фазы А\tIa\t5\n30\t\t<нет данных>\n\t\t-\nМощность активная фазы С\tPc\t1035.01\n",
         "Ia\t\n\t1035.01\n"},
    };
    Connect(lkPtyRTU);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Separator);
        FormatSettings().DecimalSeparator = c.Separator;
        ProgressSteps.clear();
        Open();
        ASSERT_TRUE(WaitForData());
        Action("acStop")->trigger();
        auto* grid = Dialog->findChild<TQuantityGrid*>("Grid");
        Dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Dialog.get()));
        grid->setFocus();
        ASSERT_TRUE(grid->hasFocus());
        grid->setRangeSelected(QTableWidgetSelectionRange(0, 1, 3, 3), true);
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(c.Block, QGuiApplication::clipboard()->text());

        grid->clearSelection();
        grid->setRangeSelected(QTableWidgetSelectionRange(0, 2, 0, 2), true);
        grid->setRangeSelected(QTableWidgetSelectionRange(3, 3, 3, 3), true);
        EXPECT_EQ(Qt::ActionsContextMenu, grid->contextMenuPolicy());
        auto* copy = grid->findChild<QAction*>("acCopy");
        ASSERT_NE(nullptr, copy);
        EXPECT_EQ("&Копировать", copy->text());
        copy->trigger();
        EXPECT_EQ(c.Scattered, QGuiApplication::clipboard()->text());
        Dialog.reset();
    }
    FormatSettings().DecimalSeparator = ',';
}

// The "Связь" panel counts the requests of the dialog's reading and how each ended.
TEST_F(MeasureDlgTest, TheLinePanelCountsRequestsRepliesAndEachFault) {
    Connect(lkPtyRTU, {"--fault", "ok/1", "--fault", "silent/1", "--fault", "badcrc/1", "--fault",
                       "exception:2/1"});
    Open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Status() == "Ошибка 2 при чтении MODBUS"; }, 20000))
        << Status().toStdString();
    Dialog->findChild<QToolButton*>("LineButton")->click();
    auto* panel = Dialog->findChild<QWidget*>("LinePanel");
    ASSERT_NE(nullptr, panel);
    ASSERT_TRUE(panel->isVisible());
    QStringList texts;
    for (const char* name :
         {"RequestsLabel", "RepliesLabel", "TimeoutsLabel", "CheckErrorsLabel", "ExceptionsLabel"})
        texts << panel->findChild<QLabel*>(name)->text();
    EXPECT_EQ("4 2 1 1 1", texts.join(' '));
    Action("acStop")->trigger();
    EXPECT_EQ(nullptr, ActiveDevice->Counters()); // other operations on the device count nowhere
}

TEST_F(MeasureDlgTest, StopBreaksOffASlowExchangeAtOnce) {
    for (TLinkKind kind : {lkPtyRTU, lkTcpASCII}) {
        SCOPED_TRACE(LinkName(kind));
        Connect(kind, {"--fault", "late:2000/all"});
        Open(500ms);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Status() == "Чтение параметров..."; }, 10000));
        QTest::qWait(200);
        auto start = std::chrono::steady_clock::now();
        Action("acStop")->trigger();
        auto took = std::chrono::steady_clock::now() - start;
        EXPECT_LT(took, 500ms);
        EXPECT_EQ(rmIdle, Dialog->RunMode());
        EXPECT_EQ("", Status());
        EXPECT_EQ(0u, ProgressSteps.size());
        Dialog.reset();
        ActiveDevice.reset();
        Sim.reset();
    }
}

TEST_F(MeasureDlgTest, ClosingStopsTheWorkerAndRunStartsAgainOnTheSameDevice) {
    Connect(lkTcpASCII);
    Open();
    ASSERT_TRUE(WaitForData());
    Action("acStop")->trigger();
    ProgressSteps.clear();
    Action("acRun")->trigger(); // the device closed by the stop is opened again
    ASSERT_TRUE(WaitForData(2));
    auto start = std::chrono::steady_clock::now();
    Dialog->close();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
    EXPECT_EQ(rmIdle, Dialog->RunMode());
    EXPECT_FALSE(CaptionsKnown);
}

// A screen reader reads each information line as its caption and value, and the status as it
// is shown.
TEST_F(MeasureDlgTest, ControlsHaveAccessibleNames) {
    Connect(lkPtyRTU, {"--state", "0x8102", "--user-data", "PANEL 4"});
    Open();
    ASSERT_TRUE(WaitForData());
    for (const char* name : {"ToolButton3", "ToolButton4"})
        EXPECT_FALSE(Dialog->findChild<QToolButton*>(name)->accessibleName().isEmpty()) << name;
    EXPECT_EQ("Остановить", Dialog->findChild<QToolButton*>("ToolButton3")->accessibleName());
    EXPECT_EQ("Читать", Dialog->findChild<QToolButton*>("ToolButton4")->accessibleName());
    const struct {
        const char* name;
        QString caption, value;
    } lines[] = {
        {"HardwareLabel", "Модификация аппаратной части:", "ПМ8613/1-4"},
        {"StateLabel", "Регистр состояний:", "8102"},
        {"CoeffLabel", "Коэффициенты трансформации:", "Кн = 100,000, Кт = 20,000"},
        {"UserLabel", "Пользовательские данные:", "PANEL 4"},
    };
    for (const auto& line : lines) {
        auto* value = Dialog->findChild<QLabel*>(line.name);
        EXPECT_EQ(line.value, value->text()) << line.name;
        EXPECT_EQ(line.value, ScreenReaderName(value)) << line.name;
        EXPECT_EQ(QStringList{line.caption}, ScreenReaderLabels(value)) << line.name;
    }
    EXPECT_TRUE(Dialog->findChild<QLabel*>("StateLabel")
                    ->accessibleDescription()
                    .startsWith("0 бит. Данные результата измерения недостоверны.\r\n1 бит."));
    auto* panel = Dialog->findChild<QLabel*>("StatusPanel");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->text().isEmpty(); }, 20000));
    EXPECT_EQ(panel->text(), ScreenReaderName(panel));
    EXPECT_FALSE(Dialog->findChild<TQuantityGrid*>("Grid")->accessibleName().isEmpty());
    EXPECT_FALSE(Progress()->accessibleName().isEmpty());
}

namespace {

// The measurement cycle's window, recording what the cycle shows; called on the cycle's thread.
class TRecordingWindow : public IMeasurementWindow {
public:
    void ShowCaptions() override {}
    void ShowData() override {
        std::lock_guard<std::mutex> lock(Mutex);
        ++Cycles;
        VoltageRatio = Cycle->Data.VoltageRatio;
    }
    void ShowStatus() override {
        std::lock_guard<std::mutex> lock(Mutex);
        Statuses.push_back(Cycle->StatusText);
    }
    int DataCycles() {
        std::lock_guard<std::mutex> lock(Mutex);
        return Cycles;
    }
    bool Showed(const std::string& text) {
        std::lock_guard<std::mutex> lock(Mutex);
        return std::find(Statuses.begin(), Statuses.end(), text) != Statuses.end();
    }

    TMeasurementCycle* Cycle = nullptr;
    std::mutex Mutex;
    std::vector<std::string> Statuses;
    int Cycles = 0;
    float VoltageRatio = 0;
};

bool WaitFor(const std::function<bool()>& condition, int milliseconds = 20000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

} // namespace

// An adapter pulled out and put back under the same name, and a TCP device that closed its
// connection and listens again: the polling closes the lost line, shows why, and reads again by
// itself once the line is back.
TEST_F(MeasureDlgTest, PollingResumesByItselfWhenALostLineComesBack) {
    setenv("TAVR_PORT_DIR", Folder.c_str(), 1);
    for (bool tcp : {false, true}) {
        SCOPED_TRACE(tcp ? "TCP" : "serial");
        auto start = [&](const std::string& port) {
            std::vector<std::string> options{"--steady"};
            if (tcp)
                options.insert(options.end(), {"--tcp", port});
            else
                options.insert(options.end(), {"--link", Folder + "/COM5"});
            return std::make_unique<TDevSimProcess>(options);
        };
        auto sim = start("0");
        const std::string port = sim->FirstLine;
        std::unique_ptr<TIODevice> line;
        if (tcp) {
            auto socket = std::make_unique<TIOSocketTCPNonblockingConnect>();
            socket->SetHost("127.0.0.1");
            socket->SetPort(std::stoi(port));
            line = std::move(socket);
        } else {
            auto serial = std::make_unique<TIOSerial>();
            serial->SetPortName("COM5");
            line = std::move(serial);
        }
        ReopenDeviceLine(*line);
        DeviceAddress = 1;
        UseFT12 = UseASCII = false;
        CaptionsKnown = true;
        TRecordingWindow window;
        TMeasurementCycle cycle(*line, window);
        window.Cycle = &cycle;
        cycle.PauseTime = 10ms;
        cycle.FailurePause = 200ms;
        std::thread worker([&] { cycle.Run(); });
        EXPECT_TRUE(WaitFor([&] { return window.DataCycles() >= 1; }));

        sim.reset();
        // A peer that dies with a request unread in its socket resets the connection instead
        // of closing it, and a request sent after that meets a broken pipe.
        const std::vector<std::string> tcpLost{
            "Соединение разорвано другой стороной (Closed Gracefully).",
            "System Error.  Code: 104.\r\nConnection reset by peer",
            "System Error.  Code: 32.\r\nBroken pipe"};
        const std::vector<std::string> serialLost{"System Error.  Code: 5.\r\nInput/output error"};
        const std::vector<std::string>& lost = tcp ? tcpLost : serialLost;
        EXPECT_TRUE(WaitFor([&] {
            return std::any_of(lost.begin(), lost.end(),
                               [&](const std::string& text) { return window.Showed(text); });
        }));
        std::this_thread::sleep_for(500ms); // reopening fails meanwhile
        EXPECT_FALSE(line->Connected());
        const int before = window.DataCycles();

        sim = start(port);
        EXPECT_TRUE(WaitFor([&] { return window.DataCycles() > before; }));
        EXPECT_TRUE(line->Connected());
        EXPECT_FLOAT_EQ(100.0f, window.VoltageRatio);

        cycle.Stop().Set();
        line->Abort();
        worker.join();
        line->Close();
    }
    CaptionsKnown = false;
    unsetenv("TAVR_PORT_DIR");
}

// A device that answers every request with an exception: the dialog's cycle pauses after each
// failure, in a pause that Stop breaks off at once, and Refresh ends after its one failed cycle
// with the error still shown.
TEST_F(MeasureDlgTest, AFailedCyclePausesAndRefreshEndsAfterItsOneCycle) {
    Connect(lkTcpRTU, {"--fault", "exception:4/all"});
    Dialog = std::make_unique<TMeasurementsDialog>();
    Dialog->CyclePause = 10ms;
    Dialog->FailurePause = 3000ms;
    Dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Dialog.get()));
    const QString error = "Ошибка 4 при чтении MODBUS: сбой устройства";
    ASSERT_TRUE(QTest::qWaitFor([&] { return Status() == error; }, 10000))
        << Status().toStdString();
    QTest::qWait(1000);
    EXPECT_EQ(1u, SimLogCount("RTU in:")) << SimLog();
    EXPECT_EQ(error, Status());
    auto stop = std::chrono::steady_clock::now();
    Action("acStop")->trigger();
    EXPECT_LT(std::chrono::steady_clock::now() - stop, 500ms);
    EXPECT_EQ(rmIdle, Dialog->RunMode());

    Action("acRefresh")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Dialog->RunMode() == rmIdle; }, 10000));
    EXPECT_EQ(error, Status());
    EXPECT_TRUE(Action("acRun")->isEnabled());
    EXPECT_TRUE(Action("acRefresh")->isEnabled());
    EXPECT_FALSE(Action("acStop")->isEnabled());
    QTest::qWait(300);
    EXPECT_EQ(2u, SimLogCount("RTU in:")) << SimLog();
}

// A failed cycle's error stays in the status bar through the pause after it, until the next
// cycle begins, and a good cycle then shows the data: for an exception reply and for a reply
// whose checksum is wrong in all three attempts.
TEST_F(MeasureDlgTest, TheErrorOfAFailedCycleStaysVisibleUntilTheNextCycle) {
    const struct {
        const char* Fault;
        const char* Error; // how the error text begins
    } cases[] = {
        {"exception:4/1", "Ошибка 4 при чтении MODBUS: сбой устройства"},
        {"badcrc/3", "Ошибка CRC при чтении"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Fault);
        Connect(lkPtyRTU, {"--fault", c.Fault});
        CaptionsKnown = false;
        ProgressSteps.clear();
        Dialog = std::make_unique<TMeasurementsDialog>();
        Dialog->CyclePause = 10ms;
        Dialog->FailurePause = 800ms;
        QObject::connect(Progress(), &QProgressBar::valueChanged,
                         [this](int value) { ProgressSteps.push_back(value); });
        // Every text the status bar showed, with when it first showed.
        std::vector<std::pair<QString, qint64>> shown;
        QElapsedTimer clock;
        clock.start();
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (Dialog && (shown.empty() || shown.back().first != Status()))
                shown.emplace_back(Status(), clock.elapsed());
        });
        watch.start(2);
        Dialog->show();
        ASSERT_TRUE(WaitForData()) << Status().toStdString();
        watch.stop();
        // The error, then the next cycle's first text no sooner than the pause allows.
        auto error = std::find_if(shown.begin(), shown.end(),
                                  [&](const auto& s) { return s.first.startsWith(c.Error); });
        ASSERT_NE(shown.end(), error) << Status().toStdString();
        ASSERT_NE(shown.end(), error + 1);
        EXPECT_GE((error + 1)->second - error->second, 700) << (error + 1)->first.toStdString();
        EXPECT_NE(error->first, Status());
        Dialog.reset();
        ActiveDevice.reset();
        Sim.reset();
    }
}

/*
 * Drives the ADC capture dialog through its controls while a simulated device answers over a
 * serial or TCP line. Each capture should send a mode-on request, one read per sample and a
 * mode-off request, and the samples should reach both the memo and a text file. The tests compare
 * these three traces with one another after normal ends, stops, device errors and refused input.
 * Open must come first in a test, since it creates the device and shows the dialog; Start then
 * fills in the fields and clicks the button.
 */
#include "plugin/ReadADCDlg.h"
#include "DialogTestHelpers.h"
#include "PluginTestFolder.h"
#include "SimulatedDevice.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

// Global environments are set up before the first fixture is built, which matters because the
// fixture holds the dialog, a widget, as a member. googletest takes ownership of the object and
// deletes it.
static auto* const Environment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

namespace {

// In the mode requests the fifth byte is 80 for on and 00 for off, and the last one is the
// channel: 06 for Uref, 00 for Ua, 01 for Ub.
const char* const CaptureOn6 = "FA 08 00 02 80 06";
const char* const CaptureOff6 = "FA 08 00 02 00 06";
// Reads one register at 0x0063, which is the address 99 quoted in the error text for a silent
// device.
const char* const ReadSample = "FA 04 00 63 00 01";

class ReadADCDlgTest : public TPluginFolderTest, public ::testing::WithParamInterface<TLineMode> {
protected:
    void Open(const std::vector<std::string>& options = {}) {
        Device = std::make_unique<TSimulatedDevice>(GetParam(), options, Folder + "/devsim.log");
        Dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Dialog));
    }
    // The dialog is closed before the device is destroyed, so a capture left running by a failed
    // assertion can still end while the device exists.
    void TearDown() override {
        Dialog.close();
        Device.reset();
    }
    // The leading :: reaches the free helper; the bare name would find this member instead.
    template <class T> T* Child(const char* name) { return ::Child<T>(&Dialog, name); }
    // click() runs the handler before it returns, so callers can check a refusal or the capturing
    // state straight after Start.
    void Start(const QString& channel, const QString& count) {
        Radio(&Dialog, channel)->click();
        Child<QLineEdit>("ReadCountEdit")->setText(count);
        Child<QPushButton>("StartButton")->click();
    }
    bool Capturing() { return Child<QPushButton>("StopButton")->isEnabled(); }
    QStringList MemoLines() {
        QString text = Child<QPlainTextEdit>("Memo")->toPlainText();
        // Splitting an empty string would give one empty line, so an empty memo would count as one
        // sample.
        return text.isEmpty() ? QStringList() : text.split('\n');
    }
    // The file's lines, each with its CR LF.
    QStringList FileLines(const std::string& name = "adc.txt") {
        QString text = QString::fromStdString(ReadFile(Folder + "/" + name));
        QStringList lines;
        for (qsizetype at = 0; at < text.size();) {
            qsizetype end = text.indexOf("\r\n", at);
            // A last line without CR LF is kept bare, so it fails the comparison with WithCrLf:
            // "1\r\n2" gives "1\r\n" and "2".
            if (end < 0) {
                lines << text.mid(at);
                break;
            }
            lines << text.mid(at, end + 2 - at);
            at = end + 2;
        }
        return lines;
    }
    static QStringList WithCrLf(const QStringList& lines) {
        QStringList out;
        for (const QString& line : lines)
            out << line + "\r\n";
        return out;
    }
    // The files of the folder but the simulator's and the traffic logs.
    std::vector<std::string> SampleFiles() {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(Folder)) {
            std::string name = entry.path().filename().string();
            if (name != "devsim.log" && name != "io_debug.txt")
                names.push_back(name);
        }
        // Directory iteration has no fixed order, so the names are sorted to make the comparison
        // stable.
        std::sort(names.begin(), names.end());
        return names;
    }
    // The complete exchange of one undisturbed capture: 10 reads make 12 requests.
    std::vector<std::string> Expected(const char* on, int reads, const char* off) {
        std::vector<std::string> requests{on};
        requests.insert(requests.end(), reads, ReadSample);
        requests.push_back(off);
        return requests;
    }

    std::unique_ptr<TSimulatedDevice> Device;
    TReadADCDialog Dialog;
};

} // namespace

TEST_P(ReadADCDlgTest, TenSamplesOfUrefGoToTheFileAndTheMemo) {
    Open();
    EXPECT_EQ("Чтение АЦП", Dialog.windowTitle());
    EXPECT_EQ("adc.txt", Child<QLineEdit>("FileNameEdit")->text());
    EXPECT_EQ("10", Child<QLineEdit>("ReadCountEdit")->text());
    EXPECT_FALSE(Child<QProgressBar>("ProgressBar")->isVisible());
    Start("Опорное напряжение Uref", "10");
    EXPECT_TRUE(Capturing());
    EXPECT_FALSE(Child<QPushButton>("StartButton")->isEnabled());
    EXPECT_TRUE(Child<QProgressBar>("ProgressBar")->isVisible());
    ASSERT_TRUE(WaitUntil([&] { return !Capturing(); }, 20000));

    EXPECT_EQ(Expected(CaptureOn6, 10, CaptureOff6), Device->Requests());
    QStringList lines = MemoLines();
    ASSERT_EQ(10, lines.size());
    EXPECT_EQ(WithCrLf(lines), FileLines());
    // No other file may remain beside the result, such as a temporary one.
    EXPECT_EQ(std::vector<std::string>{"adc.txt"}, SampleFiles());
    EXPECT_EQ("32768", lines[0]); // the simulator's reference sits mid-scale
    EXPECT_FALSE(Child<QProgressBar>("ProgressBar")->isVisible());
    // The bar is hidden after the capture but keeps its final value.
    EXPECT_EQ(10, Child<QProgressBar>("ProgressBar")->value());
    EXPECT_TRUE(Child<QPushButton>("StartButton")->isEnabled());
}

TEST_P(ReadADCDlgTest, SamplesOfUbFollowASineAndAnOldFileIsReplaced) {
    Open();
    // A 16-bit sample with its CR LF takes at most 8 characters, so 20 samples need no more than
    // 160. The 200 old ones would leave a tail if the file were overwritten without being cut.
    WriteFile(Folder + "/ub.txt", std::string(200, 'x'));
    Child<QLineEdit>("FileNameEdit")->setText("ub.txt");
    Start("Напряжение Ub", "20");
    ASSERT_TRUE(WaitUntil([&] { return !Capturing(); }, 20000));
    EXPECT_EQ(Expected("FA 08 00 02 80 01", 20, "FA 08 00 02 00 01"), Device->Requests());
    QStringList lines = MemoLines();
    ASSERT_EQ(20, lines.size());
    EXPECT_EQ(WithCrLf(lines), FileLines("ub.txt"));
    QStringList distinct = lines;
    distinct.removeDuplicates();
    EXPECT_GT(distinct.size(), 2); // the values change
}

TEST_P(ReadADCDlgTest, StopEndsAfterTheCurrentSampleAndStillSwitchesTheModeOff) {
    Open({"--baud", "57600"});
    // Far more samples than can be read here, so only the Stop button ends the capture.
    Start("Опорное напряжение Uref", "100000");
    ASSERT_TRUE(WaitUntil([&] { return MemoLines().size() >= 5; }, 20000));
    QElapsedTimer stop;
    stop.start();
    Child<QPushButton>("StopButton")->click();
    // No events are served between the click and these checks, so the click itself must wait for
    // the capture to end.
    EXPECT_LT(stop.elapsed(), 500);
    EXPECT_FALSE(Capturing());
    EXPECT_FALSE(Child<QProgressBar>("ProgressBar")->isVisible());

    std::vector<std::string> requests = Device->Requests();
    // Mode on, at least the five samples already seen, and mode off make seven.
    ASSERT_GE(requests.size(), 7u);
    EXPECT_EQ(CaptureOn6, requests.front());
    EXPECT_EQ(CaptureOff6, requests.back());
    QStringList lines = MemoLines();
    // Less the two mode requests, one memo line belongs to each read, including samples that
    // arrived during the stop.
    EXPECT_EQ(requests.size() - 2, static_cast<size_t>(lines.size()));
    EXPECT_EQ(WithCrLf(lines), FileLines());
}

// The worker never waits for the dialog: samples go on while the window serves nothing, and the
// memo catches up with them.
TEST_P(ReadADCDlgTest, TheCaptureGoesOnWhileTheWindowIsBusy) {
    Open();
    Start("Напряжение Ua", "100000");
    ASSERT_TRUE(Device->WaitForRequests(5));
    size_t before = Device->Requests().size();
    // Sleeping in the test's own thread keeps the window from handling events. Twenty more
    // requests in 400 ms allow 20 ms for each sample.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_GE(Device->Requests().size() - before, 20u);
    Child<QPushButton>("StopButton")->click();
    std::vector<std::string> requests = Device->Requests();
    // The memo is read right after the click, so samples still waiting for the window must be
    // shown before Stop returns.
    QStringList lines = MemoLines();
    EXPECT_EQ(requests.size() - 2, static_cast<size_t>(lines.size()));
    EXPECT_EQ(lines.size(), Child<QProgressBar>("ProgressBar")->value());
}

TEST_P(ReadADCDlgTest, AnOldFileStaysUntilTheCaptureHasASample) {
    // The capture-on request is answered, every read fails.
    Open({"--fault", "ok", "--fault", "exception:4/all"});
    WriteFile(Folder + "/adc.txt", "old\r\n");
    // Set up before the start, since the box may appear while the test is still waiting for it.
    TBoxAnswer answer;
    Start("Напряжение Ua", "10");
    ASSERT_TRUE(WaitUntil([&] { return answer.Answered(); }, 20000));
    EXPECT_EQ("Ошибка 4 при чтении MODBUS", answer.Text);
    EXPECT_EQ("old\r\n", ReadFile(Folder + "/adc.txt"));
    // The failed capture leaves no file of its own behind either.
    EXPECT_EQ(std::vector<std::string>{"adc.txt"}, SampleFiles());

    // A file name that cannot be created is refused before the device is asked.
    for (const auto& [name, error] : std::vector<std::pair<QString, QString>>{
             {"", "Не задано имя файла"},
             {"missing/adc.txt", "Не удается создать файл \"missing/adc.txt\". " +
                                     QString::fromUtf8(std::strerror(ENOENT))}}) {
        Child<QLineEdit>("FileNameEdit")->setText(name);
        TBoxAnswer refused;
        // The failed capture above has already sent requests, so the count is compared with this
        // value and not with zero.
        size_t requests = Device->Requests().size();
        Start("Напряжение Ua", "10");
        // The refusal box is opened and answered within the click, so its text is ready without
        // waiting.
        EXPECT_EQ(error, refused.Text);
        EXPECT_FALSE(Capturing());
        EXPECT_FALSE(Child<QProgressBar>("ProgressBar")->isVisible());
        EXPECT_EQ(requests, Device->Requests().size());
    }
}

TEST_P(ReadADCDlgTest, BadCountsAreRefusedBeforeTheFileIsTouched) {
    Open();
    WriteFile(Folder + "/adc.txt", "old\r\n");
    // Covers zero, a negative number, letters, nothing at all and a decimal comma.
    for (const char* count : {"0", "-5", "abc", "", "1,5"}) {
        SCOPED_TRACE(count);
        TBoxAnswer answer;
        Start("Напряжение Ua", count);
        EXPECT_EQ("Недопустимое значение количества чтений.", answer.Text);
        EXPECT_FALSE(Capturing());
    }
    EXPECT_EQ("old\r\n", ReadFile(Folder + "/adc.txt"));
    EXPECT_TRUE(Device->Requests().empty());
}

TEST_P(ReadADCDlgTest, DeviceFallingSilentKeepsTheSamplesAndShowsTheErrorAfterTheStop) {
    // The capture-on request and three reads are answered, then nothing.
    Open({"--fault", "ok/4", "--fault", "silent/all"});
    TBoxAnswer answer;
    Start("Ток Ia", "10");
    // The wait is longer than elsewhere because three attempts must each go unanswered before the
    // error is shown.
    ASSERT_TRUE(WaitUntil([&] { return answer.Answered(); }, 60000));
    EXPECT_EQ("Ошибка", answer.Caption);
    EXPECT_EQ(QMessageBox::Critical, answer.Icon);
    EXPECT_EQ("Нет ответа от устройства при чтении блока (адрес 99, длина 1)", answer.Text);
    EXPECT_FALSE(Capturing());
    QStringList lines = MemoLines();
    EXPECT_EQ(3, lines.size());
    EXPECT_EQ(WithCrLf(lines), FileLines());
    // Three attempts at the fourth sample, then the capture-off request all the same.
    std::vector<std::string> requests = Device->Requests();
    // One mode-on request, three answered reads, three attempts at the fourth sample and one
    // mode-off request make eight. The device records requests even when it stays silent.
    ASSERT_EQ(8u, requests.size());
    EXPECT_EQ("FA 08 00 02 00 03", requests.back());
}

TEST_P(ReadADCDlgTest, StopBreaksOffAnExchangeThatHangsAndTheNextCaptureReopensTheDevice) {
    // The fourth sample goes unanswered.
    Open({"--fault", "ok/4", "--fault", "silent/1"});
    Start("Напряжение Ua", "10");
    // The fifth request is the fourth read, the one left unanswered, so Stop is clicked in the
    // middle of an exchange.
    ASSERT_TRUE(Device->WaitForRequests(5));
    // Lives through both captures to show that breaking off an exchange on request is not reported
    // as an error.
    TBoxAnswer noBox;
    QElapsedTimer stop;
    stop.start();
    Child<QPushButton>("StopButton")->click();
    // The dialog gives the worker StopGraceMs to finish; the extra second is slack for a slow
    // machine.
    EXPECT_LT(stop.elapsed(), TReadADCDialog::StopGraceMs + 1000);
    EXPECT_FALSE(Capturing());
    EXPECT_FALSE(noBox.Answered());
    QStringList lines = MemoLines();
    EXPECT_EQ(3, lines.size());
    EXPECT_EQ(WithCrLf(lines), FileLines());
    // The capture-on request and four reads; the capture-off request could not be sent over
    // the broken-off exchange.
    EXPECT_EQ(5u, Device->Requests().size());

    // The single silent fault is used up, so the device answers again. The memo must hold 2 lines
    // afterwards, not 5, and begin() + 5 skips the first capture's requests.
    Start("Напряжение Ua", "2");
    ASSERT_TRUE(WaitUntil([&] { return !Capturing(); }, 20000));
    EXPECT_FALSE(noBox.Answered());
    EXPECT_EQ(2, MemoLines().size());
    std::vector<std::string> requests = Device->Requests();
    EXPECT_EQ(Expected("FA 08 00 02 80 00", 2, "FA 08 00 02 00 00"),
              std::vector<std::string>(requests.begin() + 5, requests.end()));
}

TEST_P(ReadADCDlgTest, ClosingTheDialogStopsTheCapture) {
    Open();
    Start("Напряжение Uc", "100000");
    ASSERT_TRUE(WaitUntil([&] { return MemoLines().size() >= 3; }, 20000));
    // reject() must not return before the capture has ended: the mode-off request for channel 02
    // is expected as the last one at once.
    Dialog.reject();
    EXPECT_FALSE(Capturing());
    EXPECT_EQ("FA 08 00 02 00 02", Device->Requests().back());
}

TEST_P(ReadADCDlgTest, EnterInAnEditStartsNoCapture) {
    Open();
    WriteFile(Folder + "/adc.txt", "old\r\n");
    // In a Qt dialog, Enter in an edit normally presses the default button, which here would
    // replace the old file.
    for (const char* name : {"ReadCountEdit", "FileNameEdit"})
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter})
            QTest::keyClick(Child<QLineEdit>(name), key);
    // Gives a capture started by mistake time to reach the device before the checks.
    QTest::qWait(50);
    EXPECT_FALSE(Capturing());
    EXPECT_TRUE(Device->Requests().empty());
    EXPECT_EQ("old\r\n", ReadFile(Folder + "/adc.txt"));
    // The keyboard can still start a capture from the button itself, with the preset count of 10.
    QTest::keyClick(Child<QPushButton>("StartButton"), Qt::Key_Space);
    EXPECT_TRUE(Capturing());
    ASSERT_TRUE(WaitUntil([&] { return !Capturing(); }, 20000));
    EXPECT_EQ(10, MemoLines().size());
}

TEST_P(ReadADCDlgTest, EveryControlHasAnAccessibleName) {
    Open();
    QStringList names = ControlNames(&Dialog);
    for (const char* name : {"Канал измерения", "Опорное напряжение Uref", "Число выборок",
                             "Имя файла", "Старт", "Стоп", "Выборки"})
        EXPECT_TRUE(names.contains(name)) << name;
}

// Runs the whole suite on three lines, one pseudo-terminal and two TCP variants, with LineModeName
// supplying the test name suffix.
INSTANTIATE_TEST_SUITE_P(Lines, ReadADCDlgTest,
                         ::testing::Values(TLineMode{lnPty, false}, TLineMode{lnTcp, false},
                                           TLineMode{lnTcp, true}),
                         LineModeName);

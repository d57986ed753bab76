/*
 * Drives the calibration, write and ADC capture dialogs against a simulated Modbus device and
 * checks the requests sent, the error boxes, the status texts and the files. Connect starts the
 * simulator and opens the host's device. A test arms WhenModal, and WhenMessageBox where a box
 * matters, before the exec or click that blocks; the callback then works the controls while the
 * modal window runs. A write keeps its click from returning until it ends, whereas a capture runs
 * on after Start. Several tests use TTicks to show that the window keeps serving events meanwhile.
 */
#include "LocaleTestHelpers.h"
#include "metrology/CalibrateDlg.h"
#include "metrology/CoeffDlg.h"
#include "metrology/ReadADCDlg.h"

#include "AccessibleTestHelpers.h"
#include "MetrologyTestHelpers.h"
#include "MnemonicTestHelpers.h"
#include "Shared/Protocols/Modbus.h"
#include "Shared/Units/TextLocale.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#include <QElapsedTimer>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

// Registered during static initialization, so the environment is set up before the first test
// runs; gtest owns the object from then on.
static auto* const Environment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

namespace {

// The main window's part for the dialogs: a device that the test connects itself, and the
// status texts that the dialogs show.
class TTestHost : public IMetrologyHost {
public:
    TMetrologyDevice& Device() override { return FDevice; }
    // The text is stored before OnStatus runs, and OnStatus runs inside this call, so a slow
    // callback keeps the window busy for that long.
    void ShowStatus(const std::string& text) override {
        Statuses.push_back(text);
        if (OnStatus)
            OnStatus();
    }
    // Create makes the ActiveDevice that the next line uses. Until Connect is called the dialogs
    // find no connection, which some tests rely on.
    void Connect(const std::string& port) {
        FDevice.Create(port);
        FDevice.ActiveDevice->Open();
    }
    TMetrologyDevice FDevice;
    std::vector<std::string> Statuses;
    std::function<void()> OnStatus; // run by the window as it shows a status
};

class DialogsTest : public TMetrologyFolderTest {
protected:
    // The number format is global, and one test loads the system's, so each test starts from the
    // defaults.
    void SetUp() override { FormatSettings() = TFormatSettings(); }
    // The options script the simulator's faults, which are used up request by request in the order
    // given: "ok/4" and then "silent/all" answers four requests and no more.
    void Connect(std::vector<std::string> options = {}) {
        StartSimulator(options);
        Host.Connect("COM7");
    }
    // A missing child is reported by its object name. EXPECT is used because ASSERT cannot return
    // from a function that has a result.
    template <class T> static T* Child(QWidget* parent, const QString& name) {
        T* child = parent->findChild<T*>(name);
        EXPECT_NE(nullptr, child) << name.toStdString();
        return child;
    }
    // index counts the group's radio buttons from 0 in the order findChildren gives them. A click,
    // unlike setChecked, also sends the clicked signal.
    static void Choose(QWidget* dialog, const char* group, int index) {
        Child<QGroupBox>(dialog, group)->findChildren<QRadioButton*>()[index]->click();
    }
    static void Click(QWidget* dialog, const char* button) {
        Child<QPushButton>(dialog, button)->click();
    }
    static void Type(QWidget* dialog, const char* edit, const QString& text) {
        Child<QLineEdit>(dialog, edit)->setText(text);
    }
    // Clicks a button that fails and returns what the error box said.
    static QString ClickExpectingError(QWidget* dialog, const char* button) {
        // The answer has to be armed before the click, since the click returns only after the box
        // is closed. The result is the title and the text with a bar between them, and stays empty
        // when no box appears.
        QString shown;
        auto answer = WhenMessageBox([&](QMessageBox* box) {
            shown = box->windowTitle() + "|" + box->text();
            box->accept();
        });
        Click(dialog, button);
        return shown;
    }

    TTestHost Host;
};

// Counts the window's timer ticks while it lives: a window that serves its events, and so
// repaints, ticks every 10 ms.
class TTicks {
public:
    // Qt delivers the ticks from the event loop of this thread, so a blocked window adds nothing
    // to Count.
    TTicks() {
        Timer.setInterval(10);
        QObject::connect(&Timer, &QTimer::timeout, [this] { ++Count; });
        Timer.start();
    }
    int Count = 0;

private:
    QTimer Timer;
};

// The 32 bytes of a user data write: the text, then zeros.
std::string UserDataRequest(const std::string& hexText, int zeros) {
    // Unit 1, function 16, first register 32 (00 20), 16 registers (00 10), 32 bytes (20). hexText
    // and zeros together must make up those 32 bytes, as in three bytes of text and 29 zeros.
    std::string request = "01 10 00 20 00 10 20 " + hexText;
    for (int i = 0; i < zeros; ++i)
        request += " 00";
    return request;
}

TEST_F(DialogsTest, WritingTheUserDataSendsTheTextZeroPaddedToRegisters32To47) {
    Connect();
    TCoeffDialog dialog(Host, nullptr);
    EXPECT_EQ("Запись", dialog.windowTitle());
    WhenModal([&](QWidget* modal) {
        Choose(modal, "CoeffRadioGroup", 2);
        Type(modal, "CoeffEdit", "ABC");
        Click(modal, "WriteButton");
    });
    EXPECT_EQ(QDialog::Accepted, dialog.exec());
    EXPECT_EQ(1u, Requests(UserDataRequest("41 42 43", 29)).size());
    EXPECT_EQ(std::vector<std::string>{"Запись параметра..."}, Host.Statuses);
    uint8_t data[32];
    ModbusReadBlock(*Host.FDevice.ActiveDevice, data, 1, 32, 16, 3, false);
    EXPECT_EQ(std::string("ABC") + std::string(29, '\0'),
              std::string(reinterpret_cast<char*>(data), 32));
}

// The device keeps its text in its single-byte code page, one byte a character: all 32 of them
// go out, and a longer text is cut there.
TEST_F(DialogsTest, CyrillicUserDataGoesOutInWindows1251UpToThe32ndCharacter) {
    Connect();
    TCoeffDialog dialog(Host, nullptr);
    WhenModal([&](QWidget* modal) {
        Choose(modal, "CoeffRadioGroup", 2);
        // The 31 letters and Я fill the 32 bytes; Z would be the 33rd and is dropped. In UTF-8 the
        // same 32 letters would take 64 bytes.
        Type(modal, "CoeffEdit", QString(31, QChar(0x0416)) + "ЯZ"); // Ж x 31, Я, then Z
        Click(modal, "WriteButton");
    });
    EXPECT_EQ(QDialog::Accepted, dialog.exec());
    std::string text;
    for (int i = 0; i < 31; ++i)
        text += "C6 ";
    EXPECT_EQ(1u, Requests(UserDataRequest(text + "DF", 0)).size());
}

// A write holds the line and never waits for the window meanwhile: its request goes out while
// the window is still busy showing the write's status.
TEST_F(DialogsTest, AWriteGoesOutWithoutWaitingForTheWindowToShowItsStatus) {
    Connect();
    TCalibrateDialog dialog(Host, nullptr);
    bool sentMeanwhile = false;
    // Holds the window inside ShowStatus until the request has been seen, for about 3 seconds at
    // most. If the write waited for the window, the loop would run out and sentMeanwhile would
    // stay false.
    Host.OnStatus = [&] {
        QElapsedTimer busy;
        busy.start();
        while (!(sentMeanwhile = !Requests("01 10 00 08").empty()) && busy.elapsed() < 3000)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    WhenModal([&](QWidget* modal) { Click(modal, "CalibrateButton"); });
    EXPECT_EQ(QDialog::Accepted, dialog.exec());
    EXPECT_EQ(std::vector<std::string>{"Калибровка..."}, Host.Statuses);
    EXPECT_TRUE(sentMeanwhile);
}

TEST_F(DialogsTest, WritingTheCurrentRatioWithACommaSendsOneAndAHalf) {
    Connect();
    TCoeffDialog dialog(Host, nullptr);
    WhenModal([&](QWidget* modal) {
        Choose(modal, "CoeffRadioGroup", 1);
        Type(modal, "CoeffEdit", "1,5");
        Click(modal, "WriteButton");
    });
    EXPECT_EQ(QDialog::Accepted, dialog.exec());
    // 1.5 is the single 3FC00000, sent lowest byte first as 00 00 C0 3F to registers 6 and 7.
    EXPECT_EQ(1u, Requests("01 10 00 06 00 02 04 00 00 C0 3F").size());

    // Shown again, the dialog keeps the item and the text.
    WhenModal([&](QWidget* modal) {
        EXPECT_TRUE(Child<QGroupBox>(modal, "CoeffRadioGroup")
                        ->findChildren<QRadioButton*>()[1]
                        ->isChecked());
        EXPECT_EQ("1,5", Child<QLineEdit>(modal, "CoeffEdit")->text());
        Click(modal, "CancelButton");
    });
    EXPECT_EQ(QDialog::Rejected, dialog.exec());
}

TEST_F(DialogsTest, ACoefficientThatIsNoNumberIsRefusedBeforeAnyRequest) {
    Connect();
    TCoeffDialog dialog(Host, nullptr);
    WhenModal([&](QWidget* modal) {
        Type(modal, "CoeffEdit", "1,2,3");
        EXPECT_EQ("Метрология 8613|Ошибочный формат значения коэффициента",
                  ClickExpectingError(modal, "WriteButton"));
        // A refusal leaves the dialog open, so the test has to close it itself or exec would not
        // return.
        EXPECT_TRUE(modal->isVisible());
        Click(modal, "CancelButton");
    });
    dialog.exec();
    EXPECT_TRUE(Requests("01 10").empty());
    EXPECT_TRUE(Host.Statuses.empty());
}

// What the device would get otherwise: "41 3F 3F" for the user data, 0 or an infinity for the
// numbers.
TEST_F(DialogsTest, ValuesTheDeviceCannotHoldAreRefusedBeforeAnyRequest) {
    Connect();
    TCoeffDialog write(Host, nullptr);
    TCalibrateDialog calibrate(Host, nullptr);
    struct TCase {
        QDialog* Dialog;
        int Item;
        const char* Text;
        const char* Error;
    };
    // A single reaches from about 1.4E-45 to 3.4E38 in magnitude. 1E-50 and -1E-46 would round to
    // zero and 5E38 to infinity, although each is a valid number in double precision.
    const TCase cases[] = {
        {&write, 2, "AΩ中",
         "Символ \"Ω\" нельзя записать в пользовательские данные: его нет в кодовой странице "
         "устройства (Windows-1251)"},
        {&write, 0, "1E-50", "Значение \"1E-50\" слишком мало по модулю: устройство получило бы 0"},
        {&write, 1, "5E38",
         "Значение \"5E38\" слишком велико по модулю: устройство получило бы бесконечность"},
        {&calibrate, 0, "-1E-46",
         "Значение \"-1E-46\" слишком мало по модулю: устройство получило бы 0"},
    };
    for (const TCase& c : cases) {
        WhenModal([&](QWidget* modal) {
            bool writing = c.Dialog == &write;
            Choose(modal, writing ? "CoeffRadioGroup" : "CalibrateRadioGroup", c.Item);
            Type(modal, writing ? "CoeffEdit" : "CalibrateEdit", c.Text);
            EXPECT_EQ(QString("Метрология 8613|") + c.Error,
                      ClickExpectingError(modal, writing ? "WriteButton" : "CalibrateButton"));
            EXPECT_EQ(c.Text,
                      Child<QLineEdit>(modal, writing ? "CoeffEdit" : "CalibrateEdit")->text());
            Click(modal, "CancelButton");
        });
        EXPECT_EQ(QDialog::Rejected, c.Dialog->exec()) << c.Text;
    }
    EXPECT_TRUE(Requests("01 10").empty());
    EXPECT_TRUE(Host.Statuses.empty());
}

TEST_F(DialogsTest, CalibratingCurrentIaWritesTheReferenceToRegisters16And17) {
    Connect();
    TCalibrateDialog dialog(Host, nullptr);
    EXPECT_EQ("Калибровка", dialog.windowTitle());
    WhenModal([&](QWidget* modal) {
        auto* edit = Child<QLineEdit>(modal, "CalibrateEdit");
        // keyClicks adds to what is there, and the edit starts out as 0, so it is emptied first.
        edit->clear();
        QTest::keyClicks(edit, "5a"); // letters are dropped as they are typed
        EXPECT_EQ("5", edit->text());
        Choose(modal, "CalibrateRadioGroup", 4);
        Click(modal, "CalibrateButton");
    });
    EXPECT_EQ(QDialog::Accepted, dialog.exec());
    // Item 4 goes to register 16 and item 0, in the other tests, to register 8: two registers an
    // item, 8 + 2 * 4. The value 5 is the single 40A00000, lowest byte first.
    EXPECT_EQ(1u, Requests("01 10 00 10 00 02 04 00 00 A0 40").size());
    EXPECT_EQ(std::vector<std::string>{"Калибровка..."}, Host.Statuses);
}

// The reference goes back into the edit in the fewest digits that read as the same single, with
// the user's separator; the point and the comma are both taken whatever it is.
TEST_F(DialogsTest, AReferenceIsWrittenBackShortInTheUsersSeparator) {
    // InEnvironmentNotation below gives the separator of the environment, so the dialog has to
    // work with the same settings.
    LoadSystemFormatSettings();
    Connect();
    TCalibrateDialog dialog(Host, nullptr);
    struct TCase {
        const char *Typed, *Shown, *Request;
    };
    // 0.1 has no exact single: it goes out as 3DCCCCCD, yet has to come back as 0.1 and not as
    // 0.100000001. No item is chosen, so the three values go to register 8.
    for (const TCase& c : {TCase{"0.1", "0.1", "01 10 00 08 00 02 04 CD CC CC 3D"},
                           TCase{"1,1", "1.1", "01 10 00 08 00 02 04 CD CC 8C 3F"},
                           TCase{"1e-7", "1E-7", "01 10 00 08 00 02 04 95 BF D6 33"}}) {
        WhenModal([&](QWidget* modal) {
            Type(modal, "CalibrateEdit", c.Typed);
            Click(modal, "CalibrateButton");
        });
        EXPECT_EQ(QDialog::Accepted, dialog.exec()) << c.Typed;
        EXPECT_EQ(InEnvironmentNotation(c.Shown).c_str(),
                  Child<QLineEdit>(&dialog, "CalibrateEdit")->text());
        EXPECT_EQ(1u, Requests(c.Request).size()) << c.Request;
    }
    FormatSettings() = TFormatSettings();
}

TEST_F(DialogsTest, AReferenceWrittenBackWithAnExponentStillTakesKeys) {
    TCalibrateDialog dialog(Host, nullptr);
    auto* edit = Child<QLineEdit>(&dialog, "CalibrateEdit");
    for (const char* shown : {"1E-5", "INF"}) {
        // setText goes past the key filter, so text with letters such as E or INF can stand in the
        // edit.
        edit->setText(shown); // as a calibration writes the value back
        // Moves the cursor to the end without selecting, so that Backspace takes one character.
        edit->end(false);
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, "7x,5");
        // INF becomes IN and then IN7,5: the x is dropped while the digits and the comma are let
        // in. A filter that judged the whole text as a number would block these keys.
        EXPECT_EQ(QString(shown).chopped(1) + "7,5", edit->text()) << shown;
    }
}

TEST_F(DialogsTest, AReferenceThatIsNoNumberIsRefusedAndTheStatusStays) {
    Connect();
    TCalibrateDialog dialog(Host, nullptr);
    WhenModal([&](QWidget* modal) {
        Type(modal, "CalibrateEdit", "1,2,3");
        EXPECT_EQ("Метрология 8613|Ошибочный формат значения калибровки",
                  ClickExpectingError(modal, "CalibrateButton"));
        Click(modal, "CancelButton");
    });
    EXPECT_EQ(QDialog::Rejected, dialog.exec());
    EXPECT_TRUE(Host.Statuses.empty());
    EXPECT_TRUE(Requests("01 10").empty());
}

TEST_F(DialogsTest, WithoutPollingTheDialogsReportNoConnection) {
    TCalibrateDialog calibrate(Host, nullptr);
    TCoeffDialog write(Host, nullptr);
    WhenModal([&](QWidget* modal) {
        EXPECT_EQ("Метрология 8613|Соединение не установлено",
                  ClickExpectingError(modal, "CalibrateButton"));
        Click(modal, "CancelButton");
    });
    calibrate.exec();
    WhenModal([&](QWidget* modal) {
        Choose(modal, "CoeffRadioGroup", 2);
        EXPECT_EQ("Метрология 8613|Соединение не установлено",
                  ClickExpectingError(modal, "WriteButton"));
        Click(modal, "CancelButton");
    });
    write.exec();
    EXPECT_TRUE(Host.Statuses.empty());
}

// The dialogs have no default button: Enter in an edit writes nothing, neither to the device
// nor to a file.
TEST_F(DialogsTest, EnterInAnEditNeverStartsAWrite) {
    Connect();
    // An existing file gives away a capture that started after all: its content would change.
    std::ofstream("ADC.txt") << "1\r\n";
    TCalibrateDialog calibrate(Host, nullptr);
    TCoeffDialog write(Host, nullptr);
    TReadADCDialog capture(Host, nullptr);
    struct TCase {
        QDialog* Dialog;
        std::vector<const char*> Edits;
    };
    for (const TCase& c : std::vector<TCase>{{&calibrate, {"CalibrateEdit"}},
                                             {&write, {"CoeffEdit"}},
                                             {&capture, {"ReadCountEdit", "FileNameEdit"}}}) {
        WhenModal([&](QWidget* modal) {
            // Buttons in a QDialog are autoDefault unless told otherwise, and Enter in an edit
            // would press one of them.
            for (QPushButton* button : modal->findChildren<QPushButton*>())
                EXPECT_FALSE(button->isDefault() || button->autoDefault())
                    << button->objectName().toStdString();
            for (const char* name : c.Edits) {
                auto* edit = Child<QLineEdit>(modal, name);
                edit->setFocus();
                // A valid value goes in, so an Enter that did start a write would send a request
                // instead of stopping at an error. The name is compared as std::string because ==
                // on two char pointers compares addresses.
                if (name != std::string("FileNameEdit") && name != std::string("ReadCountEdit"))
                    Type(modal, name, "5");
                for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter})
                    QTest::keyClick(edit, key);
            }
            QTest::qWait(50);
            EXPECT_TRUE(modal->isVisible());
            modal->close();
        });
        EXPECT_EQ(QDialog::Rejected, c.Dialog->exec()) << c.Dialog->windowTitle().toStdString();
    }
    EXPECT_TRUE(Requests("01 10").empty());
    // Function 8 is what a capture begins with to turn its mode on.
    EXPECT_TRUE(Requests("01 08").empty());
    EXPECT_TRUE(Host.Statuses.empty());
    EXPECT_EQ("1\r\n", ReadFile("ADC.txt"));
}

// A write to a silent device runs beside the window, which keeps serving its events under the
// busy cursor; Esc or closing the dialog breaks the write off at once and closes the dialog.
TEST_F(DialogsTest, AWriteToASilentDeviceLetsTheWindowPaintAndEscOrClosingBreaksItOff) {
    Connect({"--fault", "silent/all"});
    TCalibrateDialog calibrate(Host, nullptr);
    TCoeffDialog write(Host, nullptr);
    struct TCase {
        QDialog* Dialog;
        const char* Button;
        bool Close; // else Esc
        const char* Status;
    };
    for (const TCase& c : {TCase{&calibrate, "CalibrateButton", false, "Калибровка..."},
                           TCase{&write, "WriteButton", true, "Запись параметра..."}}) {
        Host.Statuses.clear();
        double took = 0;
        int ticks = 0;
        bool busy = false;
        WhenModal([&](QWidget* modal) {
            // Has to be started before the click, which does not return while the write runs. At
            // 300 ms the write is under way, and the event loop that serves the window runs this
            // callback.
            QTimer::singleShot(300, modal, [&, modal] {
                busy = QApplication::overrideCursor() &&
                       QApplication::overrideCursor()->shape() == Qt::WaitCursor;
                // Esc goes to the widget with the focus, as a real key would, or to the dialog
                // when none has it.
                if (c.Close)
                    modal->close();
                else
                    QTest::keyClick(modal->focusWidget() ? modal->focusWidget() : modal,
                                    Qt::Key_Escape);
            });
            TTicks during;
            QElapsedTimer timer;
            timer.start();
            Click(modal, c.Button);
            took = timer.elapsed();
            ticks = during.Count;
        });
        // Breaking off is the user's choice and not an error, so a message box fails the test.
        auto noBox =
            WhenMessageBox([](QMessageBox* box) { ADD_FAILURE() << box->text().toStdString(); });
        EXPECT_EQ(QDialog::Rejected, c.Dialog->exec()) << c.Button;
        EXPECT_TRUE(busy) << c.Button;
        // The break comes at 300 ms: less than 250 would mean that the write gave up by itself,
        // and 1500 or more that it was not broken off at once. About 30 ticks fit in that time;
        // asking for 15 leaves room for a slow machine.
        EXPECT_GE(took, 250) << c.Button;
        EXPECT_LT(took, 1500) << c.Button;
        EXPECT_GE(ticks, 15) << c.Button;
        EXPECT_EQ(std::vector<std::string>{c.Status}, Host.Statuses);
        EXPECT_EQ(nullptr, QApplication::overrideCursor());
        // Broken off: the polling opens the port again on its next cycle.
        EXPECT_FALSE(Host.FDevice.ActiveDevice->Connected());
        // The next case needs an open port again, and no polling runs in this test.
        Host.FDevice.Open();
    }
}

TEST_F(DialogsTest, EveryControlOfTheDialogsHasAnAccessibleName) {
    TCalibrateDialog calibrate(Host, nullptr);
    TCoeffDialog write(Host, nullptr);
    TReadADCDialog capture(Host, nullptr);
    for (QDialog* dialog : std::initializer_list<QDialog*>{&calibrate, &write, &capture}) {
        for (QWidget* w : dialog->findChildren<QWidget*>()) {
            // qobject_cast gives null for other types, so labels and plain containers are passed
            // over. QAbstractButton covers both push buttons and radio buttons.
            bool control = qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractButton*>(w) ||
                           qobject_cast<QGroupBox*>(w) || qobject_cast<QProgressBar*>(w) ||
                           qobject_cast<QPlainTextEdit*>(w);
            if (control) {
                EXPECT_FALSE(w->accessibleName().isEmpty())
                    << dialog->windowTitle().toStdString() << " " << w->objectName().toStdString()
                    << " " << w->metaObject()->className();
            }
        }
    }
}

// Adds a way to run a whole capture in one call, with the list's text kept in Memo for the test to
// read after the dialog has closed.
class ReadADCDlgTest : public DialogsTest {
protected:
    // Runs a capture in the dialog and waits for it to end by itself; returns the error box's
    // text, empty when none came.
    QString Capture(TReadADCDialog& dialog, int channel, const QString& count) {
        QString shown;
        WhenModal([&](QWidget* modal) {
            Choose(modal, "ReadRadioGroup", channel);
            Type(modal, "ReadCountEdit", count);
            // Armed before Start and kept until the callback ends, so an error raised at any point
            // of the capture is answered.
            auto answer = WhenMessageBox([&](QMessageBox* box) {
                shown = box->windowTitle() + "|" + box->text();
                box->accept();
            });
            Click(modal, "StartButton");
            // qWaitFor runs the event loop while it waits, which lets the dialog receive its
            // samples. Start being enabled again is the sign that the capture is over.
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return Child<QPushButton>(modal, "StartButton")->isEnabled(); }, 20000));
            QTest::qWait(50); // a box, if any, has been answered
            Memo = Child<QPlainTextEdit>(modal, "Memo")->toPlainText();
            modal->close();
        });
        dialog.exec();
        return shown;
    }
    QString Memo;
};

// The folder's files, names only.
std::vector<std::string> FolderFiles() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("."))
        names.push_back(entry.path().filename().string());
    // directory_iterator gives no particular order; sorted lists can be compared before and after.
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(ReadADCDlgTest, ACaptureWritesEverySampleToTheFileAndTheList) {
    Connect();
    std::ofstream("ADC.txt") << "1\r\n";
    std::vector<std::string> before = FolderFiles();
    TReadADCDialog dialog(Host, nullptr);
    EXPECT_EQ("Чтение АЦП", dialog.windowTitle());
    EXPECT_EQ("ADC.txt", Child<QLineEdit>(&dialog, "FileNameEdit")->text());
    EXPECT_EQ("", Capture(dialog, 6, "10"));
    // Channel 6 is the low byte of the diagnostic request: 80 06 turns the capture mode on and 00
    // 06 turns it off. Each of the 10 samples takes one read of register 99 (00 63).
    EXPECT_EQ(1u, Requests("01 08 00 02 80 06").size());
    EXPECT_EQ(10u, Requests("01 04 00 63 00 01").size());
    EXPECT_EQ(1u, Requests("01 08 00 02 00 06").size());
    std::string file = ReadFile("ADC.txt");
    EXPECT_EQ(before, FolderFiles()); // the new file has taken the old one's place
    QStringList lines = Memo.split('\n');
    ASSERT_EQ(10, lines.size());
    // The list has no line end after its last line, whereas the file ends each line, the last too,
    // in CR LF.
    std::string expected;
    for (const QString& line : lines)
        expected += line.toStdString() + "\r\n";
    EXPECT_EQ(expected, file);
}

// The progress bar comes and goes in a place kept for it: nothing else moves, so a click where
// "Старт" was never lands on the bar.
TEST_F(ReadADCDlgTest, TheLayoutStaysStillWhileTheProgressBarShows) {
    Connect();
    TReadADCDialog dialog(Host, nullptr);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Notes the class, name, place and size of each visible widget but the bar. mapTo turns places
    // into dialog coordinates, so a move of a parent shows as well.
    auto places = [&] {
        QStringList rects;
        for (QWidget* w : dialog.findChildren<QWidget*>())
            if (w->isVisible() && w != Child<QProgressBar>(&dialog, "ProgressBar")) {
                const QPoint at = w->mapTo(&dialog, QPoint());
                rects << QString("%1 %2 %3,%4 %5x%6")
                             .arg(w->metaObject()->className(), w->objectName())
                             .arg(at.x())
                             .arg(at.y())
                             .arg(w->width())
                             .arg(w->height());
            }
        return rects;
    };
    const QStringList before = places();
    const QSize size = dialog.size();
    // A count this large keeps the capture running while the places are compared.
    Type(&dialog, "ReadCountEdit", "1000");
    Click(&dialog, "StartButton");
    auto* bar = Child<QProgressBar>(&dialog, "ProgressBar");
    ASSERT_TRUE(bar->isVisible());
    QApplication::processEvents(); // the layout's own pass
    EXPECT_EQ(before, places());
    EXPECT_EQ(size, dialog.size());
    const QRect start(Child<QPushButton>(&dialog, "StartButton")->mapTo(&dialog, QPoint()),
                      Child<QPushButton>(&dialog, "StartButton")->size());
    EXPECT_FALSE(start.intersects(QRect(bar->mapTo(&dialog, QPoint()), bar->size())));
    Click(&dialog, "StopButton");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return Child<QPushButton>(&dialog, "StartButton")->isEnabled(); }, 20000));
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(before, places());
}

TEST_F(ReadADCDlgTest, ACaptureWhoseFirstReadFailsKeepsTheOlderFile) {
    // The first request, which turns the mode on, is answered; from the first sample on, each
    // answer is Modbus exception 4.
    Connect({"--fault", "ok", "--fault", "exception:4/all"});
    std::ofstream("ADC.txt") << "1\r\n"; // a file of an earlier capture
    std::vector<std::string> before = FolderFiles();
    TReadADCDialog dialog(Host, nullptr);
    EXPECT_EQ("Ошибка|Ошибка 4 при чтении MODBUS", Capture(dialog, 0, "10"));
    EXPECT_EQ("1\r\n", ReadFile("ADC.txt"));
    EXPECT_EQ(before, FolderFiles()); // nothing left beside it
    EXPECT_EQ("", Memo);
    EXPECT_EQ(1u, Requests("01 08 00 02 00 00").size()); // capture mode off all the same
}

TEST_F(ReadADCDlgTest, ACaptureWithoutAFileNameIsRefusedBeforeAnyRequest) {
    Connect();
    TReadADCDialog dialog(Host, nullptr);
    WhenModal([&](QWidget* modal) {
        Type(modal, "FileNameEdit", "");
        EXPECT_EQ("Метрология 8613|Не задано имя файла", ClickExpectingError(modal, "StartButton"));
        EXPECT_FALSE(Child<QProgressBar>(modal, "ProgressBar")->isVisible());
        EXPECT_TRUE(Child<QPushButton>(modal, "StartButton")->isEnabled());
        modal->close();
    });
    dialog.exec();
    EXPECT_TRUE(Requests("01 08").empty());
}

// The fourth sample goes unanswered: Stop breaks the exchange off after its grace time, and the
// window serves its events all the while.
TEST_F(ReadADCDlgTest, StopOfAHangingCaptureBreaksItOffWhileTheWindowPaints) {
    // Four answers cover the mode request and three samples; the request for the fourth sample
    // gets none.
    Connect({"--fault", "ok/4", "--fault", "silent/all"});
    TReadADCDialog dialog(Host, nullptr);
    QString memo;
    double stopped = 0;
    int ticks = 0;
    WhenModal([&](QWidget* modal) {
        Type(modal, "ReadCountEdit", "10");
        Click(modal, "StartButton");
        // A fourth read on the line means that three samples are in and the worker has entered the
        // exchange that gets no answer.
        ASSERT_TRUE(QTest::qWaitFor([&] { return Requests("01 04 00 63").size() == 4; }, 10000));
        QTest::qWait(100);
        TTicks during;
        QElapsedTimer stop;
        stop.start();
        // This click returns only when the capture has ended, while the window is served inside
        // it, so the time and the ticks can be taken right after.
        Click(modal, "StopButton");
        stopped = stop.elapsed();
        ticks = during.Count;
        memo = Child<QPlainTextEdit>(modal, "Memo")->toPlainText();
        EXPECT_TRUE(Child<QPushButton>(modal, "StartButton")->isEnabled());
        modal->close();
    });
    auto noBox =
        WhenMessageBox([](QMessageBox* box) { ADD_FAILURE() << box->text().toStdString(); });
    dialog.exec();
    // 50 ms are allowed below the grace time for timer tolerance and 1000 ms above it for breaking
    // off.
    EXPECT_GE(stopped, TReadADCDialog::StopGraceMs - 50);
    EXPECT_LT(stopped, TReadADCDialog::StopGraceMs + 1000);
    EXPECT_GE(ticks, 10);
    EXPECT_EQ(3, memo.split('\n').size());
    std::string file = ReadFile("ADC.txt");
    EXPECT_EQ(3, std::count(file.begin(), file.end(), '\n'));
    // Broken off: the polling opens the port again on its next cycle.
    EXPECT_FALSE(Host.FDevice.ActiveDevice->Connected());
}

// The worker never waits for the window: samples go on while the window is busy.
TEST_F(ReadADCDlgTest, TheCaptureGoesOnWhileTheWindowIsBusy) {
    Connect();
    TReadADCDialog dialog(Host, nullptr);
    size_t during = 0;
    WhenModal([&](QWidget* modal) {
        Type(modal, "ReadCountEdit", "1000");
        Click(modal, "StartButton");
        ASSERT_TRUE(QTest::qWaitFor([&] { return Requests("01 04 00 63").size() >= 5; }, 10000));
        // Counts the samples of the sleep alone. At least 20 in 400 ms asks for one each 20 ms,
        // without the window taking part.
        size_t before = Requests("01 04 00 63").size();
        std::this_thread::sleep_for(std::chrono::milliseconds(400)); // the window serves nothing
        during = Requests("01 04 00 63").size() - before;
        modal->close();
    });
    dialog.exec();
    EXPECT_GE(during, 20u);
}

TEST_F(ReadADCDlgTest, ASampleCountThatIsNoPositiveNumberIsRefusedBeforeTheFile) {
    Connect();
    std::ofstream("ADC.txt") << "1\r\n";
    TReadADCDialog dialog(Host, nullptr);
    for (const char* count : {"0", "-5", "abc"}) {
        WhenModal([&](QWidget* modal) {
            Type(modal, "ReadCountEdit", count);
            EXPECT_EQ("Метрология 8613|Недопустимое значение количества чтений.",
                      ClickExpectingError(modal, "StartButton"))
                << count;
            modal->close();
        });
        dialog.exec();
    }
    EXPECT_EQ("1\r\n", ReadFile("ADC.txt"));
    EXPECT_TRUE(Requests("01 08").empty());
}

TEST_F(ReadADCDlgTest, WithoutPollingTheCaptureReportsNoConnectionAndCreatesNoFile) {
    TReadADCDialog dialog(Host, nullptr);
    // A failure of the capture comes under the title Ошибка, a refused entry under Метрология 8613
    // as in the tests above.
    EXPECT_EQ("Ошибка|Соединение с устройством не установлено", Capture(dialog, 0, "10"));
    EXPECT_FALSE(std::filesystem::exists("ADC.txt"));
}

} // namespace

// Alt and the underlined letter press the button from the number field, whose own keys let no
// letter in; a screen reader names the button by the text it shows.
TEST_F(DialogsTest, AltAndTheUnderlinedLetterPressTheButton) {
    TCalibrateDialog dialog(Host, nullptr);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Alt shortcuts work in the active window alone, so the test waits until the dialog has become
    // it.
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &dialog; }));
    auto* cancel = Child<QPushButton>(&dialog, "CancelButton");
    EXPECT_EQ("Отмена", ScreenReaderName(cancel));
    auto* edit = Child<QLineEdit>(&dialog, "CalibrateEdit");
    edit->setFocus();
    // Sent to the edit, which has the focus, so the letter has to get past its key filter to reach
    // the button.
    PressMnemonic(edit, QChar(u'м'));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 5000));
    EXPECT_EQ(QDialog::Rejected, dialog.result());
    // Still the initial 0: the letter pressed the button and was not typed.
    EXPECT_EQ("0", edit->text());
}

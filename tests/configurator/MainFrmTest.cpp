/*
 * Drives the configurator's main window the way an operator does: opens it on a temporary program
 * folder, triggers commands and keys, answers the dialogs, then checks titles, tree, status text
 * and files. The schemes and the configurator.ini put into that folder before the window opens
 * decide how it starts, and what the window writes there is read back. A modal dialog blocks the
 * call that shows it, so its answer is arranged before the command is triggered. The settings are
 * in their file once a window has been closed or destroyed, so the order in which windows go and
 * come matters.
 */
#include "configurator/MainFrm.h"

#include "AccessibleTestHelpers.h"
#include "MnemonicTestHelpers.h"
#include "ScopedEnv.h"
#include "Shared/Forms/Mnemonics.h"
#include "Shared/Units/SysUtils.h"
#include "WindowTestHelpers.h"
#include "configurator/AboutFrm.h"
#include "configurator/EditorPanel.h"

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <memory>

// Registered while statics are initialized, because gtest wants its environments before
// RUN_ALL_TESTS; it owns the object from then on. The variable is there just to make the call
// happen.
static auto* const Environment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

// Folder plays the program's own folder. It is a member of the fixture, so it outlives a window
// held in a local variable of the test, and settings written as that window goes away still find
// their place.
class MainFrmTest : public ::testing::Test {
protected:
    // Returns once the window is exposed, so that sizes and positions read afterwards are real
    // ones. A start that ends in a message box needs its WhenModal before this call, or nobody
    // answers the box. The caller owns the window and ends it by dropping the pointer.
    std::unique_ptr<TMainFrame> Open() {
        auto frame = std::make_unique<TMainFrame>(Folder.ProgramFile());
        // The file dialogs start in the test's folder, not in whatever folder Qt remembers
        // from an earlier run: they look at the files of their folder, which may be many or
        // may block on reading.
        for (auto* dialog : frame->findChildren<QFileDialog*>())
            dialog->setDirectory(QFileInfo(Folder.ProgramFile()).absolutePath());
        frame->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
        return frame;
    }
    QString Settings() const { return QString::fromUtf8(Folder.Read("configurator.ini")); }
    TProgramFolder Folder;
};

TEST_F(MainFrmTest, FirstStartWithoutSchemeShowsAnEmptyReadyWindow) {
    // The folder holds no scheme, so there is nothing to save and no level to climb. The title is
    // then the bare program name, with neither a file name nor a version.
    auto frame = Open();
    EXPECT_EQ("Конфигуратор", frame->windowTitle());
    EXPECT_EQ("Готов", Part<QLabel>(*frame, "StatusPanel")->text());
    EXPECT_EQ(0, Part<QTreeWidget>(*frame, "Tree")->topLevelItemCount());
    EXPECT_EQ(0, Part<QToolBar>(*frame, "OPToolBar")->actions().size());
    EXPECT_FALSE(frame->acLvlUp->isEnabled());
    EXPECT_FALSE(frame->acFileSave->isEnabled());
    EXPECT_FALSE(frame->acFileSaveAs->isEnabled());
}

TEST_F(MainFrmTest, CommandsAndMenusCarryTheirCaptionsHintsAndShortcuts) {
    auto frame = Open();
    struct Row {
        QAction* Action;
        const char* Caption;
        const char* Hint;
        const char* Shortcut;
    };
    // The empty cells are checks too: those commands must have no hint or no shortcut. The hint of
    // the open command differs from its caption by the missing dots.
    for (const Row& r :
         {Row{frame->acFileNew, "Создать", "Создать", "Ctrl+N"},
          Row{frame->acFileOpen, "Открыть...", "Открыть", "Ctrl+O"},
          Row{frame->acFileSave, "Сохранить", "Сохранить", "Ctrl+S"},
          Row{frame->acFileSaveAs, "Сохранить как...", "", ""},
          Row{frame->acLvlUp, "На уровень вверх", "На уровень вверх", ""},
          Row{frame->acFileExit, "Выход", "", ""}, Row{frame->acHelpAbout, "О программе", "", ""},
          Row{frame->acListAdd, "Добавить", "", ""}, Row{frame->acListDelete, "Удалить", "", ""}}) {
        EXPECT_EQ(r.Caption, ShownText(r.Action->text()));
        EXPECT_EQ(r.Hint, r.Action->statusTip()) << r.Caption;
        EXPECT_EQ(r.Shortcut, r.Action->shortcut().toString()) << r.Caption;
    }
    // The visible menus are flattened into one string, with a colon after each menu's caption and
    // a dash for a separator, so an entry that is added, lost or moved changes the result.
    QStringList menu;
    for (QAction* a : frame->menuBar()->actions()) {
        if (!a->isVisible()) // "Устройство" has no operations without a scheme
            continue;
        menu << ShownText(a->text()) + ":";
        for (QAction* item : a->menu()->actions())
            menu << (item->isSeparator() ? "-" : ShownText(item->text()));
    }
    EXPECT_EQ("Файл: Создать Открыть... Открыть схему... - Сохранить Сохранить как... - Сравнить с "
              "файлом... - "
              "Выход Справка: Руководство оператора О программе",
              menu.join(' '));
    QStringList popup;
    for (QAction* a : Part<QMenu>(*frame, "ItemPopup")->actions())
        popup << ShownText(a->text());
    EXPECT_EQ("Добавить Удалить", popup.join(' '));
    // A caption is taken from the default action of the toolbar button, which is the command it
    // runs. Separators are sorted out first, because their widget is no QToolButton and the cast
    // would give null.
    QStringList tools;
    for (QAction* a : Part<QToolBar>(*frame, "ToolBar1")->actions())
        tools << (a->isSeparator()
                      ? "-"
                      : ShownText(qobject_cast<QToolButton*>(
                                      Part<QToolBar>(*frame, "ToolBar1")->widgetForAction(a))
                                      ->defaultAction()
                                      ->text()));
    EXPECT_EQ("Создать Открыть... Сохранить - На уровень вверх", tools.join(' '));
    EXPECT_EQ(QToolButton::MenuButtonPopup,
              Part<QToolButton>(*frame, "FileNewButton")->popupMode());
    // Each filter as its list in the dialog shows it, then the patterns it stands for.
    QStringList dialogs;
    // The two HEX dialogs list their filters without the patterns, which nameFilters still has;
    // the scheme dialog shows them. That one also has no default suffix, so its text ends in a
    // bare dot. fileTypeCombo is the name of the filter list inside Qt's own dialog, and a native
    // dialog would not have it.
    for (QFileDialog* d :
         {Part<QFileDialog>(*frame, "OpenDialog"), Part<QFileDialog>(*frame, "SaveDialog"),
          Part<QFileDialog>(*frame, "OpenSchemeDialog")}) {
        auto* types = d->findChild<QComboBox*>("fileTypeCombo");
        QStringList shown;
        for (int i = 0; i < types->count(); ++i)
            shown << types->itemText(i).trimmed();
        dialogs << d->windowTitle() + ": " + shown.join('|') + " = " + d->nameFilters().join('|') +
                       " ." + d->defaultSuffix();
    }
    EXPECT_EQ(
        QStringList({"Открыть: Файлы HEX|Все файлы = Файлы HEX (*.hex)|Все файлы (*) .hex",
                     "Сохранить как: Файлы HEX|Все файлы = Файлы HEX (*.hex)|Все файлы (*) .hex",
                     "Выберите схему: Файлы схемы (*.scm)|Все файлы (*) = "
                     "Файлы схемы (*.scm)|Все файлы (*) ."}),
        dialogs);
}

TEST_F(MainFrmTest, StatusBarShowsHintsAndReadyWithoutOne) {
    auto frame = Open();
    // showStatusText sends the window a status tip event, as pointing at a menu entry does. Qt
    // reports the pointer leaving with the same event and an empty text, which has to bring the
    // ready text back.
    frame->acFileOpen->showStatusText(frame.get());
    EXPECT_EQ("Открыть", Part<QLabel>(*frame, "StatusPanel")->text());
    QStatusTipEvent leave{QString()};
    QApplication::sendEvent(frame.get(), &leave);
    EXPECT_EQ("Готов", Part<QLabel>(*frame, "StatusPanel")->text());
    frame->ShowStatus("Чтение параметров");
    EXPECT_EQ("Чтение параметров", Part<QLabel>(*frame, "StatusPanel")->text());
}

TEST_F(MainFrmTest, QuittingInNormalStateWritesThePlacement) {
    {
        auto frame = Open();
        frame->move(30, 40);
        frame->resize(800, 600);
        Part<QSplitter>(*frame, "Splitter2")->setSizes({300, 500});
        // Set by hand, as no scheme was loaded in this test; LastSchema is written from it.
        frame->Document.SchemeFile = Folder.Path("TAVR.scm").toStdString();
        frame->acFileExit->trigger();
        EXPECT_FALSE(frame->isVisible());
    }
    // Left and Top are the x and y of the move above, 30 and 40, and TreeWidth is the first
    // splitter size. No LastDevice line appears, since this window was given no device list.
    EXPECT_EQ(QString("[Autosave]\nLastSchema=%1\nMaximized=0\nTop=40\nLeft=30\nWidth=800\n"
                      "Height=600\nTreeWidth=300\n\n")
                  .arg(Folder.Path("TAVR.scm")),
              Settings());
}

TEST_F(MainFrmTest, QuittingMaximizedKeepsThePreviousPlacement) {
    Folder.Write("configurator.ini", "[Autosave]\nLastSchema=\nMaximized=0\nTop=41\nLeft=31\n"
                                     "Width=701\nHeight=501\nTreeWidth=222\n");
    {
        auto frame = Open();
        EXPECT_EQ(QPoint(31, 41), frame->pos());
        EXPECT_EQ(QSize(701, 501), frame->size());
        EXPECT_EQ(222, Part<QTreeWidget>(*frame, "Tree")->width());
        // The window now has the size of the screen, but the stored numbers must stay those of the
        // normal state. Just Maximized changes, from 0 to 1, while 701 by 501 at 31, 41 survives.
        frame->showMaximized();
    }
    EXPECT_EQ("[Autosave]\nLastSchema=\nMaximized=1\nTop=41\nLeft=31\nWidth=701\nHeight=501\n"
              "TreeWidth=222\n\n",
              Settings());
    // The first window went away with the block above, so this one reads what it left behind.
    auto frame = Open();
    EXPECT_TRUE(frame->isMaximized());
    EXPECT_EQ(222, Part<QTreeWidget>(*frame, "Tree")->width());
}

TEST_F(MainFrmTest, SavedDeviceBeyondTheListSelectsTheFirstDevice) {
    auto frame = Open();
    QComboBox* devices = frame->AddDeviceList();
    devices->addItems({"A", "B", "C"});
    ASSERT_EQ(devices, frame->DeviceList());
    // Three devices give the valid indexes 0 to 2. The first index past the end, 3, and the -1 of
    // an empty selection both fall back to 0, just as 5 does.
    for (auto [saved, selected] : {std::pair{5, 0}, {-1, 0}, {2, 2}, {3, 0}}) {
        Folder.Write("configurator.ini",
                     QString("[Autosave]\nLastDevice=%1\n").arg(saved).toUtf8());
        // No row expects 1, so a LoadSettings that left the selection alone would be noticed.
        devices->setCurrentIndex(1);
        frame->LoadSettings();
        EXPECT_EQ(selected, devices->currentIndex()) << saved;
    }
    devices->setCurrentIndex(1);
    frame->SaveSettings();
    EXPECT_TRUE(Settings().contains("\nLastDevice=1\n"));
}

// An operation as the plug-in host gives it to the window: an action with a shortcut.
static QAction* AddOperation(TMainFrame& frame, const char* shortcut, bool visible, int& runs) {
    auto* action = new QAction("op", &frame);
    action->setShortcut(QKeySequence(shortcut));
    action->setVisible(visible);
    // The counter is captured by reference and must live as long as the action can still be
    // triggered.
    QObject::connect(action, &QAction::triggered, [&runs] { ++runs; });
    frame.AddOperation(action, false);
    return action;
}

TEST_F(MainFrmTest, OperationShortcutsRunWithoutRegardToModifiers) {
    auto frame = Open();
    int f5 = 0, ctrlR = 0, hidden = 0;
    AddOperation(*frame, "F5", true, f5);
    AddOperation(*frame, "Ctrl+R", true, ctrlR);
    AddOperation(*frame, "F7", false, hidden);
    // Active, as the operator's window is: Qt's own shortcuts apply only to an active window.
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    Part<QTreeWidget>(*frame, "Tree")->setFocus();
    QTest::keyClick(Part<QTreeWidget>(*frame, "Tree"), Qt::Key_F5);
    QTest::keyClick(Part<QTreeWidget>(*frame, "Tree"), Qt::Key_F5, Qt::ShiftModifier);
    QTest::keyClick(Part<QTreeWidget>(*frame, "Tree"), Qt::Key_R, Qt::ControlModifier);
    QTest::keyClick(Part<QTreeWidget>(*frame, "Tree"), Qt::Key_R);
    QTest::keyClick(Part<QTreeWidget>(*frame, "Tree"), Qt::Key_F7);
    // F5 and Shift+F5 both run the F5 operation, which makes 2. An operation whose own shortcut
    // has a modifier runs neither on Ctrl+R nor on R alone. F7 runs its operation although the
    // action is invisible.
    EXPECT_EQ(2, f5);
    EXPECT_EQ(0, ctrlR);
    EXPECT_EQ(1, hidden);
}

TEST_F(MainFrmTest, ErrorsOfCommandsReachTheErrorBoxAndTheWindowGoesOn) {
    auto frame = Open();
    QString caption, text;
    // Guarded does not return while the box is open, so the answer is arranged first and runs from
    // the box's event loop. Accepting the box lets Guarded return false. A failed ASSERT in here
    // leaves the lambda, not the test.
    WhenModal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(nullptr, box);
        caption = box->windowTitle();
        text = box->text();
        box->accept();
    });
    EXPECT_FALSE(frame->Guarded([] { throw Exception("Нет значения с индексом 2"); }));
    EXPECT_EQ("Конфигуратор", caption);
    EXPECT_EQ("Нет значения с индексом 2", text);
    EXPECT_TRUE(frame->isVisible());
    // A cancelled command ends silently.
    EXPECT_FALSE(frame->Guarded([] { throw EAbort(); }));
    EXPECT_EQ(nullptr, QApplication::activeModalWidget());
}

TEST_F(MainFrmTest, AboutBoxShowsTitleAndVersionAndTheSystemInformation) {
    auto frame = Open();
    QString title, product, info, infoTitle;
    // The texts are copied out while the dialogs are open and compared after trigger() has
    // returned.
    WhenModal([&](QWidget* w) {
        auto* about = dynamic_cast<TAboutForm*>(w);
        ASSERT_NE(nullptr, about);
        title = about->windowTitle();
        product = about->ProductName->text();
        EXPECT_EQ("&ОК", about->OKButton->text());
        EXPECT_EQ("О &системе...", about->SystemInfoButton->text());
        WhenModal([&](QWidget* sys) {
            infoTitle = sys->windowTitle();
            info = sys->findChild<QPlainTextEdit*>("SystemInfoText")->toPlainText();
            QTest::keyClick(sys, Qt::Key_Escape);
        });
        // click() returns after the inner answer has closed the system information with Escape, so
        // that answer had to be set up before it. The next Escape then goes to the About box
        // itself.
        about->SystemInfoButton->click();
        QTest::keyClick(about, Qt::Key_Escape);
    });
    frame->acHelpAbout->trigger();
    EXPECT_EQ("О программе", title);
    EXPECT_EQ(QString("Конфигуратор ") + SUITE_VERSION, product);
    EXPECT_EQ("О системе", infoTitle);
    EXPECT_TRUE(info.contains("Ядро: Linux")) << info.toStdString();
    EXPECT_EQ(nullptr, QApplication::activeModalWidget());
}

// Every window of the program by its Alt+letters: the main window with a file open and its menus,
// the scheme lists filled; the About box and the system information. The editor panel shows the
// scheme's own field names and is left out.
TEST_F(MainFrmTest, EveryWindowsMenusAndButtonsHaveMnemonicsOfTheirOwn) {
    Folder.Write("TAVR.scm", TestScheme);
    Folder.Write("Second.scm", TestScheme);
    auto frame = Open();
    // The scheme lists are filled on aboutToShow. Emitting the signal fills them without popping
    // up a menu.
    for (QMenu* menu : {Part<QMenu>(*frame, "acFileNew1"), Part<QMenu>(*frame, "NewPopup")})
        emit menu->aboutToShow();
    // Makes sure that both schemes are listed; with empty lists the mnemonic check below would
    // prove less.
    EXPECT_EQ(2, Part<QMenu>(*frame, "NewPopup")->actions().size());
    EXPECT_EQ(QStringList(), MnemonicProblems(*frame, Part<QWidget>(*frame, "EditorHost")));
    // This dialog and the next live on the stack although they have parents. Each is declared
    // after its parent and so destroyed before it, which takes it off the parent's list of
    // children and avoids a second delete.
    TAboutForm about(frame.get());
    EXPECT_EQ(QStringList(), MnemonicProblems(about));
    TSystemInfoDialog info(&about);
    EXPECT_EQ(QStringList(), MnemonicProblems(info));
}

// Alt and the underlined letter press the button, wherever the focus is; a screen reader names
// the button by the text it shows.
TEST_F(MainFrmTest, AltAndTheUnderlinedLetterPressTheButton) {
    auto frame = Open();
    QString name;
    bool closed = false;
    // Neither Accepted (1) nor Rejected (0), so an answer that did not run cannot pass for a
    // result.
    int result = -1;
    WhenModal([&](QWidget* w) {
        auto* about = dynamic_cast<TAboutForm*>(w);
        ASSERT_NE(nullptr, about);
        name = ScreenReaderName(about->OKButton);
        // Shortcuts are the active window's; offscreen, a second main window of the process keeps
        // that place from its modal box until asked.
        about->activateWindow();
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == about; }));
        // The focus is put on the other button, so that the OK button is pressed by its letter and
        // not because it has the focus.
        about->SystemInfoButton->setFocus();
        PressMnemonic(about->SystemInfoButton, QChar(u'о'));
        closed = QTest::qWaitFor([&] { return !about->isVisible(); }, 5000);
        result = about->result();
    });
    frame->acHelpAbout->trigger();
    EXPECT_EQ("ОК", name);
    EXPECT_TRUE(closed);
    EXPECT_EQ(QDialog::Accepted, result);
}

// The tree as captions with the picture of each node (0 container, 1 Array or List,
// 2 element), children in brackets.
static QString TreeText(const TMainFrame& frame, const QTreeWidgetItem* item) {
    // Stays -1 for an icon that is none of the three, and the caption then shows [-1]. QIcon has
    // no comparison operator, but copies of one icon share their cacheKey.
    int image = -1;
    for (int i = 0; i < 3; ++i)
        if (item->icon(0).cacheKey() == frame.ImageList1[i].cacheKey())
            image = i;
    QString text = item->text(0) + QString("[%1]").arg(image);
    if (item->childCount()) {
        QStringList children;
        for (int i = 0; i < item->childCount(); ++i)
            children << TreeText(frame, item->child(i));
        text += "(" + children.join(' ') + ")";
    }
    return text;
}

// Answers the next file dialogs in turn: accepts each with its path, or cancels it for an
// empty one. `shown` receives each dialog's title and the file name it proposed.
static void AnswerFileDialogs(QStringList paths, QStringList* shown = nullptr) {
    if (paths.isEmpty())
        return;
    // The lambda runs after this function has returned, so it takes its copies by value. Only the
    // pointer to the caller's list is copied, so that list must still exist when the dialogs
    // appear.
    WhenModal([=](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(nullptr, dialog);
        if (shown)
            *shown << dialog->windowTitle() + ": " +
                          dialog->findChild<QLineEdit*>("fileNameEdit")->text();
        // The next answer is arranged before this dialog closes, because closing it lets the
        // command go on, and the command may open its next dialog straight away.
        AnswerFileDialogs(paths.mid(1), shown);
        if (paths.first().isEmpty()) {
            dialog->reject();
        } else {
            AcceptFileDialog(dialog, paths.first());
        }
    });
}

TEST_F(MainFrmTest, StartsWithTheSchemeBesideTheProgramAsANewFile) {
    Folder.Write("TAVR.scm", TestScheme);
    auto frame = Open();
    // Nothing has been saved yet, so the name is made from the scheme's: TAVR.scm gives
    // TAVR.Default.hex. It has no folder, whereas the title of a saved file shows the full path.
    EXPECT_EQ(QString("TAVR.Default.hex - Конфигуратор ") + SUITE_VERSION, frame->windowTitle());
    // Sorted by "order", equal ones in scheme order; fields are not in the tree.
    EXPECT_EQ("Прибор[0](Режимы[0] Общие[0] Каналы[0] Записи[1] "
              "Массив[1](Элемент 1[2] Элемент 2[2] Элемент 3[2]))",
              TreeText(*frame, Part<QTreeWidget>(*frame, "Tree")->topLevelItem(0)));
    EXPECT_TRUE(Part<QTreeWidget>(*frame, "Tree")->topLevelItem(0)->isSelected());
    EXPECT_TRUE(Part<QTreeWidget>(*frame, "Tree")->topLevelItem(0)->isExpanded());
    // Child 4 is the array. Its three elements are in the tree, but the branch starts folded,
    // unlike the root.
    EXPECT_FALSE(Part<QTreeWidget>(*frame, "Tree")->topLevelItem(0)->child(4)->isExpanded());
    EXPECT_EQ("Прибор", Part<QLabel>(*frame, "NameLabel")->text());
    EXPECT_EQ("Готов", Part<QLabel>(*frame, "StatusPanel")->text());
    EXPECT_TRUE(frame->acFileSave->isEnabled());
    EXPECT_TRUE(frame->acFileSaveAs->isEnabled());
}

TEST_F(MainFrmTest, LastSchemaIsUsedWhileItExistsElseTheFirstSchemeFound) {
    Folder.Write("TAVR.scm", TestScheme);
    Folder.Write("Other.scm", TestScheme);
    Folder.Write("configurator.ini",
                 QString("[Autosave]\nLastSchema=%1\n").arg(Folder.Path("Other.scm")).toUtf8());
    // Each window here is a temporary that is destroyed at the end of its statement. The next one
    // starts after the former is gone, and the settings are read when both are.
    EXPECT_TRUE(Open()->windowTitle().startsWith("Other.Default.hex - "));
    QFile::remove(Folder.Path("Other.scm"));
    EXPECT_TRUE(Open()->windowTitle().startsWith("TAVR.Default.hex - "));
    EXPECT_TRUE(Settings().contains("LastSchema=" + Folder.Path("TAVR.scm") + "\n"));
}

TEST_F(MainFrmTest, FailingStartSchemeShowsTheErrorAndAnEmptyWindowAtDesignPlacement) {
    Folder.Write("Bad.scm", "<Object name=\"x\"><Spin name=\"y\"/></Object>");
    Folder.Write("configurator.ini", "[Autosave]\nWidth=900\nHeight=700\n");
    QString text;
    // The box comes up inside Open, so its answer has to be waiting already.
    WhenModal([&](QWidget* w) {
        text = qobject_cast<QMessageBox*>(w)->text();
        qobject_cast<QMessageBox*>(w)->accept();
    });
    auto frame = Open();
    EXPECT_EQ(Folder.Path("Bad.scm") + ":1: x/y: NodeType = Spin", text);
    EXPECT_EQ("Конфигуратор", frame->windowTitle());
    EXPECT_EQ(0, Part<QTreeWidget>(*frame, "Tree")->topLevelItemCount());
    // This is the design size. The stored 900 by 700 is not applied, because the scheme failed to
    // load.
    EXPECT_EQ(QSize(714, 522), frame->size());
    EXPECT_FALSE(frame->acFileSave->isEnabled());
}

// The stored layout belongs to a run that reached its scheme: a start that did not get its
// last scheme keeps it, and the next start finds it again.
TEST_F(MainFrmTest, AStartWithoutItsLastSchemeKeepsTheStoredSettings) {
    const QByteArray stored = "[Autosave]\nLastSchema=" + Folder.Path("Gone.scm").toUtf8() +
                              "\nLastDevice=2\nMaximized=0\nTop=41\nLeft=31\nWidth=801\n"
                              "Height=601\nTreeWidth=222\n";
    Folder.Write("configurator.ini", stored);
    Open()->close();
    // The file comes back as it was, apart from the blank line that is written after a section.
    // LastSchema still names the scheme that is gone, so putting that file back would make it the
    // last scheme again.
    EXPECT_EQ(QString::fromUtf8(stored + "\n"), Settings());
    Folder.Write("Bad.scm", "<Object name=\"x\"><Spin name=\"y\"/></Object>");
    WhenModal([](QWidget* w) { qobject_cast<QMessageBox*>(w)->accept(); });
    Open()->close();
    EXPECT_TRUE(Settings().contains("\nWidth=801\nHeight=601\nTreeWidth=222\n"))
        << Settings().toStdString();
    EXPECT_TRUE(Settings().contains("\nLastDevice=2\n"));
    // Without a scheme in the folder the start raises no error, and the stored placement is
    // applied. It has come through the failed start before it unchanged.
    QFile::remove(Folder.Path("Bad.scm"));
    auto frame = Open();
    EXPECT_EQ(QSize(801, 601), frame->size());
    EXPECT_EQ(222, Part<QTreeWidget>(*frame, "Tree")->width());
}

TEST_F(MainFrmTest, AFailedSaveAsKeepsTheFileThatExists) {
    Folder.Write("TAVR.scm", TestScheme);
    auto frame = Open();
    const QString saved = Folder.Path("TAVR.Site1.hex");
    AnswerFileDialogs({saved});
    frame->acFileSaveAs->trigger();
    ASSERT_TRUE(QFile::exists(saved));
    // No file can be made inside a file, whoever runs the test. (Not /proc: the file dialog
    // looks into the folder of a typed name, and reading some files there blocks.)
    const QString unwritable = Folder.Path("TAVR.scm") + "/TAVR.Site2.hex";
    QString error;
    AnswerFileDialogs({unwritable});
    // The error box comes after the file dialog: only a message box is answered here.
    QTimer boxes;
    // A repeating timer stands in for WhenModal, since the file dialog is modal as well and comes
    // first. The cast gives null for that dialog, so the timer passes over it until the message
    // box is up.
    boxes.setInterval(5);
    QObject::connect(&boxes, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box && box->isVisible()) {
            error = box->text();
            box->accept();
        }
    });
    boxes.start();
    frame->acFileSaveAs->trigger();
    EXPECT_TRUE(error.startsWith("Не удается создать файл \"" + unwritable + "\". "))
        << error.toStdString();
    // The failed attempt must not have taken over the document's name. The file is removed next,
    // so that its existence after the plain save proves that it was written again under the old
    // name.
    EXPECT_EQ(saved + " - " + GetVersionTitle(), frame->windowTitle());
    QFile::remove(saved);
    frame->acFileSave->trigger(); // no dialog: the name is the file's that exists
    EXPECT_TRUE(QFile::exists(saved));
    EXPECT_EQ(nullptr, QApplication::activeModalWidget());
}

TEST_F(MainFrmTest, TheFirstStartMakesRoomForTheWidestPanel) {
    Folder.Write("TAVR.scm", TestScheme);
    auto frame = Open();
    auto* tree = Part<QTreeWidget>(*frame, "Tree");
    auto* box = Part<QScrollArea>(*frame, "ScrollBox");
    // Selecting a node builds its panel, so this walk tries the panels of the whole tree against
    // the width chosen at the start.
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        tree->setCurrentItem(*it);
        // Lets the pending layout run; before that the scroll bar and the group boxes would still
        // have the geometry of the former panel.
        QApplication::processEvents();
        SCOPED_TRACE((*it)->text(0).toStdString());
        EXPECT_FALSE(box->horizontalScrollBar()->isVisible());
        for (QGroupBox* group : box->widget()->findChildren<QGroupBox*>())
            EXPECT_LE(group->geometry().right(), box->viewport()->width());
    }
}

TEST_F(MainFrmTest, NewFileIsSavedUnderANameAndOpensAgainWithItsScheme) {
    Folder.Write("TAVR.scm", TestScheme);
    auto frame = Open();
    QString saved = Folder.Path("TAVR.Site1.hex");
    QStringList shown;
    AnswerFileDialogs({saved}, &shown);
    // This is the plain save command. A new file has no path yet, so it asks for one and proposes
    // the name shown in the title.
    QTest::keyClick(Part<QTreeWidget>(*frame, "Tree"), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ("Сохранить как: TAVR.Default.hex", shown.join(','));
    EXPECT_EQ(saved + " - " + GetVersionTitle(), frame->windowTitle());
    // Defaults in scheme order: 000A, offs field 0, EE6B2800, Check 0, Radio 10, Combo 7,
    // 1.5 as a single, the unnamed 170, Mode 0.
    QByteArray hex = Folder.Read("TAVR.Site1.hex");
    // One Intel HEX record without its checksum: 10 is the count of sixteen data bytes, 0000 the
    // address and 00 the data type. Numbers are stored low byte first, so 000A becomes 0A00,
    // EE6B2800 becomes 00286BEE and 1.5 becomes 0000C03F. A change to the order or the defaults in
    // TestScheme changes this line.
    EXPECT_TRUE(hex.contains(":100000000A000000286BEE000A070000C03FAA00")) << hex.toStdString();
    EXPECT_TRUE(Settings().contains("LastSchema=" + Folder.Path("TAVR.scm") + "\n"));

    // "Сохранить" again writes without asking.
    QFile::remove(saved);
    frame->acFileSave->trigger();
    EXPECT_TRUE(QFile::exists(saved));

    // The old window has to be gone before the new one is made. Assigning the result of Open alone
    // would build the second window, and let it read the settings, while the first was still
    // alive.
    frame = nullptr;
    frame = Open();
    shown.clear();
    AnswerFileDialogs({saved}, &shown);
    frame->acFileOpen->trigger();
    EXPECT_EQ("Открыть: ", shown.join(',')); // the scheme came from the file's name
    EXPECT_EQ(saved + " - " + GetVersionTitle(), frame->windowTitle());
    EXPECT_EQ(1, Part<QTreeWidget>(*frame, "Tree")->topLevelItemCount());
}

TEST_F(MainFrmTest, OpeningAFileWithoutSchemeOfItsNameAsksForTheScheme) {
    Folder.Write("TAVR.scm", TestScheme);
    auto frame = Open();
    // The file is a valid one, written by the document, but no scheme is called data.scm, so its
    // name does not tell which scheme it needs.
    frame->Document.SaveParamFile(Folder.Path("data.hex").toStdString());
    QStringList shown;
    // The empty second path cancels the question for the scheme.
    AnswerFileDialogs({Folder.Path("data.hex"), ""}, &shown);
    frame->acFileOpen->trigger();
    EXPECT_EQ("Открыть: ,Выберите схему: ", shown.join(','));
    EXPECT_EQ(0, Part<QTreeWidget>(*frame, "Tree")->topLevelItemCount());
    EXPECT_EQ(QString("TAVR.Default.hex - ") + GetVersionTitle(), frame->windowTitle());
    EXPECT_EQ(nullptr, QApplication::activeModalWidget()); // cancelled silently

    AnswerFileDialogs({Folder.Path("data.hex"), Folder.Path("TAVR.scm")});
    frame->acFileOpen->trigger();
    EXPECT_EQ(Folder.Path("data.hex") + " - " + GetVersionTitle(), frame->windowTitle());
    EXPECT_EQ(1, Part<QTreeWidget>(*frame, "Tree")->topLevelItemCount());
}

TEST_F(MainFrmTest, NewWithoutAKnownSchemeAsksForOne) {
    auto frame = Open();
    // A second folder, which the program does not search: the scheme in it can be reached through
    // the dialog alone.
    TProgramFolder elsewhere;
    elsewhere.Write("Other.scm", TestScheme);
    QStringList shown;
    AnswerFileDialogs({""}, &shown);
    QTest::keyClick(Part<QTreeWidget>(*frame, "Tree"), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ("Выберите схему: ", shown.join(','));
    EXPECT_EQ("Конфигуратор", frame->windowTitle()); // cancelled before anything changed
    EXPECT_EQ(nullptr, QApplication::activeModalWidget());

    // Here the dialog is answered, and the new file is named after the chosen scheme although that
    // lies in another folder.
    AnswerFileDialogs({elsewhere.Path("Other.scm")});
    frame->acFileNew->trigger();
    EXPECT_EQ(QString("Other.Default.hex - ") + GetVersionTitle(), frame->windowTitle());
    EXPECT_EQ(1, Part<QTreeWidget>(*frame, "Tree")->topLevelItemCount());
}

TEST_F(MainFrmTest, SchemeMenusListTheProgramsSchemesAndCreateFromThem) {
    Folder.Write("TAVR.scm", TestScheme);
    Folder.Write("Second.scm", TestScheme);
    // Must not turn up in the menus, as it is no scheme.
    Folder.Write("notes.txt", "");
    auto frame = Open();
    QString cwd = QDir::currentPath();
    // The lists have to come from the program's folder, wherever the process stands. The working
    // directory belongs to the whole process, so it is put back at the end.
    QDir::setCurrent(QDir::tempPath()); // any working directory
    for (QMenu* menu : {Part<QMenu>(*frame, "acFileNew1"), Part<QMenu>(*frame, "NewPopup")}) {
        emit menu->aboutToShow();
        QStringList items;
        for (QAction* a : menu->actions())
            items << (a->isSeparator() ? "-" : ShownText(a->text()) + "=" + a->statusTip());
        // The order of the entries is not part of this check. The dash of the separator sorts
        // before the letters, which is why it is expected in front.
        items.sort();
        QStringList expected{"Second=Second.scm", "TAVR=TAVR.scm"};
        if (menu == Part<QMenu>(*frame, "acFileNew1"))
            expected.prepend("-");
        EXPECT_EQ(expected, items);
    }
    for (QAction* a : Part<QMenu>(*frame, "NewPopup")->actions())
        if (ShownText(a->text()) == "Second")
            a->trigger();
    EXPECT_EQ(QString("Second.Default.hex - ") + GetVersionTitle(), frame->windowTitle());
    EXPECT_TRUE(Settings().contains("LastSchema=" + Folder.Path("Second.scm") + "\n"));
    QDir::setCurrent(cwd);
}

// The user's own scheme folder joins the program's in both scheme menus, by full path.
TEST_F(MainFrmTest, TheUsersOwnSchemesStartNewFiles) {
    Folder.Write("TAVR.scm", TestScheme);
    TProgramFolder data;
    QDir().mkpath(data.Path("transducer-suite/schemes"));
    data.Write("transducer-suite/schemes/Mine.scm", TestScheme);
    data.Write("transducer-suite/schemes/readme.txt", "");
    // Must be set before the window looks for schemes. XDG_DATA_HOME names the user's data folder,
    // and without this line the menus would depend on the schemes of whoever runs the test.
    const TScopedEnv home("XDG_DATA_HOME", data.Dir.path().toStdString());
    auto frame = Open();
    for (QMenu* menu : {Part<QMenu>(*frame, "acFileNew1"), Part<QMenu>(*frame, "NewPopup")}) {
        emit menu->aboutToShow();
        QStringList items;
        for (QAction* a : menu->actions())
            if (!a->isSeparator())
                items << ShownText(a->text()) + "=" + a->statusTip();
        // Not sorted here: the program's scheme comes first with its bare file name, then the
        // user's with its full path, which tells apart two schemes of the same name.
        EXPECT_EQ((QStringList{"TAVR=TAVR.scm",
                               "Mine=" + data.Path("transducer-suite/schemes/Mine.scm")}),
                  items);
    }
    for (QAction* a : Part<QMenu>(*frame, "NewPopup")->actions())
        if (ShownText(a->text()) == "Mine")
            a->trigger();
    EXPECT_EQ(QString("Mine.Default.hex - ") + GetVersionTitle(), frame->windowTitle());
}

// "Открыть схему..." starts a new file on a scheme from anywhere.
TEST_F(MainFrmTest, OpenSchemeStartsANewFileOnAnySchemeFile) {
    Folder.Write("TAVR.scm", TestScheme);
    QDir().mkpath(Folder.Path("own"));
    Folder.Write("own/Chosen.scm", TestScheme);
    auto frame = Open();
    QString title;
    // Typed once the dialog's file model has loaded the folder: the dialog checks a typed name
    // against what the model has seen.
    WhenModal([&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(nullptr, dialog);
        title = dialog->windowTitle();
        dialog->setDirectory(Folder.Path("own"));
        auto* model = dialog->findChild<QFileSystemModel*>();
        ASSERT_NE(nullptr, model);
        // QFileSystemModel reads folders in a thread of its own, so the entry appears some time
        // after setDirectory. The wait runs the event loop meanwhile and gives up after ten
        // seconds.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return model->index(Folder.Path("own/Chosen.scm")).isValid(); }, 10000));
        AcceptFileDialog(dialog, Folder.Path("own/Chosen.scm"));
    });
    frame->acFileOpenScheme->trigger();
    EXPECT_EQ("Выберите схему", title);
    EXPECT_EQ(QString("Chosen.Default.hex - ") + GetVersionTitle(), frame->windowTitle());
    EXPECT_EQ(1, Part<QTreeWidget>(*frame, "Tree")->topLevelItemCount());
}

TEST_F(MainFrmTest, LevelUpSelectsTheParent) {
    Folder.Write("TAVR.scm", TestScheme);
    auto frame = Open();
    QTreeWidgetItem* root = Part<QTreeWidget>(*frame, "Tree")->topLevelItem(0);
    EXPECT_FALSE(frame->acLvlUp->isEnabled());
    Part<QTreeWidget>(*frame, "Tree")->setCurrentItem(root->child(1));
    EXPECT_TRUE(frame->acLvlUp->isEnabled());
    frame->acLvlUp->trigger();
    EXPECT_EQ(root, Part<QTreeWidget>(*frame, "Tree")->currentItem());
    // The current item and the selection are separate things in a tree, and both have to move to
    // the parent.
    EXPECT_EQ(QList<QTreeWidgetItem*>{root}, Part<QTreeWidget>(*frame, "Tree")->selectedItems());
    EXPECT_FALSE(frame->acLvlUp->isEnabled());
}

TEST(VersionTitle, IsTheDescriptionAndTheBuildVersion) {
    EXPECT_EQ(QString("Конфигуратор ") + SUITE_VERSION, GetVersionTitle());
}

TEST_F(MainFrmTest, EveryControlHasAnAccessibleName) {
    Folder.Write("TAVR.scm", TestScheme);
    auto frame = Open();
    auto* tree = Part<QTreeWidget>(*frame, "Tree");
    // The panel is built for the selected node, so the check is repeated for each node to reach
    // the controls of the other panels.
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        tree->setCurrentItem(*it);
        EXPECT_EQ(QStringList(), UnnamedControls(*frame)) << (*it)->text(0).toStdString();
    }
}

// Settings that cannot be written (here a folder stands where the new file is made) never fail
// the command that saves them: it runs, and the status bar says once where they were not kept.
TEST_F(MainFrmTest, ACommandRunsWhenTheSettingsCannotBeSavedAndSaysSoOnce) {
    Folder.Write("TAVR.scm", TestScheme);
    // A folder in the way stops the writing even for root, whom file permissions would not stop.
    ASSERT_TRUE(QDir(Folder.Dir.path()).mkdir("configurator.ini.tmp"));
    auto frame = Open();
    QString saved = Folder.Path("TAVR.Site1.hex");
    AnswerFileDialogs({saved});
    frame->acFileSaveAs->trigger();
    EXPECT_EQ(nullptr, QApplication::activeModalWidget());
    EXPECT_TRUE(QFile::exists(saved));
    EXPECT_EQ(saved + " - " + GetVersionTitle(), frame->windowTitle());
    EXPECT_EQ("Настройки не сохранены в " + Folder.SettingsFile() + ": Is a directory",
              Part<QLabel>(*frame, "StatusPanel")->text());

    // Clears the message, so that a second one would be seen. The next save leaves the ready text
    // in place, though the settings still cannot be written.
    frame->ShowAppHint({});
    frame->acFileSave->trigger();
    EXPECT_EQ("Готов", Part<QLabel>(*frame, "StatusPanel")->text());
    EXPECT_FALSE(QFile::exists(Folder.SettingsFile()));
}

// What a file manager hands the program: a scheme starts a new file, a parameter file opens.
TEST_F(MainFrmTest, AGivenSchemeOrParameterFileIsOpenedAtTheStart) {
    TProgramFolder elsewhere;
    elsewhere.Write("Other.scm", TestScheme);
    auto frame = Open();
    frame->OpenGivenFile(elsewhere.Path("Other.scm"));
    EXPECT_EQ(QString("Other.Default.hex - ") + GetVersionTitle(), frame->windowTitle());
    EXPECT_TRUE(frame->acFileSaveAs->isEnabled());

    // The document still holds the data made from Other.scm. Both schemes have the same text, so
    // the file saved here fits TAVR.scm, which the program finds by the first part of the file's
    // name.
    Folder.Write("TAVR.scm", TestScheme);
    frame->Document.SaveParamFile(Folder.Path("TAVR.Site1.hex").toStdString());
    // Ends the first window before the second reads the folder and the settings.
    frame = nullptr;
    frame = Open();
    frame->OpenGivenFile(Folder.Path("TAVR.Site1.hex"));
    EXPECT_EQ(Folder.Path("TAVR.Site1.hex") + " - " + GetVersionTitle(), frame->windowTitle());
    EXPECT_EQ(1, Part<QTreeWidget>(*frame, "Tree")->topLevelItemCount());
}

// "Сравнить с файлом...": the tree marks the nodes whose fields differ from the other file, the
// panel the differing field with the other file's value; an edit that makes them equal clears
// the mark when the node is shown again.
TEST_F(MainFrmTest, ComparingWithAnotherFileMarksWhatDiffers) {
    Folder.Write("Cmp.scm", R"(<?xml version="1.0" encoding="UTF-8"?>
<Object name="Прибор">
  <Object name="Связь"><UInt8 name="Адрес" def="1"/></Object>
  <Object name="Режимы"><UInt8 name="Режим" enum="Выкл;Вкл" def="0"/></Object>
</Object>)");
    auto frame = Open();
    frame->Document.NewFromScheme(Folder.Path("Cmp.scm").toStdString());
    frame->Document.SaveParamFile(Folder.Path("Cmp.A.hex").toStdString());
    // The first child of the root is "Связь" and its first field "Адрес", which goes from 1 to 5.
    // Cmp.A.hex holds the 1 and Cmp.B.hex the 5, and A is opened again below, so the comparison
    // finds exactly one difference.
    frame->Document.DataRoot->Children->at(0)->Children->at(0)->Value = Variant(int32_t(5));
    frame->Document.SaveParamFile(Folder.Path("Cmp.B.hex").toStdString());
    frame->Document.OpenParamFile(Folder.Path("Cmp.A.hex").toStdString());

    QStringList dialogs;
    AnswerFileDialogs({Folder.Path("Cmp.B.hex")}, &dialogs);
    frame->acFileCompare->trigger();
    ASSERT_EQ(1, dialogs.size());
    EXPECT_TRUE(dialogs[0].startsWith("Сравнить с файлом: ")) << dialogs[0].toStdString();
    // The title used for comparing must not stay on the dialog, or the next opening of a file
    // would show it.
    EXPECT_EQ("Открыть", Part<QFileDialog>(*frame, "OpenDialog")->windowTitle());
    EXPECT_EQ("Отличающихся полей: 1", Part<QLabel>(*frame, "StatusPanel")->text());
    auto* tree = Part<QTreeWidget>(*frame, "Tree");
    QTreeWidgetItem* root = tree->topLevelItem(0);
    QTreeWidgetItem* link = tree->findItems("Связь", Qt::MatchRecursive).first();
    QTreeWidgetItem* modes = tree->findItems("Режимы", Qt::MatchRecursive).first();
    // The root has no field of its own. It is marked for the node below it, so that a folded
    // branch still shows that something inside differs.
    EXPECT_TRUE(root->font(0).bold());
    EXPECT_TRUE(link->font(0).bold());
    EXPECT_FALSE(modes->font(0).bold());
    EXPECT_EQ("Отличается от файла " + Folder.Path("Cmp.B.hex"), link->toolTip(0));

    tree->setCurrentItem(link);
    ASSERT_EQ(1u, frame->EditorPanel->Editors.size());
    const TEditor& editor = *frame->EditorPanel->Editors[0];
    EXPECT_EQ("В файле " + Folder.Path("Cmp.B.hex") + ": 5", editor.Control->toolTip());
    EXPECT_TRUE(editor.FieldLabel->font().bold());
    EXPECT_EQ(QColor(Qt::darkRed), editor.FieldLabel->palette().color(QPalette::WindowText));
    EXPECT_EQ(QColor(Qt::darkRed), link->foreground(0).color());

    // Typed to the other file's value and away from it again: the marks and the count follow
    // each edit at once.
    auto* edit = static_cast<QLineEdit*>(editor.Control);
    // The label is dark red at this point, so the normal text colour is taken from the edit beside
    // it.
    const QColor plain = edit->palette().color(QPalette::WindowText);
    // With the old text selected, the typed 5 replaces the 1 and does not join it.
    edit->selectAll();
    QTest::keyClicks(edit, "5");
    EXPECT_FALSE(editor.FieldLabel->font().bold());
    EXPECT_EQ(plain, editor.FieldLabel->palette().color(QPalette::WindowText));
    EXPECT_EQ("", editor.Control->toolTip());
    EXPECT_FALSE(link->font(0).bold());
    EXPECT_FALSE(root->font(0).bold());
    EXPECT_EQ("", link->toolTip(0));
    EXPECT_EQ("Отличий нет", Part<QLabel>(*frame, "StatusPanel")->text());
    // Nothing is selected this time, so the 7 follows the 5 and makes 57, which fits a byte and
    // differs from the other file's 5.
    QTest::keyClicks(edit, "7");
    EXPECT_TRUE(editor.FieldLabel->font().bold());
    EXPECT_TRUE(link->font(0).bold());
    EXPECT_TRUE(root->font(0).bold());
    EXPECT_EQ("Отличающихся полей: 1", Part<QLabel>(*frame, "StatusPanel")->text());

    // The panel now belongs to another node, so its editor is fetched anew; the reference taken
    // above was to the former node's editor.
    tree->setCurrentItem(modes);
    EXPECT_EQ("", frame->EditorPanel->Editors[0]->Control->toolTip());
}

// A file that holds no parameters (a table renamed .hex) would compare as every field at its
// default: it is refused, and the window stays as it was.
TEST_F(MainFrmTest, ComparingWithAFileThatHoldsNoParametersRefusesIt) {
    Folder.Write("Cmp.scm", R"(<?xml version="1.0" encoding="UTF-8"?>
<Object name="Прибор"><Object name="Связь"><UInt8 name="Адрес" def="1"/></Object></Object>)");
    // A table with a heading line and one row of values. Neither line begins with the colon that
    // starts a HEX record, so no data can be read from it.
    Folder.Write("Cmp.Table.hex", "Время;Ua, В\r\n2026-12-21T14:05:09.250;230,4\r\n");
    auto frame = Open();
    frame->Document.NewFromScheme(Folder.Path("Cmp.scm").toStdString());
    // Puts the ready text in the status bar, so that the check at the end can tell whether the
    // refused comparison left a message there.
    frame->ShowAppHint({});
    QString error;
    WhenModal([&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(nullptr, dialog);
        // Set up before the file dialog is accepted, because the refusal follows as soon as that
        // dialog has closed.
        WhenModal([&](QWidget* shown) {
            auto* box = qobject_cast<QMessageBox*>(shown);
            ASSERT_NE(nullptr, box);
            error = box->text();
            box->accept();
        });
        AcceptFileDialog(dialog, Folder.Path("Cmp.Table.hex"));
    });
    frame->acFileCompare->trigger();
    EXPECT_EQ("Файл " + Folder.Path("Cmp.Table.hex") +
                  " не является файлом параметров: в нём нет записей данных",
              error);
    // No count of differences and no bold root: the refusal comes before a mark is set.
    EXPECT_EQ("Готов", Part<QLabel>(*frame, "StatusPanel")->text());
    EXPECT_FALSE(Part<QTreeWidget>(*frame, "Tree")->topLevelItem(0)->font(0).bold());
}

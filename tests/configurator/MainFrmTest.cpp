#include "configurator/MainFrm.h"

#include "Shared/Units/SysUtils.h"
#include "WindowTestHelpers.h"
#include "configurator/AboutFrm.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include <memory>

static auto* const Environment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

class MainFrmTest : public ::testing::Test {
protected:
    std::unique_ptr<TMainFrame> Open() {
        auto frame = std::make_unique<TMainFrame>(Folder.ProgramFile());
        frame->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
        return frame;
    }
    QString Settings() const { return QString::fromUtf8(Folder.Read("configurator.ini")); }
    TProgramFolder Folder;
};

TEST_F(MainFrmTest, FirstStartWithoutSchemeShowsAnEmptyReadyWindow) {
    auto frame = Open();
    EXPECT_EQ("Конфигуратор", frame->windowTitle());
    EXPECT_EQ("Готов", frame->StatusPanel->text());
    EXPECT_EQ(0, frame->Tree->topLevelItemCount());
    EXPECT_EQ(0, frame->OPToolBar->actions().size());
    EXPECT_FALSE(frame->acLvlUp->isEnabled());
}

TEST_F(MainFrmTest, CommandsAndMenusCarryTheirCaptionsHintsAndShortcuts) {
    auto frame = Open();
    struct Row {
        QAction* Action;
        const char* Caption;
        const char* Hint;
        const char* Shortcut;
    };
    for (const Row& r :
         {Row{frame->acFileNew, "Создать", "Создать", "Ctrl+N"},
          Row{frame->acFileOpen, "Открыть...", "Открыть", "Ctrl+O"},
          Row{frame->acFileSave, "Сохранить", "Сохранить", "Ctrl+S"},
          Row{frame->acFileSaveAs, "Сохранить как...", "", ""},
          Row{frame->acLvlUp, "На уровень вверх", "На уровень вверх", ""},
          Row{frame->acFileExit, "Выход", "", ""}, Row{frame->acHelpAbout, "О программе", "", ""},
          Row{frame->acListAdd, "Добавить", "", ""}, Row{frame->acListDelete, "Удалить", "", ""}}) {
        EXPECT_EQ(r.Caption, r.Action->text());
        EXPECT_EQ(r.Hint, r.Action->statusTip()) << r.Caption;
        EXPECT_EQ(r.Shortcut, r.Action->shortcut().toString()) << r.Caption;
    }
    QStringList menu;
    for (QAction* a : frame->menuBar()->actions()) {
        menu << a->text() + ":";
        for (QAction* item : a->menu()->actions())
            menu << (item->isSeparator() ? "-" : item->text());
    }
    EXPECT_EQ("Файл: Создать Открыть... - Сохранить Сохранить как... - Выход Справка: О программе",
              menu.join(' '));
    QStringList popup;
    for (QAction* a : frame->ItemPopup->actions())
        popup << a->text();
    EXPECT_EQ("Добавить Удалить", popup.join(' '));
    QStringList tools;
    for (QAction* a : frame->ToolBar1->actions())
        tools << (a->isSeparator() ? "-"
                                   : qobject_cast<QToolButton*>(frame->ToolBar1->widgetForAction(a))
                                         ->defaultAction()
                                         ->text());
    EXPECT_EQ("Создать Открыть... Сохранить - На уровень вверх", tools.join(' '));
    EXPECT_EQ(QToolButton::MenuButtonPopup, frame->FileNewButton->popupMode());
}

TEST_F(MainFrmTest, StatusBarShowsHintsAndReadyWithoutOne) {
    auto frame = Open();
    frame->acFileOpen->showStatusText(frame.get());
    EXPECT_EQ("Открыть", frame->StatusPanel->text());
    QStatusTipEvent leave{QString()};
    QApplication::sendEvent(frame.get(), &leave);
    EXPECT_EQ("Готов", frame->StatusPanel->text());
    frame->ShowStatus("Чтение параметров");
    EXPECT_EQ("Чтение параметров", frame->StatusPanel->text());
}

TEST_F(MainFrmTest, QuittingInNormalStateWritesThePlacement) {
    {
        auto frame = Open();
        frame->move(30, 40);
        frame->resize(800, 600);
        frame->Splitter2->setSizes({300, 500});
        frame->SchemeFile = Folder.Path("TAVR.scm");
    }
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
        EXPECT_EQ(222, frame->Tree->width());
        frame->showMaximized();
    }
    EXPECT_EQ("[Autosave]\nLastSchema=\nMaximized=1\nTop=41\nLeft=31\nWidth=701\nHeight=501\n"
              "TreeWidth=222\n\n",
              Settings());
    auto frame = Open();
    EXPECT_TRUE(frame->isMaximized());
    EXPECT_EQ(222, frame->Tree->width());
}

TEST_F(MainFrmTest, SavedDeviceBeyondTheListSelectsTheFirstDevice) {
    auto frame = Open();
    auto* devices = new QComboBox(frame->OPToolBar);
    devices->setObjectName("devicecombobox");
    frame->OPToolBar->addWidget(devices);
    devices->addItems({"A", "B", "C"});
    ASSERT_EQ(devices, frame->DeviceCombo());
    for (auto [saved, selected] : {std::pair{5, 0}, {-1, 0}, {2, 2}, {3, 0}}) {
        Folder.Write("configurator.ini",
                     QString("[Autosave]\nLastDevice=%1\n").arg(saved).toUtf8());
        devices->setCurrentIndex(1);
        frame->LoadSettings();
        EXPECT_EQ(selected, devices->currentIndex()) << saved;
    }
    devices->setCurrentIndex(1);
    frame->SaveSettings();
    EXPECT_TRUE(Settings().contains("\nLastDevice=1\n"));
}

// An operation button as the plug-in host makes it: an action with a shortcut on OPToolBar.
static QAction* AddOperation(TMainFrame& frame, const char* shortcut, bool visible, int& runs) {
    auto* button = new QToolButton(frame.OPToolBar);
    auto* action = new QAction("op", button);
    action->setShortcut(QKeySequence(shortcut));
    button->setDefaultAction(action);
    QObject::connect(action, &QAction::triggered, [&runs] { ++runs; });
    frame.OPToolBar->addWidget(button)->setVisible(visible);
    return action;
}

TEST_F(MainFrmTest, OperationShortcutsRunWithoutRegardToModifiers) {
    auto frame = Open();
    int f5 = 0, ctrlR = 0, hidden = 0;
    AddOperation(*frame, "F5", true, f5);
    AddOperation(*frame, "Ctrl+R", true, ctrlR);
    AddOperation(*frame, "F7", false, hidden);
    frame->Tree->setFocus();
    QTest::keyClick(frame->Tree, Qt::Key_F5);
    QTest::keyClick(frame->Tree, Qt::Key_F5, Qt::ShiftModifier);
    QTest::keyClick(frame->Tree, Qt::Key_R, Qt::ControlModifier);
    QTest::keyClick(frame->Tree, Qt::Key_R);
    QTest::keyClick(frame->Tree, Qt::Key_F7);
    EXPECT_EQ(2, f5);
    EXPECT_EQ(0, ctrlR);
    EXPECT_EQ(1, hidden);
}

TEST_F(MainFrmTest, ErrorsOfCommandsReachTheErrorBoxAndTheWindowGoesOn) {
    auto frame = Open();
    QString caption, text;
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
            WhenModal([](QWidget* back) { QTest::keyClick(back, Qt::Key_Escape); });
        });
        about->SystemInfoButton->click();
    });
    frame->acHelpAbout->trigger();
    EXPECT_EQ("О программе", title);
    EXPECT_EQ(QString("Конфигуратор ") + SUITE_VERSION, product);
    EXPECT_EQ("О системе", infoTitle);
    EXPECT_TRUE(info.contains("Ядро: Linux")) << info.toStdString();
    EXPECT_EQ(nullptr, QApplication::activeModalWidget());
}

TEST(VersionTitle, IsTheDescriptionAndTheBuildVersion) {
    EXPECT_EQ(QString("Конфигуратор ") + SUITE_VERSION, GetVersionTitle());
}

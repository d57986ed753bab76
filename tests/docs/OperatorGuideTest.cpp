// "Справка" -> "Руководство оператора" of the configurator and of metrology: the guide as the
// build made it, found beside a program of the build tree and under an installed prefix, handed
// to the desktop's browser (the opener is swapped here), and the texts shown when it cannot be.

#include "Shared/Forms/OperatorGuide.h"
#include "Shared/Forms/Mnemonics.h"
#include "configurator/MainFrm.h"
#include "metrology/MainFrm.h"

#include "DocTestHelpers.h"
#include "configurator/WindowTestHelpers.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>

#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

// Registered during static initialisation, so the environment is set up before the first test
// runs; Google Test takes ownership of it and deletes it.
static auto* const Environment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

namespace {

class OperatorGuideTest : public ::testing::Test {
protected:
    void SetUp() override {
        // SetUrlOpener hands back the opener it replaces, and TearDown puts that one back. The
        // lambda holds this fixture's address, so it must not stay installed after the test ends.
        Previous = SetUrlOpener([this](const QUrl& url) {
            Opened.push_back(url);
            return Opens;
        });
        Folder = Program.Dir.path().toStdString();
    }
    void TearDown() override { SetUrlOpener(Previous); }

    // The guide that the build made, beside the test's program folder as in the build tree.
    void LinkBuiltGuide() { fs::create_directory_symlink(BinDir() + "/doc", Folder + "/doc"); }

    // The item of the menu bar's "Справка" menu, as the user finds it.
    static QAction* GuideItem(QMainWindow& window) {
        // Captions are compared through ShownText, not as raw action text. The result is null when
        // the menu or the item is missing.
        for (QAction* menu : window.menuBar()->actions())
            if (ShownText(menu->text()) == "Справка" && menu->menu())
                for (QAction* item : menu->menu()->actions())
                    if (ShownText(item->text()) == "Руководство оператора")
                        return item;
        return nullptr;
    }
    // Triggers the item and returns the text of the error box it shows, if any.
    static QString TriggerAndReadErrorBox(QAction* item) {
        QString shown;
        // A modal box shown by trigger() keeps the call waiting in the box's own event loop, so
        // the timer has to run before the trigger: its tick there reads the text and closes the
        // box. With no box, trigger() returns and the text stays empty.
        QTimer answering;
        answering.setInterval(5);
        QObject::connect(&answering, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                shown = box->text();
                box->close();
            }
        });
        answering.start();
        item->trigger();
        return shown;
    }

    TProgramFolder Program;
    std::string Folder;
    std::vector<QUrl> Opened;
    bool Opens = true;
    TUrlOpener Previous;
};

TEST_F(OperatorGuideTest, TheBuildMakesTheGuideAsAnHtmlPageWithItsPictures) {
    const std::string page = ReadFile(BinDir() + "/doc/guide.ru.html");
    EXPECT_NE(std::string::npos, page.find("<meta charset=\"utf-8\">"));
    EXPECT_NE(std::string::npos, page.find("<title>Руководство оператора</title>"));
    EXPECT_NE(std::string::npos, page.find("<h2 id=\"подключение-устройства\">"));
    EXPECT_NE(std::string::npos, page.find("src=\"images/connection.png\""));
    EXPECT_TRUE(fs::is_regular_file(BinDir() + "/doc/images/connection.png"));
    // The closing quote limits the search to values that end in .md; the same letters in running
    // text do not count.
    EXPECT_EQ(std::string::npos, page.find(".md\"")) << "a link to a Markdown file is left";
}

TEST_F(OperatorGuideTest, AnInstalledProgramFindsTheGuideInTheSuitesDocFolder) {
    fs::create_directories(Folder + "/prefix/bin");
    // The same call is made before and after the file exists: without it the answer is an empty
    // string, not a path to nothing.
    EXPECT_EQ("", OperatorGuideFile(Folder + "/prefix/bin"));
    const std::string guide = Folder + "/prefix/share/doc/transducer-suite/guide.ru.html";
    fs::create_directories(fs::path(guide).parent_path());
    std::ofstream(guide) << "<html></html>";
    // The strings must match exactly, so the path may not keep a "bin/.." step.
    EXPECT_EQ(guide, OperatorGuideFile(Folder + "/prefix/bin"));
}

TEST_F(OperatorGuideTest, TheConfiguratorsHelpMenuOpensTheGuideInTheBrowser) {
    LinkBuiltGuide();
    TMainFrame frame(Program.ProgramFile());
    QAction* item = GuideItem(frame);
    ASSERT_NE(nullptr, item);
    EXPECT_EQ("", TriggerAndReadErrorBox(item));
    ASSERT_EQ(1u, Opened.size());
    EXPECT_EQ(QUrl::fromLocalFile(QString::fromStdString(Folder + "/doc/guide.ru.html")),
              Opened[0]);
}

TEST_F(OperatorGuideTest, MetrologysHelpMenuOpensTheGuideInTheBrowser) {
    LinkBuiltGuide();
    TMainForm form;
    // Here the folder is set on the finished form, whereas TMainFrame gets the program file in its
    // constructor.
    form.ProgramDir = Folder;
    QAction* item = GuideItem(form);
    ASSERT_NE(nullptr, item);
    EXPECT_EQ("", TriggerAndReadErrorBox(item));
    ASSERT_EQ(1u, Opened.size());
    EXPECT_EQ(QUrl::fromLocalFile(QString::fromStdString(Folder + "/doc/guide.ru.html")),
              Opened[0]);
}

TEST_F(OperatorGuideTest, AMissingGuideOrBrowserIsSaidInTheErrorBox) {
    TMainFrame frame(Program.ProgramFile());
    // With Folder /tmp/x the text is built with /tmp/x/../share/doc, and the replacement turns
    // /tmp/x/.. into /tmp, so the message has to name /tmp/share/doc.
    EXPECT_EQ(QString::fromStdString("Руководство оператора не установлено: нет файла \"" + Folder +
                                     "/../share/doc/transducer-suite/guide.ru.html\".")
                  .replace(QString::fromStdString(Folder + "/.."),
                           QString::fromStdString(fs::path(Folder).parent_path().string())),
              TriggerAndReadErrorBox(GuideItem(frame)));
    EXPECT_TRUE(Opened.empty());

    // The same window is used again: the guide appears only after it was built, so the search has
    // to take place at the trigger.
    LinkBuiltGuide();
    // The file now exists, so the false from the opener is what leads to the second text.
    Opens = false;
    EXPECT_EQ(QString::fromStdString("Не удается открыть руководство оператора \"" + Folder +
                                     "/doc/guide.ru.html\": на рабочем столе не задан браузер."),
              TriggerAndReadErrorBox(GuideItem(frame)));
}

} // namespace

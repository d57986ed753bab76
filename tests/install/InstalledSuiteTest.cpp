// The installed suite as its user meets it. InstallTest.sh installs into a temporary prefix, puts
// this program into the prefix's bin folder beside the installed configurator and runs it as the
// prefix's owner (root in CI), who could write there, with a temporary home; the script then
// finds the prefix unchanged.

#include "configurator/MainFrm.h"

#include "DevSimProcess.h"
#include "Shared/Forms/Mnemonics.h"
#include "Shared/Units/TextLocale.h"
#include "configurator/WindowTestHelpers.h"
#include "metrology/MainFrm.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include <unistd.h>

namespace fs = std::filesystem;

static auto* const Environment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

namespace {

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class InstalledSuiteTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("SUITE_INSTALLED_TEST"))
            GTEST_SKIP() << "run by InstallTest.sh from an installed prefix";
        Bin = fs::read_symlink("/proc/self/exe").parent_path();
        Data = (Bin / SUITE_DATA_DIR_FROM_BIN).lexically_normal();
        Config = std::getenv("XDG_CONFIG_HOME");
        State = std::getenv("XDG_STATE_HOME");
    }
    void Open() {
        Frame = std::make_unique<TMainFrame>(QString::fromStdString(Bin / "configurator"));
        Frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Frame.get()));
    }
    QAction* Operation(const QString& text) {
        for (QAction* action : Frame->findChild<QMenu*>("DeviceMenu")->actions())
            if (ShownText(action->text()) == text)
                return action;
        return nullptr;
    }

    fs::path Bin, Data, Config, State;
    std::unique_ptr<TMainFrame> Frame;
};

} // namespace

// The installed scheme, the installed plug-in found by its "lib" name, the user's device list
// made from the installed demo list, and the settings kept in the user's folder.
TEST_F(InstalledSuiteTest, StartsWithTheInstalledSchemePluginAndDemoDevices) {
    Open();
    EXPECT_TRUE(Frame->windowTitle().startsWith("TAVR.Default.hex - "))
        << Frame->windowTitle().toStdString();
    EXPECT_EQ((Data / "TAVR.scm").string(), Frame->Document.SchemeFile);
    EXPECT_TRUE(Frame->Document.Scheme.Binding.Loaded());
    ASSERT_NE(nullptr, Operation("Считать параметры"));
    EXPECT_EQ(ReadFile(Data / "TAVR.dvs"), ReadFile(Config / "tavr/TAVR.dvs"));
    ASSERT_NE(nullptr, Frame->DeviceList());
    EXPECT_TRUE(Frame->DeviceList()->itemText(0).startsWith("Демо"))
        << Frame->DeviceList()->itemText(0).toStdString();
    Frame.reset();
    EXPECT_NE(std::string::npos, ReadFile(Config / "configurator.ini")
                                     .find("LastSchema=" + (Data / "TAVR.scm").string() + "\n"));
}

// Started in its own folder, which its owner could write, a device exchange logs its traffic in
// the user's state folder.
TEST_F(InstalledSuiteTest, ReadsADeviceAndLogsTheTrafficInTheStateFolder) {
    TDevSimProcess sim({"--tcp", "0", "--hex", (Data / "TAVR.Demo.hex").string()});
    fs::create_directories(Config / "tavr");
    std::ofstream(Config / "tavr/TAVR.dvs", std::ios::binary) << Utf8ToAnsi(
        "ioType=iotTCP;Name=Демо;TCPIP=127.0.0.1;TCPPort=" + sim.FirstLine + ";Address=1");
    fs::path previous = fs::current_path();
    fs::current_path(Bin);
    Open();
    ASSERT_NE(nullptr, Operation("Считать параметры"));
    // A question or an error box would block the read: it is answered and shown on failure.
    QString asked;
    QTimer answering;
    answering.setInterval(5);
    QObject::connect(&answering, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        auto* box = qobject_cast<QMessageBox*>(modal);
        asked = box ? box->text() : modal->windowTitle();
        box ? box->buttons().first()->click() : static_cast<void>(modal->close());
    });
    answering.start();
    Operation("Считать параметры")->trigger();
    auto status = [&] { return Frame->findChild<QLabel*>("StatusPanel")->text(); };
    EXPECT_TRUE(QTest::qWaitFor([&] { return status() == "Параметры считаны"; }, 20000))
        << status().toStdString() << " asked: " << asked.toStdString();
    Frame.reset();
    fs::current_path(previous);
    EXPECT_FALSE(fs::exists(Bin / "io_debug.txt"));
    std::string log = ReadFile(State / "tavr/io_debug.txt");
    EXPECT_EQ(0u, log.find("Created on ")) << log;
    EXPECT_NE(std::string::npos, log.find("out: ")) << log;
}

// Started from the menu (in the home folder), metrology names its measurement log and ADC samples
// by their full path in the documents folder and writes the log there, not into the home folder.
TEST_F(InstalledSuiteTest, MetrologyFromTheMenuKeepsItsFilesInTheDocumentsFolder) {
    const fs::path home = std::getenv("HOME");
    fs::create_directories(home / "Документы");
    fs::create_directories(Config);
    std::ofstream(Config / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Документы\"\n";
    fs::path previous = fs::current_path();
    fs::current_path(home);
    const fs::path log = home / "Документы" / "Мetrology.xls";
    {
        TMainForm form;
        auto* fileEdit = form.findChild<QLineEdit*>("FileEdit");
        ASSERT_NE(nullptr, fileEdit);
        EXPECT_EQ(QString::fromStdString(log.string()), fileEdit->text());
        auto* samples = form.findChild<QLineEdit*>("FileNameEdit");
        ASSERT_NE(nullptr, samples);
        EXPECT_EQ(QString::fromStdString((home / "Документы" / "ADC.txt").string()),
                  samples->text());

        // A name typed without a folder goes there too, and the window shows where.
        fileEdit->setText("Поверка.xls");
        QString asked;
        QTimer answering;
        answering.setInterval(5);
        QObject::connect(&answering, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                asked = box->text();
                box->button(QMessageBox::Yes)->click();
            }
        });
        answering.start();
        form.findChild<QPushButton*>("SaveButton")->click();
        const fs::path typed = home / "Документы" / "Поверка.xls";
        EXPECT_EQ(QString::fromStdString(typed.string()), fileEdit->text());
        EXPECT_TRUE(asked.endsWith(QString::fromStdString(typed.string()) +
                                   ". Записать текущее измерение?"))
            << asked.toStdString();
        EXPECT_TRUE(fs::is_regular_file(typed));
    }
    fs::current_path(previous);
    EXPECT_FALSE(fs::exists(home / "Поверка.xls"));
    EXPECT_FALSE(fs::exists(home / "Мetrology.xls"));
}

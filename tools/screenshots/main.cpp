// guide-screenshots: takes the pictures of the operator's guide from the programs' own windows.
// scripts/screenshots runs it under Xvfb from a folder that holds it, the demo scheme, the
// plug-in and a device list naming the demo device; the pictures go into the folder given.
#include "Shared/Units/TextLocale.h"
#include "configurator/MainFrm.h"
#include "configurator/PluginOperations.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTranslator>
#include <QTreeWidget>

#include <cstdio>
#include <exception>
#include <functional>

namespace {

// Lets the window paint and the plug-in's threads deliver for a while.
void Settle(int milliseconds) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

class TShooter {
public:
    explicit TShooter(const QString& folder) : Folder(folder) {}

    void Shoot(QWidget* window, const QString& name) {
        const QString path = Folder + "/" + name + ".png";
        if (window->grab().save(path, "PNG"))
            std::printf("%s\n", qPrintable(path));
        else
            Fail(name, "cannot write " + path);
    }

    // Runs `trigger`, which shows a modal window. When it is the window captioned `caption`,
    // `use` does with it what the picture shows (it may be empty); `wait` ms after the window
    // came it is taken and closed.
    void ShootModal(const QString& name, const QString& caption, int wait,
                    const std::function<void()>& trigger,
                    const std::function<void(QDialog&)>& use = {}) {
        QTimer poll;
        QElapsedTimer shown;
        bool other = false;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog || (shown.isValid() && shown.elapsed() < wait))
                return;
            if (dialog->windowTitle() != caption) {
                Fail(name, "a window \"" + dialog->windowTitle() +
                               "\" came instead: " + MessageText(*dialog));
                other = true;
                dialog->done(QDialog::Rejected);
                return;
            }
            if (!shown.isValid()) {
                shown.start();
                if (use)
                    use(*dialog);
                return;
            }
            Shoot(dialog, name);
            dialog->done(QDialog::Rejected);
        });
        poll.start(100);
        trigger();
        if (!shown.isValid() && !other)
            Fail(name, "no window came");
    }

    int Failures = 0;

private:
    static QString MessageText(QDialog& dialog) {
        auto* box = qobject_cast<QMessageBox*>(&dialog);
        return box ? box->text() : QString();
    }
    void Fail(const QString& name, const QString& why) {
        std::fprintf(stderr, "guide-screenshots: %s: %s\n", qPrintable(name), qPrintable(why));
        ++Failures;
    }

    QString Folder;
};

// Checks the dialog's radio button with that caption.
void Check(QDialog& dialog, const QString& caption) {
    for (QRadioButton* button : dialog.findChildren<QRadioButton*>())
        if (button->text() == caption)
            button->click();
}

// Presses the dialog's button with that caption.
std::function<void(QDialog&)> Press(const QString& caption) {
    return [caption](QDialog& dialog) {
        for (QPushButton* button : dialog.findChildren<QPushButton*>())
            if (button->text() == caption) {
                button->click();
                return;
            }
    };
}

void Select(TMainFrame& frame, const QString& caption) {
    auto* tree = frame.findChild<QTreeWidget*>("Tree");
    const QList<QTreeWidgetItem*> items =
        tree->findItems(caption, Qt::MatchExactly | Qt::MatchRecursive);
    if (!items.isEmpty())
        tree->setCurrentItem(items.first());
    Settle(200);
}

void ChooseDevice(TMainFrame& frame, const QString& name) {
    if (QComboBox* devices = frame.DeviceList())
        devices->setCurrentIndex(devices->findText(name, Qt::MatchStartsWith));
}

void RunOperation(TMainFrame& frame, const QString& caption) {
    for (QAction* action : frame.findChild<QMenu*>("DeviceMenu")->actions())
        // The settings button shows only its picture; its caption is its hint.
        if (action->text() == caption || action->toolTip() == caption) {
            action->trigger();
            return;
        }
    std::fprintf(stderr, "guide-screenshots: no operation \"%s\"\n", qPrintable(caption));
}

// The operations the tool bar does not offer, asked for by code as a host may.
class TNoMergeView : public IMergeView {
public:
    bool AskPartialLoad(const std::string&) override { return false; }
    void ShowMergeError(const std::string&) override {}
};

void RunHiddenOperation(TMainFrame& frame, int code) {
    TNoMergeView view;
    frame.Guarded([&] {
        RunPluginOperation(frame.Document, code, frame.DeviceList()->currentData().toInt(),
                           NoStatusWindow, view);
    });
}

int TakeConfiguratorPictures(TShooter& shooter) {
    TMainFrame frame(QApplication::applicationFilePath());
    frame.resize(1100, 600);
    frame.show();
    Settle(500);
    Select(frame, "Связь");
    shooter.Shoot(&frame, "configurator");

    // The search dialog opens from the settings, which are taken after it has closed.
    shooter.ShootModal(
        "connection", "Настройки", 8000, [&] { RunOperation(frame, "Настройки подключения"); },
        [&](QDialog& settings) {
            shooter.ShootModal(
                "find-devices", "Найти устройства", 3000,
                [&] { Press("Найти устройства...")(settings); },
                [](QDialog& find) {
                    for (QLineEdit* edit : find.findChildren<QLineEdit*>())
                        if (edit->accessibleName() == "Адреса:")
                            edit->setText("1-5");
                    Press("Найти")(find);
                });
        });

    // A device behind a Modbus TCP gateway, the last of the list.
    shooter.ShootModal(
        "connection-modbus-tcp", "Настройки", 500,
        [&] { RunOperation(frame, "Настройки подключения"); },
        [](QDialog& settings) {
            if (auto* list = settings.findChild<QListWidget*>("DeviceListBox"))
                list->setCurrentRow(list->count() - 1);
        });

    ChooseDevice(frame, "Демо");
    RunOperation(frame, "Считать параметры");
    Select(frame, "Измерение");
    shooter.Shoot(&frame, "read");

    shooter.ShootModal("confirm-write", "Подтверждение", 300,
                       [&] { RunOperation(frame, "Записать параметры"); });
    // The plot opens beside the measurements and fills from their readings.
    shooter.ShootModal(
        "measurements", "Измерения", 3500, [&] { RunOperation(frame, "Измерения"); },
        [&](QDialog& measurements) {
            for (QToolButton* button : measurements.findChildren<QToolButton*>())
                if (button->text() == "График")
                    button->click();
            QTimer::singleShot(3000, [&] {
                for (QWidget* window : QApplication::topLevelWidgets())
                    if (window->isVisible() && window->windowTitle() == "График")
                        shooter.Shoot(window, "trend");
            });
        });
    shooter.ShootModal("cuts", "Срезы", 1500, [&] { RunOperation(frame, "Срезы"); });
    shooter.ShootModal(
        "coefficients", "Коэффициенты", 500, [&] { RunOperation(frame, "Коэффициенты"); },
        Press("Считать"));
    shooter.ShootModal(
        "adc", "Чтение АЦП", 2000, [&] { RunHiddenOperation(frame, 6); },
        // The reference channel: samples that come out the same on every run.
        [](QDialog& dialog) {
            Check(dialog, "Опорное напряжение Uref");
            Press("Старт")(dialog);
        });

    ChooseDevice(frame, "Калибровка");
    shooter.ShootModal("calibration", "Калибровка", 500, [&] { RunHiddenOperation(frame, 5); });

    ChooseDevice(frame, "Нет связи");
    shooter.ShootModal("error-connection", QApplication::applicationName(), 300,
                       [&] { RunOperation(frame, "Считать параметры"); });
    return shooter.Failures;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: guide-screenshots FOLDER\n");
        return 2;
    }
    LoadSystemFormatSettings();
    QApplication app(argc, argv);
    QApplication::setApplicationName(ProgramDescription());
    QTranslator qtTexts;
    if (qtTexts.load(QLocale(QLocale::Russian), "qtbase", "_",
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);
    TShooter shooter(QString::fromLocal8Bit(argv[1]));
    try {
        return TakeConfiguratorPictures(shooter) == 0 ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "guide-screenshots: %s\n", e.what());
        return 1;
    }
}

// metrology: the workbench program for one transducer of model 8613 on a serial port.
#include "metrology/MainFrm.h"

#include "Shared/Units/TextLocale.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstdio>
#include <cstring>

namespace {

const char Usage[] =
    "Использование: metrology [--help | --version]\n"
    "  Опрашивает один преобразователь модели 8613 по Modbus RTU на скорости 57600 бод через\n"
    "  последовательный порт, выбранный в окне (COM1 - COM255), показывает его значения,\n"
    "  добавляет их в журнал измерений, калибрует каналы, записывает коэффициенты и\n"
    "  пользовательские данные и снимает выборки АЦП.\n"
    "  Имя порта COMn открывает то, на что указывает ссылка $TAVR_PORT_DIR/COMn (по умолчанию\n"
    "  папка ~/.config/tavr/ports), иначе /dev/ttyS{n-1}.\n"
    "  --help     эта справка\n"
    "  --version  название и версия программы\n";

} // namespace

int main(int argc, char** argv) {
    // Each branch returns, so only the first argument counts: --version --help prints the version
    // and ends. The options are answered before QApplication exists, so they work without a
    // display; an unknown argument gets the usage on stderr and exit code 2.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(Usage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::puts("metrology " SUITE_VERSION);
            return 0;
        }
        std::fprintf(stderr, "metrology: unknown argument %s\n%s", argv[i], Usage);
        return 2;
    }
    LoadSystemFormatSettings();
    QApplication app(argc, argv);
    QApplication::setApplicationName("metrology");
    QApplication::setApplicationDisplayName(ApplicationTitle);
    // Qt's own dialog texts (message box buttons) in the operator's language.
    QTranslator qtTexts;
    // When the translation cannot be loaded, the program goes on with Qt's built-in texts.
    // installTranslator does not take ownership, so qtTexts has to live as long as the event loop.
    if (qtTexts.load(QLocale(QLocale::Russian), "qtbase", "_",
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);
    // Declared after app and qtTexts, so the form is destroyed before them; widgets need a live
    // QApplication.
    TMainForm form;
    form.show();
    return app.exec();
}

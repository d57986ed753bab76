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
    "usage: metrology [--help]\n"
    "  Polls one transducer of model 8613 over Modbus RTU at 57600 baud on the serial port\n"
    "  chosen in the window (COM1 to COM255), shows its values, appends them to a log file and\n"
    "  offers calibration, writing of coefficients and user data, and ADC capture.\n"
    "  A port name COMn opens what $TAVR_PORT_DIR/COMn links to (default folder\n"
    "  ~/.config/tavr/ports), else /dev/ttyS{n-1}.\n";

} // namespace

int main(int argc, char** argv) {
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
    if (qtTexts.load(QLocale(QLocale::Russian), "qtbase", "_",
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);
    TMainForm form;
    form.show();
    return app.exec();
}

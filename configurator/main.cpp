#include "configurator/MainFrm.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(ProgramDescription());
    // Qt's own dialog texts (file dialogs, message box buttons) in the operator's language.
    QTranslator qtTexts;
    if (qtTexts.load(QLocale(QLocale::Russian), "qtbase", "_",
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);
    TMainFrame frame(QApplication::applicationFilePath());
    frame.show();
    return app.exec();
}

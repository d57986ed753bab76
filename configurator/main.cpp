#include "configurator/CommandLine.h"
#include "configurator/MainFrm.h"

#include "Shared/Units/TextLocale.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <iostream>

int main(int argc, char** argv) {
    LoadSystemFormatSettings();
    // Command-line modes run before any window exists, so they need no display.
    if (std::optional<int> status =
            RunCommandLine(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr))
        return *status;
    QApplication app(argc, argv);
    QApplication::setApplicationName(ProgramDescription());
    // Qt's own dialog texts (file dialogs, message box buttons) in the operator's language.
    QTranslator qtTexts;
    if (qtTexts.load(QLocale(QLocale::Russian), "qtbase", "_",
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);
    TMainFrame frame(QApplication::applicationFilePath());
    frame.show();
    if (argc == 2)
        frame.OpenGivenFile(QString::fromLocal8Bit(argv[1]));
    return app.exec();
}

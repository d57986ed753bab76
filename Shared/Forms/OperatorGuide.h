#pragma once

// "Справка" -> "Руководство оператора": the operator's guide, an HTML page made from its
// Markdown at build time, opened in the desktop's browser.

#include <QUrl>

#include <functional>
#include <string>

// The guide of a program in programDirectory: PREFIX/share/doc/transducer-suite/guide.ru.html
// for an installed program, doc/guide.ru.html beside a program of the build tree. Empty when
// neither exists.
std::string OperatorGuideFile(const std::string& programDirectory);

// Opens the guide of a program in programDirectory through the URL opener; raises Exception
// with the text the window shows when there is no guide or the desktop cannot open it.
void OpenOperatorGuide(const std::string& programDirectory);

// What opens a URL: QDesktopServices::openUrl, unless a test puts its own. Returns the one it
// replaces.
using TUrlOpener = std::function<bool(const QUrl&)>;
TUrlOpener SetUrlOpener(TUrlOpener opener);

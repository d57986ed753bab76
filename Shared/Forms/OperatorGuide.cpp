/*
 * Looks for the guide in two places under the program's directory and hands the first one found to
 * a replaceable URL opener. The opener is one object for the whole process, kept without a lock.
 */
#include "Shared/Forms/OperatorGuide.h"

#include "Shared/Units/SysUtils.h"

#include <QDesktopServices>

#include <filesystem>

namespace {

TUrlOpener& UrlOpener() {
    static TUrlOpener opener = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    return opener;
}

} // namespace

std::string OperatorGuideFile(const std::string& programDirectory) {
    const std::filesystem::path bin = programDirectory;
    for (const std::filesystem::path& guide :
         {bin / SUITE_DOC_DIR_FROM_BIN / "guide.ru.html", bin / "doc" / "guide.ru.html"}) {
        // With an error code, a path that cannot be examined counts as absent instead of throwing,
        // and the next place is tried.
        std::error_code error;
        if (std::filesystem::is_regular_file(guide, error))
            return guide.lexically_normal().string();
    }
    return {};
}

void OpenOperatorGuide(const std::string& programDirectory) {
    const std::string guide = OperatorGuideFile(programDirectory);
    // Both places were tried, but the message names the installed one.
    if (guide.empty())
        throw Exception(Format(
            "Руководство оператора не установлено: нет файла \"%s\".",
            (std::filesystem::path(programDirectory) / SUITE_DOC_DIR_FROM_BIN / "guide.ru.html")
                .lexically_normal()
                .c_str()));
    if (!UrlOpener()(QUrl::fromLocalFile(QString::fromStdString(guide))))
        throw Exception(Format("Не удается открыть руководство оператора \"%s\": на рабочем столе "
                               "не задан браузер.",
                               guide.c_str()));
}

TUrlOpener SetUrlOpener(TUrlOpener opener) {
    // After the swap the parameter holds the former opener, which the caller can pass back later
    // to restore it.
    std::swap(UrlOpener(), opener);
    return opener;
}

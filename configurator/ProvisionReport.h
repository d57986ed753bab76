#pragma once

// The report of writing one parameter file into many devices: a CSV text in UTF-8 with a
// header, one row a device, that tavrio provision writes as each device ends and the
// configurator's dialog saves when asked.

#include <string>
#include <vector>

// The result column's two values.
extern const char ProvisionSucceededText[]; // "успешно"
extern const char ProvisionFailedText[];    // "ошибка"

struct TProvisionRow {
    std::string Time; // "yyyy-MM-dd HH:mm:ss"
    std::string Device;
    int Address = 0;
    std::string UserDataBefore;
    std::string UserDataAfter;
    bool Succeeded = false;
    std::string Details; // the differing fields or the error text
};

// The report's columns, in order: the CSV header and the dialog's results table.
extern const std::vector<std::string> ProvisionReportColumns;

// The header line and one row's line, each with its line break ("\r\n").
std::string ProvisionReportHeader();
std::string ProvisionReportLine(const TProvisionRow& row);
// The rows of a report's text, the header left out; fields quoted as CSV quotes them.
std::vector<TProvisionRow> ParseProvisionReport(const std::string& text);

// Writes the header and the rows as a new file; raises "Не удается создать файл \"%s\"." or
// "Не удалось записать строку отчёта" when it cannot.
void SaveProvisionReport(const std::string& path, const std::vector<TProvisionRow>& rows);

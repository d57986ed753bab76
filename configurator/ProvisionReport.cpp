/*
 * Turns provisioning results into CSV text and back. Writing passes each row through one line
 * builder, which quotes the fields that need it; reading splits the text into records with a small
 * state machine, skips the first record as the header and turns the rest into rows, dropping those
 * that do not fit. Both directions rely on the same column order and the same success text, so a
 * change to either has to be made on both sides.
 */
#include "configurator/ProvisionReport.h"

#include "Shared/Units/SysUtils.h"

#include <fstream>
#include <iterator>

const char ProvisionSucceededText[] = "успешно";
const char ProvisionFailedText[] = "ошибка";

namespace {

// Three digits at most keep std::stoi from overflowing. "255" passes, while "256" is stored in
// `value` but refused, so `value` counts only when the result is true.
bool ReadAddress(const std::string& text, int& value) {
    if (text.empty() || text.size() > 3 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::stoi(text);
    return value <= 255;
}

// A field with a comma, a quote or a line break is wrapped in quotes and its own quotes are
// doubled: a"b becomes "a""b".
std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string CsvLine(const std::vector<std::string>& fields) {
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i)
        line += (i ? "," : "") + CsvField(fields[i]);
    return line + "\r\n";
}

// The records of a CSV text, each a list of fields.
std::vector<std::vector<std::string>> CsvRecords(const std::string& text) {
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string field;
    // `quoted` holds between quotes, where commas and line breaks are plain text. `any` tells that
    // the record has begun, so a line of just "" yields a record with one empty field while a
    // blank line yields none.
    bool quoted = false, any = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = any = true;
        } else if (c == ',') {
            record.push_back(field);
            field.clear();
            any = true;
        } else if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            if (any || !field.empty()) {
                record.push_back(field);
                records.push_back(record);
            }
            record.clear();
            field.clear();
            any = false;
        } else {
            field += c;
            any = true;
        }
    }
    if (any || !field.empty()) {
        record.push_back(field);
        records.push_back(record);
    }
    return records;
}

} // namespace

const std::vector<std::string> ProvisionReportColumns = {"Время",
                                                         "Устройство",
                                                         "Адрес",
                                                         "Данные пользователя до",
                                                         "Данные пользователя после",
                                                         "Результат",
                                                         "Различия или ошибка"};

std::string ProvisionReportHeader() {
    return CsvLine(ProvisionReportColumns);
}

std::string ProvisionReportLine(const TProvisionRow& row) {
    return CsvLine({row.Time, row.Device, std::to_string(row.Address), row.UserDataBefore,
                    row.UserDataAfter, row.Succeeded ? ProvisionSucceededText : ProvisionFailedText,
                    row.Details});
}

std::vector<TProvisionRow> ParseProvisionReport(const std::string& text) {
    std::vector<TProvisionRow> rows;
    const std::vector<std::vector<std::string>> records = CsvRecords(text);
    for (size_t i = 1; i < records.size(); ++i) {
        const std::vector<std::string>& r = records[i];
        int address = 0;
        // A row with fewer than seven fields or an unreadable address is passed over without an
        // error; fields after the seventh are ignored.
        if (r.size() < 7 || !ReadAddress(r[2], address))
            continue;
        rows.push_back({r[0], r[1], address, r[3], r[4], r[5] == ProvisionSucceededText, r[6]});
    }
    return rows;
}

void SaveProvisionReport(const std::string& path, const std::vector<TProvisionRow>& rows) {
    // Binary mode keeps the "\r\n" of each line as it is on Windows too.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file)
        throw Exception(Format("Не удается создать файл \"%s\".", path.c_str()));
    file << ProvisionReportHeader();
    for (const TProvisionRow& row : rows)
        file << ProvisionReportLine(row);
    // Flushed before the check, so that a failure to write the buffered text shows in the stream's
    // state.
    file.flush();
    if (!file)
        throw Exception("Не удалось записать строку отчёта");
}

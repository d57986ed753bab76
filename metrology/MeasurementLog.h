#pragma once

#include "Shared/Units/TextLocale.h"

#include <string>
#include <vector>

// The measurement log: a tab-separated text file (Windows-1251, CR LF lines) that a spreadsheet
// opens as a table. The first line names the columns, every further line is one saved
// measurement: date and time, then the 22 values as the window showed them.
//
// While a log object lives it holds the file open for reading and writing; other programs may
// read it but not write it, and a file that another program has open for writing is refused.
class TMeasurementLog {
public:
    // Opens the file, or creates it when there is none. A new file, and an existing empty one,
    // get the header line at once: "Дата и время", then a TAB and each caption without its last
    // character (the ":" of the window's label). Raises the file error, nothing written, when
    // the file can be neither created nor opened for writing.
    TMeasurementLog(const std::string& fileName, const std::vector<std::string>& captions);
    ~TMeasurementLog();
    TMeasurementLog(const TMeasurementLog&) = delete;
    TMeasurementLog& operator=(const TMeasurementLog&) = delete;

    // Measurements in the file: its lines after the header. A last line without its line end
    // counts as a measurement too.
    int Count() const { return FCount; }

    // Appends one data line: the date, a blank and the time of day (also at midnight, so that
    // every line has the same columns), then a TAB and each value. A last line left without its
    // line end gets it first, so that two records never share a line.
    void Append(const TDateTimeParts& when, const std::vector<std::string>& values);

private:
    void Open();
    void Create();
    void ReadCount();
    void WriteText(const std::string& utf8);

    std::string FFileName;
    std::vector<std::string> FCaptions;
    int FHandle = -1;
    int FCount = 0;
    bool FOpenLine = false; // the file ends inside a line
};

// The question before appending: "%s записано в файле %s. Записать текущее измерение?" with the
// count in its plural form and the file name as typed.
std::string MeasurementLogQuestion(int count, const std::string& fileName);

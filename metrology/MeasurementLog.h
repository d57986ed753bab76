#pragma once

#include "Shared/Units/TextLocale.h"

#include <cstdint>
#include <string>
#include <vector>

// What a log object last saw of its file: which file, its size and modification time, and the
// measurements in it. The next save into the same file, unchanged since, takes the count from
// here instead of reading the whole file again; a file changed behind the program's back
// (another size or time, or another file under the name) is counted afresh.
struct TMeasurementLogSeen {
    std::string FileName;
    uint64_t Device = 0;
    uint64_t Inode = 0;
    int64_t Size = -1; // -1: nothing seen
    int64_t ModifiedNs = 0;
    int Count = 0;
    bool OpenLine = false;
};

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
    // the file can be neither created nor opened for writing. With `seen`, the count comes from
    // there when the file is as it was last seen, and what the object sees is kept there.
    TMeasurementLog(const std::string& fileName, const std::vector<std::string>& captions,
                    TMeasurementLogSeen* seen = nullptr);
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
    // The file's identity, size and time as they are now; false when they cannot be had.
    bool LookAtFile(TMeasurementLogSeen& now) const;
    void Remember();

    std::string FFileName;
    std::vector<std::string> FCaptions;
    TMeasurementLogSeen* FSeen;
    int FHandle = -1;
    int FCount = 0;
    bool FOpenLine = false; // the file ends inside a line
};

// The question before appending: "%s записано в файле %s. Записать текущее измерение?" with the
// count in its plural form and the file name as typed.
std::string MeasurementLogQuestion(int count, const std::string& fileName);

/*
 * Checks a tab-separated log of measurements that holds its file exclusively while it is open.
 * Constructing a TMeasurementLog opens or starts the file, writes the header if the file is empty
 * and counts the lines after it; Append then adds one line. The expected bytes are rebuilt with
 * Header and DataLine and compared with the whole file. A TMeasurementLogSeen handed from one log
 * to the next carries the earlier count, which holds as long as the file, its size and its time
 * are unchanged.
 */
#include "metrology/MeasurementLog.h"

#include "Shared/Units/SysUtils.h"
#include "Shared/Units/TextLocale.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The header shows these 22 names without the colon, and the values passed to Append follow the
// same order.
const std::vector<std::string> Captions = {
    "P_:",  "Pa:",  "Pb:",  "Pc:", "Q_:", "Qa:", "Qb:", "Qc:", "Ua:", "Ub:", "Uc:",
    "Uab:", "Uac:", "Ubc:", "Ia:", "Ib:", "Ic:", "F:",  "S_:", "Sa:", "Sb:", "Sc:"};

const std::string Header =
    Utf8ToAnsi("Дата и время") +
    "\tP_\tPa\tPb\tPc\tQ_\tQa\tQb\tQc\tUa\tUb\tUc\tUab\tUac\tUbc\tIa\tIb\tIc\tF\tS_"
    "\tSa\tSb\tSc\r\n";

// The last field, 250, leaves no trace in the file: the stamp expected for this moment is
// 07.03.2026 14:05:09.
const TDateTimeParts Afternoon{2026, 3, 7, 14, 5, 9, 250};

std::vector<std::string> Values(const std::string& first) {
    std::vector<std::string> values(22, "1");
    values[0] = first;
    return values;
}

// A tab goes before each value, and the line ends in CR LF. The text is converted from UTF-8
// because the file is expected in the ANSI encoding.
std::string DataLine(const std::string& stamp, const std::string& first) {
    std::string line = Utf8ToAnsi(stamp);
    for (const std::string& v : Values(first))
        line += "\t" + Utf8ToAnsi(v);
    return line + "\r\n";
}

// Opens the log and lets it go at once, so a test can expect the constructor to throw from a
// single call.
void OpenLog(const std::string& file) {
    TMeasurementLog log(file, Captions);
}

class MeasurementLogTest : public ::testing::Test {
protected:
    MeasurementLogTest() {
        // These settings are global, so what an earlier test left in them is reset.
        FormatSettings() = TFormatSettings();
        // mkdtemp writes the final name over the X characters, so it needs an array it may change.
        char pattern[] = "/tmp/metrology-log-XXXXXX";
        Folder = mkdtemp(pattern);
        File = Folder + "/Мetrology.xls";
    }
    ~MeasurementLogTest() override { std::filesystem::remove_all(Folder); }

    // The temporary stream is closed at the end of the statement. That matters because a log
    // refuses a file that is still open for writing.
    void Write(const std::string& bytes) { std::ofstream(File, std::ios::binary) << bytes; }
    std::string Read() const {
        std::ifstream in(File, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string Folder;
    std::string File;
};

TEST_F(MeasurementLogTest, ANewFileGetsTheHeaderAndCountsNoMeasurement) {
    {
        TMeasurementLog log(File, Captions);
        EXPECT_EQ(0, log.Count());
        EXPECT_EQ(Header, Read()); // before any answer to the question
        log.Append(Afternoon, Values("230,456"));
    }
    EXPECT_EQ(Header + DataLine("07.03.2026 14:05:09", "230,456"), Read());
}

TEST_F(MeasurementLogTest, NoOnANewFileLeavesOnlyTheHeader) {
    { TMeasurementLog log(File, Captions); }
    EXPECT_EQ(Header, Read());
}

TEST_F(MeasurementLogTest, TheCountTakesItsPluralForm) {
    // Russian picks the form by the last digits: 1 and 21 take one, 2 and 22 another, and 0, 5 and
    // 11 the third; 11 does not follow 1.
    const struct {
        int Count;
        const char* Question;
    } cases[] = {
        {0, "0 измерений записано в файле Мetrology.xls. Записать текущее измерение?"},
        {1, "1 измерение записано в файле Мetrology.xls. Записать текущее измерение?"},
        {2, "2 измерения записано в файле Мetrology.xls. Записать текущее измерение?"},
        {5, "5 измерений записано в файле Мetrology.xls. Записать текущее измерение?"},
        {11, "11 измерений записано в файле Мetrology.xls. Записать текущее измерение?"},
        {21, "21 измерение записано в файле Мetrology.xls. Записать текущее измерение?"},
        {22, "22 измерения записано в файле Мetrology.xls. Записать текущее измерение?"},
    };
    for (const auto& c : cases) {
        std::string lines = Header;
        for (int i = 0; i < c.Count; ++i)
            lines += DataLine("07.03.2026 14:05:09", std::to_string(i));
        Write(lines);
        TMeasurementLog log(File, Captions);
        EXPECT_EQ(c.Count, log.Count());
        EXPECT_EQ(c.Question, MeasurementLogQuestion(log.Count(), "Мetrology.xls"));
    }
}

TEST_F(MeasurementLogTest, AnEmptyFileIsStartedLikeANewOne) {
    Write("");
    {
        TMeasurementLog log(File, Captions);
        EXPECT_EQ(0, log.Count());
        log.Append(Afternoon, Values("5"));
    }
    EXPECT_EQ(Header + DataLine("07.03.2026 14:05:09", "5"), Read());
}

TEST_F(MeasurementLogTest, ALastLineWithoutItsLineEndCountsAndGetsItBeforeTheNewLine) {
    std::string old = Header + DataLine("06.03.2026 9:00:00", "1");
    old.resize(old.size() - 2);
    Write(old);
    {
        TMeasurementLog log(File, Captions);
        EXPECT_EQ(1, log.Count());
        log.Append(Afternoon, Values("2"));
    }
    EXPECT_EQ(Header + DataLine("06.03.2026 9:00:00", "1") + DataLine("07.03.2026 14:05:09", "2"),
              Read());
}

TEST_F(MeasurementLogTest, MidnightKeepsItsTimeOfDayAndEmptyFieldsStayEmpty) {
    {
        TMeasurementLog log(File, Captions);
        // The hour gets no leading zero, while day and month do: 02.01.2026 0:00:00.
        std::vector<std::string> values(22);
        values[8] = "<нет данных>";
        log.Append(TDateTimeParts{2026, 1, 2, 0, 0, 0, 0}, values);
    }
    // Ua is the ninth value: eight empty fields before it, thirteen after.
    EXPECT_EQ(Header + "02.01.2026 0:00:00" + std::string(9, '\t') + Utf8ToAnsi("<нет данных>") +
                  std::string(13, '\t') + "\r\n",
              Read());
}

TEST_F(MeasurementLogTest, AFileThatAnotherProgramHoldsOpenForWritingIsRefused) {
    Write(Header);
    // An open descriptor that has written nothing is enough for the refusal.
    int other = ::open(File.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(other, 0);
    EXPECT_THROW_MSG(OpenLog(File), Exception,
                     "Не удается открыть файл \"" + File + "\". Device or resource busy");
    ::close(other);
    EXPECT_EQ(Header, Read());
    TMeasurementLog log(File, Captions); // and taken again once the other one has let it go
    EXPECT_EQ(0, log.Count());
}

TEST_F(MeasurementLogTest, WhileOneLogHoldsTheFileASecondIsRefused) {
    TMeasurementLog first(File, Captions);
    EXPECT_THROW_MSG(OpenLog(File), Exception,
                     "Не удается открыть файл \"" + File + "\". Device or resource busy");
}

// A save into the file as the last one left it takes the count from there; the test changes the
// lines behind the log's back but keeps the size and the time, so only a count taken from the
// memory gives the old number. A change of size, time or file counts afresh.
TEST_F(MeasurementLogTest, AFileAsTheLastSaveLeftItIsNotCountedAgain) {
    std::string twoLines =
        Header + DataLine("06.03.2026 9:00:00", "1") + DataLine("06.03.2026 9:00:01", "2");
    // The same bytes but one line end: three lines become two.
    std::string joined = twoLines;
    // This overwrites the line feed of the header, so the first measurement joins the header's
    // line. A fresh count gives 1 instead of 2, which shows whether the file was read again.
    joined[Header.size() - 1] = ' ';
    const struct {
        const char* Change;
        std::function<void(const std::string&)> Apply;
        int Count;
    } cases[] = {
        {"none", [](const std::string&) {}, 2},
        {"same size and time",
         [&](const std::string& file) {
             struct stat before;
             ::stat(file.c_str(), &before);
             // Adding in keeps the stream from truncating: the bytes are overwritten in place in
             // the same file.
             std::ofstream(file, std::ios::binary | std::ios::in) << joined;
             // The write has moved the modification time, so the old one is put back.
             timespec times[2] = {before.st_atim, before.st_mtim};
             ::utimensat(AT_FDCWD, file.c_str(), times, 0);
         },
         2},
        {"another time",
         [&](const std::string& file) {
             std::ofstream(file, std::ios::binary | std::ios::in) << joined;
             // UTIME_OMIT leaves the access time alone; the modification time goes to second
             // 1000000000, well apart from the one remembered.
             timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
             ::utimensat(AT_FDCWD, file.c_str(), times, 0);
         },
         1},
        {"another size",
         [&](const std::string& file) {
             std::ofstream(file, std::ios::binary | std::ios::app)
                 << DataLine("06.03.2026 9:00:02", "3");
         },
         3},
        {"another file",
         [&](const std::string& file) {
             // The new file is written beside the old one and renamed over it, so the path stays
             // while the file behind it is another.
             std::string other = file + ".new";
             std::ofstream(other, std::ios::binary) << Header;
             std::filesystem::rename(other, file);
         },
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Change);
        Write(twoLines);
        // The first log fills seen with its count of 2 and is closed before the change is made.
        TMeasurementLogSeen seen;
        { TMeasurementLog log(File, Captions, &seen); }
        ASSERT_EQ(2, seen.Count);
        c.Apply(File);
        TMeasurementLog log(File, Captions, &seen);
        EXPECT_EQ(c.Count, log.Count());
    }
}

TEST_F(MeasurementLogTest, AppendingKeepsTheCountForTheNextSave) {
    TMeasurementLogSeen seen;
    for (int i = 1; i <= 3; ++i) {
        TMeasurementLog log(File, Captions, &seen);
        // Each pass sees the lines of the passes before it: 0, 1, then 2.
        EXPECT_EQ(i - 1, log.Count());
        log.Append(Afternoon, Values(std::to_string(i)));
    }
    // Written behind the log's back without changing the size: still three, the count kept.
    std::string lines = Read();
    std::string joined = lines;
    // A fresh count of these bytes would give 2, because the header swallows the first of the
    // three lines.
    joined[Header.size() - 1] = ' ';
    struct stat before;
    ::stat(File.c_str(), &before);
    Write(joined);
    timespec times[2] = {before.st_atim, before.st_mtim};
    ::utimensat(AT_FDCWD, File.c_str(), times, 0);
    TMeasurementLog log(File, Captions, &seen);
    EXPECT_EQ(3, log.Count());
    // Another name starts afresh.
    TMeasurementLog other(Folder + "/другой.xls", Captions, &seen);
    // seen was filled for the first file, and its count of 3 must not carry over to this name.
    EXPECT_EQ(0, other.Count());
}

TEST_F(MeasurementLogTest, AFolderThatDoesNotExistIsReportedAndNothingIsWritten) {
    std::string missing = Folder + "/нет/Мetrology.xls";
    EXPECT_THROW_MSG(OpenLog(missing), Exception,
                     "Не удается создать файл \"" + missing + "\". No such file or directory");
    EXPECT_FALSE(std::filesystem::exists(Folder + "/нет"));
}

} // namespace

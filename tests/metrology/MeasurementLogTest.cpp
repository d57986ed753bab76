#include "metrology/MeasurementLog.h"

#include "Shared/Units/SysUtils.h"
#include "Shared/Units/TextLocale.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

namespace {

const std::vector<std::string> Captions = {
    "P_:",  "Pa:",  "Pb:",  "Pc:", "Q_:", "Qa:", "Qb:", "Qc:", "Ua:", "Ub:", "Uc:",
    "Uab:", "Uac:", "Ubc:", "Ia:", "Ib:", "Ic:", "F:",  "S_:", "Sa:", "Sb:", "Sc:"};

const std::string Header =
    Utf8ToAnsi("Дата и время") +
    "\tP_\tPa\tPb\tPc\tQ_\tQa\tQb\tQc\tUa\tUb\tUc\tUab\tUac\tUbc\tIa\tIb\tIc\tF\tS_"
    "\tSa\tSb\tSc\r\n";

const TDateTimeParts Afternoon{2026, 3, 7, 14, 5, 9, 250};

std::vector<std::string> Values(const std::string& first) {
    std::vector<std::string> values(22, "1");
    values[0] = first;
    return values;
}

std::string DataLine(const std::string& stamp, const std::string& first) {
    std::string line = Utf8ToAnsi(stamp);
    for (const std::string& v : Values(first))
        line += "\t" + Utf8ToAnsi(v);
    return line + "\r\n";
}

void OpenLog(const std::string& file) {
    TMeasurementLog log(file, Captions);
}

class MeasurementLogTest : public ::testing::Test {
protected:
    MeasurementLogTest() {
        FormatSettings() = TFormatSettings();
        char pattern[] = "/tmp/metrology-log-XXXXXX";
        Folder = mkdtemp(pattern);
        File = Folder + "/Мetrology.xls";
    }
    ~MeasurementLogTest() override { std::filesystem::remove_all(Folder); }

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

TEST_F(MeasurementLogTest, AFolderThatDoesNotExistIsReportedAndNothingIsWritten) {
    std::string missing = Folder + "/нет/Мetrology.xls";
    EXPECT_THROW_MSG(OpenLog(missing), Exception,
                     "Не удается создать файл \"" + missing + "\". No such file or directory");
    EXPECT_FALSE(std::filesystem::exists(Folder + "/нет"));
}

} // namespace

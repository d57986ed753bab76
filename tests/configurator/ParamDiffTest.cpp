#include "configurator/SchemeModes.h"

#include "SchemeModeRun.h"
#include "SchemeTestHelpers.h"
#include "Shared/Units/TextLocale.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// An enumeration whose values are not its positions, a hexadecimal field, a bit-field unit,
// two unnamed reserve bytes and an array.
const char* const MeterScheme = R"(<Object name="Dev">
    <UInt8 name="mode" enum="Выкл=0;Вкл=5" def="0"/>
    <UInt16 name="id" format="Hex=TRUE" def="0"/>
    <UInt8 name="flags" field="1" bit="0" bitc="3"/><UInt8 name="on" field="1" bit="4"/>
    <UInt8/><UInt8/>
    <Array name="Arr" size="2"><UInt8 name="v"/></Array>
</Object>)";

class ParamDiffTest : public ::testing::Test {
protected:
    void SetUp() override {
        FormatSettings().DecimalSeparator = ',';
        WriteFile(Dir.File("Dev.scm"), SchemeXml(MeterScheme));
        WriteFile(Dir.File("Dev.A.hex"), ":080000000000000000000000F8\r\n:00000001FF\r\n");
        WriteFile(Dir.File("Dev.B.hex"), ":08000000052B1A13000700098B\r\n:00000001FF\r\n");
    }
    TRun Diff(const std::vector<std::string>& args) { return RunMode(args); }
    TTempDir Dir;
};

} // namespace

TEST_F(ParamDiffTest, EachDifferingFieldIsListedWithBothValuesAsTheEditorShowsThem) {
    const TRun run = Diff(
        {"--diff", Dir.File("Dev.A.hex"), Dir.File("Dev.B.hex"), "--scheme", Dir.File("Dev.scm")});
    EXPECT_EQ(1, run.Status) << run.Err;
    EXPECT_EQ("Dev/mode\tВыкл\tВкл\n"
              "Dev/id\t0000\t1A2B\n"
              "Dev/flags\t0\t3\n"
              "Dev/on\t0\t1\n"
              "Dev/<без имени> @0005\t0\t7\n"
              "Dev/Arr/Элемент 1/v\t0\t9\n",
              run.Out);
}

TEST_F(ParamDiffTest, EqualFilesPrintNothingAndExitWithZero) {
    const TRun run = Diff(
        {"--diff", Dir.File("Dev.B.hex"), Dir.File("Dev.B.hex"), "--scheme", Dir.File("Dev.scm")});
    EXPECT_EQ(0, run.Status) << run.Err;
    EXPECT_EQ("", run.Out);
}

TEST_F(ParamDiffTest, TroubleExitsWithTwo) {
    const TRun missing = Diff(
        {"--diff", Dir.File("Dev.A.hex"), Dir.File("Dev.C.hex"), "--scheme", Dir.File("Dev.scm")});
    EXPECT_EQ(2, missing.Status);
    EXPECT_NE(std::string::npos, missing.Err.find("Dev.C.hex")) << missing.Err;
    const TRun oneFile = Diff({"--diff", Dir.File("Dev.A.hex")});
    EXPECT_EQ(2, oneFile.Status);
    EXPECT_NE(std::string::npos, oneFile.Err.find("--diff ФАЙЛ1.hex ФАЙЛ2.hex")) << oneFile.Err;
}

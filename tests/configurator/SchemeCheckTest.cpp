/*
 * Runs the configurator's --check mode on scheme files and compares the findings and the exit
 * status with the expected ones. The fixture tests write small schemes to a temporary folder and
 * call the mode in process through RunMode; the SchemeCheckProgramTest tests start the built
 * program, because the TAVR plug-in is found beside it. A finding reads FILE:LINE: path: text. An
 * error gives status 1, warnings alone leave 0, and a call without a file gives 2. The first test
 * also loads each scheme as a document, which ties the errors of the check to what a load refuses.
 */
#include "configurator/SchemeCheck.h"

#include "ProgramRun.h"
#include "SchemeModeRun.h"
#include "SchemeTestHelpers.h"
#include "Shared/Units/TextLocale.h"
#include "TestHelpers.h"
#include "configurator/ParamFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace {

class SchemeCheckTest : public ::testing::Test {
protected:
    // The separator is a setting shared beyond the fixture, so each test here starts from the
    // comma. The case with def 1.5 and def 2,5 then shows that both forms are read under it.
    void SetUp() override { FormatSettings().DecimalSeparator = ','; }
    TTempDir Dir;
};

// One small scheme per rule, with the line --check prints and its exit status. Every scheme
// is one line (line 2 of the file), its root named "D".
TEST_F(SchemeCheckTest, EachRuleGivesItsLine) {
    // Status is stated apart from Line because it does not follow from it: a warning prints a line
    // too, yet leaves status 0.
    struct Case {
        const char* Rule;
        std::string Body; // inside <Object name="D">
        std::string Line; // after "FILE:2: "; empty when the scheme passes without a word
        int Status;
    };
    // Numbers behind some of the lines: bit 6 with bitc 4 ends at 6+4-1 = 9, past bit 7 of a
    // UInt8, while 12 bits from bit 4 end at 15 and just fit a UInt16. Two bits hold 0..3, so def
    // 5 is cut to 1. Addresses are printed in hex, so 70000 appears as 11170, beyond FFFF. The
    // UInt16 "a" fills 0000..0001, so "b" at address 1 overlaps it.
    const Case cases[] = {
        {"a clean scheme", R"(<UInt8 name="a"/><UInt16 name="b" field="1" bit="4" bitc="12"/>)", "",
         0},
        {"bit count 0", R"(<UInt8 name="f" field="1" bit="0" bitc="0"/>)",
         "D/f: bitc=\"0\": число битов должно быть от 1 до 31", 1},
        {"bit count 40", R"(<UInt32 name="f" field="1" bit="0" bitc="40"/>)",
         "D/f: bitc=\"40\": число битов должно быть от 1 до 31", 1},
        {"bit below 0", R"(<UInt8 name="f" field="1" bit="-1"/>)",
         "D/f: bit=\"-1\": номер бита меньше 0", 1},
        {"bits past the type", R"(<UInt8 name="f" field="1" bit="6" bitc="4"/>)",
         "D/f: биты 6..9 не умещаются в UInt8 (8 бит)", 1},
        {"a default wider than its bits", R"(<UInt8 name="f" field="1" bit="0" bitc="2" def="5"/>)",
         "D/f: предупреждение: def=\"5\" вне диапазона 0..3: сохраняются только младшие биты", 0},
        {"a default outside its type", R"(<Int8 name="d" def="200"/>)",
         "D/d: предупреждение: def=\"200\" вне диапазона -128..127: сохраняются только младшие "
         "биты",
         0},
        {"a default that is no number", R"(<UInt16 name="d" def="abc"/>)",
         "D/d: def: \"abc\" не является правильным числом", 1},
        {"a real default with either separator", R"(<Float name="r" def="1.5"/><Float def="2,5"/>)",
         "", 0},
        {"grouped fields without a selector", R"(<UInt8 name="g" group="0"/>)",
         "D/g: поле группы 0, но перед ним нет поля выбора групп (groups): оно никогда не "
         "сохраняется",
         1},
        {"group on a container", R"(<Object name="o" group="1"><UInt8/></Object>)",
         "D/o: атрибут group допустим только у полей, не у Object", 1},
        {"an enumeration value that is no integer", R"(<UInt8 name="e" enum="A;B=x"/>)",
         "D/e: enum: \"x\" не является правильным целым числом", 1},
        {"a repeated enumeration value", R"(<UInt8 name="e" enum="A=1;B=1"/>)",
         "D/e: предупреждение: enum: значение 1 повторяется (\"A\" и \"B\")", 0},
        {"a field past the memory", R"(<UInt8 name="far" addr="70000"/>)",
         "D/far: поле по адресу 11170 размером 1 выходит за конец памяти параметров (FFFF)", 1},
        {"a field before the memory", R"(<UInt8 name="near" addr="-2"/>)",
         "D/near: адрес -2 вне памяти параметров (0000..FFFF)", 1},
        {"an array without fields", R"(<Array name="A" size="2"/>)",
         "D/A: у массива нет полей: его элементам нечего хранить", 1},
        {"a formula that does not compile", R"x(<UInt8 name="m" onchange="Foo(1)"/>)x",
         "D/m: onchange, позиция 3: Неверное имя функции Foo", 1},
        {"a formula naming a field the panel lacks",
         R"(<UInt8 name="m" onchange='SetEnabled(1, "Nope")'/><UInt8 name="level"/>)",
         "D/m: onchange: поля \"Nope\" нет среди полей D", 1},
        {"a formula naming fields of its panel in any case",
         R"(<UInt8 name="m" onchange='SetEnabled(GetValue("M") = 1, "LEVEL")'/><UInt8 name="level"/>)",
         "", 0},
        {"a duplicate name", R"(<UInt8 name="x"/><UInt8 name="x"/>)",
         "D/x: предупреждение: имя повторяется: так же названо поле в строке 2", 0},
        {"overlapping fields", R"(<UInt16 name="a"/><UInt8 name="b" addr="1"/>)",
         "D/b: предупреждение: поле (0001..0001) перекрывает поле D/a (0000..0001)", 0},
        {"alternative groups overlay without a word",
         R"(<UInt8 name="s" enum="A;B" groups="a;b"/><UInt16 name="x" group="0"/><UInt16 name="y" group="1"/>)",
         "", 0},
        {"an unknown tag", R"(<Byte name="b"/>)", "D/b: NodeType = Byte", 1},
        {"a number with blanks around it", R"(<UInt8 name="a" addr=" 4 "/>)", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Rule);
        const std::string file = Dir.File("Rule.scm");
        WriteFile(file, SchemeXml("<Object name=\"D\">" + c.Body + "</Object>"));
        const TRun run = RunMode({"--check", file});
        EXPECT_EQ(c.Status, run.Status) << run.Err;
        // The whole output is compared, so an extra finding fails the case as surely as a missing
        // one.
        EXPECT_EQ(c.Line.empty() ? "" : file + ":2: " + c.Line + "\n", run.Out);
        // Findings belong to the standard output even when the status is 1; the error stream stays
        // empty.
        EXPECT_EQ("", run.Err);
        // What --check calls an error refuses the load with the same text; the rest loads.
        TParamDocument document;
        // Keeps the load to the scheme itself, with no plug-in bound.
        document.Scheme.LoadLibraries = false;
        if (c.Status == 1)
            EXPECT_THROW_MSG(document.NewFromScheme(file), ESchemeError, file + ":2: " + c.Line);
        else
            EXPECT_NO_THROW(document.NewFromScheme(file));
    }
}

// Every finding, in the order of the file; the XML error in the form of the others.
TEST_F(SchemeCheckTest, FindingsComeInTheOrderOfTheFile) {
    const std::string file = Dir.File("Many.scm");
    WriteFile(file, SchemeXml(R"(<Object name="D">
  <UInt8 name="x"/>
  <UInt8 name="g" group="0"/>
  <UInt8 name="x" field="1" bit="9"/>
</Object>)"));
    const TRun run = RunMode({"--check", file});
    EXPECT_EQ(1, run.Status);
    EXPECT_EQ(file +
                  ":4: D/g: поле группы 0, но перед ним нет поля выбора групп (groups): оно "
                  "никогда не сохраняется\n" +
                  file +
                  ":5: D/x: предупреждение: имя повторяется: так же названо поле в строке 3\n" +
                  file + ":5: D/x: биты 9..9 не умещаются в UInt8 (8 бит)\n",
              run.Out);
    WriteFile(file, SchemeXml("<Object>\n<UInt8>\n</Object>"));
    const TRun xml = RunMode({"--check", file});
    EXPECT_EQ(1, xml.Status);
    EXPECT_EQ(file + ":4: Opening and ending tag mismatch: UInt8 line 3 and Object\n", xml.Out);
    // Leaving out the file is a wrong call, status 2; naming a file that does not exist is a
    // failed check, status 1.
    EXPECT_EQ(2, RunMode({"--check"}).Status);
    EXPECT_EQ(1, RunMode({"--check", Dir.File("none.scm")}).Status);
}

// With a parameter file: each active field the file lacks, each run of bytes no field holds.
TEST_F(SchemeCheckTest, AParameterFileIsCheckedAgainstTheScheme) {
    const std::string scheme = Dir.File("P.scm");
    WriteFile(scheme, SchemeXml(R"(<Object name="D"><UInt8 name="a"/><UInt8 name="b"/>
<UInt16 name="c"/></Object>)"));
    const std::string hex = Dir.File("P.A.hex");
    // Intel HEX records: the byte 07 at 0000, the bytes AA BB at 0005, then the end record. Each
    // record's last byte brings its sum to 0 modulo 256, as in 01+00+00+00+07+F8 = 100 hex, so
    // changed data needs a new checksum.
    WriteFile(hex, ":0100000007F8\r\n:02000500AABB94\r\n:00000001FF\r\n");
    const TRun run = RunMode({"--check", scheme, hex});
    EXPECT_EQ(0, run.Status) << run.Err;
    EXPECT_EQ(scheme + ":2: D/b: предупреждение: нет в файле " + hex + " (адреса 0001..0001)\n" +
                  scheme + ":3: D/c: предупреждение: нет в файле " + hex +
                  " (адреса 0002..0003)\n" + hex +
                  ":2: предупреждение: адреса 0005..0006: байты, которых нет среди полей схемы\n",
              run.Out);
}

// SUITE_BIN_DIR must be set for these tests; the program and TAVR.scm are taken from that folder.
const std::string BinDir() {
    return std::getenv("SUITE_BIN_DIR");
}

// Through the real program, which finds the plug-in beside it: the plug-in says its read limit
// at the root, before anything is sent, and the window's load refuses the scheme the same way.
TEST(SchemeCheckProgramTest, ThePluginSaysItsReadLimit) {
    TTempDir dir;
    const std::string file = dir.File("TAVR.scm");
    // 201 elements of one byte are one byte over the limit of 200. The finding names the root D,
    // which carries lib and type, and not the array A.
    WriteFile(
        file,
        SchemeXml(
            R"(<Object name="D" lib="TAVR.dll" type="TAVR"><Array name="A" size="201"><UInt8/></Array></Object>)"));
    const TProgramRun run = RunProgram(BinDir() + "/configurator", {"--check", file});
    EXPECT_EQ(1, run.Status) << run.Err;
    EXPECT_EQ(file + ":2: D: Область параметров 201 байт больше предела чтения устройства (200 "
                     "байт)\n",
              run.Out);
    // The limit itself is allowed: 200 bytes pass without a word.
    WriteFile(
        file,
        SchemeXml(
            R"(<Object name="D" lib="TAVR.dll" type="TAVR"><Array name="A" size="200"><UInt8/></Array></Object>)"));
    const TProgramRun fits = RunProgram(BinDir() + "/configurator", {"--check", file});
    EXPECT_EQ(0, fits.Status) << fits.Out << fits.Err;
    EXPECT_EQ("", fits.Out);
}

// The demo scheme and the reference's examples pass; each error example gives one error.
TEST(SchemeCheckProgramTest, TheDemoAndTheExamplesPass) {
    const TProgramRun demo =
        RunProgram(BinDir() + "/configurator", {"--check", BinDir() + "/TAVR.scm"});
    EXPECT_EQ(0, demo.Status) << demo.Out << demo.Err;
    const std::filesystem::path examples =
        std::filesystem::path(std::getenv("SUITE_SOURCE_DIR")) / "docs" / "examples";
    // Counted so that a folder with no schemes in it cannot pass by checking nothing.
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(examples)) {
        if (entry.path().extension() != ".scm")
            continue;
        SCOPED_TRACE(entry.path().string());
        // Searching backwards from position 0 can match only at the start of the name, which makes
        // this a prefix test.
        const bool error = entry.path().filename().string().rfind("error-", 0) == 0;
        const TProgramRun run =
            RunProgram(BinDir() + "/configurator", {"--check", entry.path().string()});
        EXPECT_EQ(error ? 1 : 0, run.Status) << run.Out << run.Err;
        if (error) {
            // Each finding ends in a line break, so one line break means one finding.
            EXPECT_EQ(1, std::count(run.Out.begin(), run.Out.end(), '\n')) << run.Out;
        }
        ++checked;
    }
    EXPECT_GE(checked, 12);
}

} // namespace

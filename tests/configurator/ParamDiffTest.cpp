#include "configurator/ParamDiff.h"

#include "SchemeModeRun.h"
#include "SchemeTestHelpers.h"
#include "Shared/Units/TextLocale.h"
#include "configurator/ParamFiles.h"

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

// Two unnamed bytes, a List, a field after it, an enumeration.
const char* const ListScheme = R"(<Object name="Dev">
    <UInt8/><UInt8/>
    <List name="L"><UInt8 name="x" def="7"/></List>
    <UInt8 name="after" def="3"/>
    <UInt8 name="mode" enum="Выкл=0;Вкл=5"/>
</Object>)";

// The window marks exactly what --diff lists: adding list elements moves the fields after the
// list to other addresses, yet they are still the same fields.
TEST_F(ParamDiffTest, TheComparedFileMarksWhatTheDiffListsAfterListElementsAreAdded) {
    WriteFile(Dir.File("L.scm"), SchemeXml(ListScheme));
    // The two unnamed bytes, "after" and "mode" as stored with the list empty.
    WriteFile(Dir.File("L.A.hex"), ":0400000000090305EB\r\n:00000001FF\r\n");
    TParamDocument edited;
    edited.Scheme.LoadLibraries = false;
    edited.NewFromScheme(Dir.File("L.scm"));
    TDataNode& root = *edited.DataRoot;
    TDataNode& list = *root.Children->at(2);
    list.Children->push_back(CreateElement(list));
    list.Children->push_back(CreateElement(list));
    root.Children->at(4)->Value = Variant(int32_t(5));
    int address = 0;
    AssignAddresses(root, address);

    TComparedFile compared;
    compared.Load(Dir.File("L.A.hex"), Dir.File("L.scm"));
    std::vector<std::string> marked;
    ForEachActiveField(root, [&](const TDataNode& field) {
        if (compared.Differs(field))
            marked.push_back(FieldKey(field) + "\t" + FieldValueText(field) + "\t" +
                             compared.OtherValue(field).value_or("<нет>"));
    });
    EXPECT_EQ(
        (std::vector<std::string>{"Dev/<без имени> @0001\t0\t9", "Dev/L/Элемент 0/x\t7\t<нет>",
                                  "Dev/L/Элемент 1/x\t7\t<нет>"}),
        marked);

    TParamDocument stored;
    stored.Scheme.LoadLibraries = false;
    stored.OpenParamFile(Dir.File("L.A.hex"), Dir.File("L.scm"));
    std::vector<std::string> listed;
    for (const TFieldDifference& difference : CompareDataTrees(root, *stored.DataRoot))
        listed.push_back(difference.Path + "\t" + difference.ValueA + "\t" + difference.ValueB);
    EXPECT_EQ(marked, listed);
    // The other way round, the fields that only the second tree has are listed too.
    std::vector<std::string> reversed;
    for (const TFieldDifference& difference : CompareDataTrees(*stored.DataRoot, root))
        reversed.push_back(difference.Path + "\t" + difference.ValueA + "\t" + difference.ValueB);
    EXPECT_EQ(
        (std::vector<std::string>{"Dev/<без имени> @0001\t9\t0", "Dev/L/Элемент 0/x\t<нет>\t7",
                                  "Dev/L/Элемент 1/x\t<нет>\t7"}),
        reversed);
}

// A value that is no number (text put into the tree, not read from a file) shows as it is
// instead of failing the comparison.
TEST_F(ParamDiffTest, AnEnumerationValueThatIsNoNumberShowsAsItIs) {
    WriteFile(Dir.File("L.scm"), SchemeXml(ListScheme));
    WriteFile(Dir.File("L.A.hex"), ":0400000000090305EB\r\n:00000001FF\r\n");
    TParamDocument fresh;
    fresh.Scheme.LoadLibraries = false;
    fresh.NewFromScheme(Dir.File("L.scm"));
    TComparedFile compared;
    compared.Load(Dir.File("L.A.hex"), Dir.File("L.scm"));
    TDataNode& mode = *fresh.DataRoot->Children->at(4);
    mode.Value = Variant("авто");
    EXPECT_TRUE(compared.Differs(mode));
    EXPECT_EQ("авто", FieldValueText(mode));
    EXPECT_EQ(2, compared.DifferingFields(*fresh.DataRoot)); // the second unnamed byte, mode
    TParamDocument stored;
    stored.Scheme.LoadLibraries = false;
    stored.OpenParamFile(Dir.File("L.A.hex"), Dir.File("L.scm"));
    std::vector<std::string> listed;
    for (const TFieldDifference& difference : CompareDataTrees(*fresh.DataRoot, *stored.DataRoot))
        listed.push_back(difference.Path + "\t" + difference.ValueA + "\t" + difference.ValueB);
    EXPECT_EQ((std::vector<std::string>{"Dev/<без имени> @0001\t0\t9", "Dev/mode\tавто\tВкл"}),
              listed);
}

// A path gets its address (and a bit field its bit) where a node of it shares its name with a
// sibling in the scheme: fields of other groups count, fields of unnamed containers too.
TEST_F(ParamDiffTest, PathsThatCanRepeatCarryTheAddressAndBit) {
    WriteFile(Dir.File("G.scm"), SchemeXml(R"(<Object name="Dev">
    <UInt8 name="sel" enum="A;B" groups="a;b" def="1"/>
    <UInt16 name="v" group="0"/><UInt8 name="v" group="1"/>
    <Object><UInt8 name="x"/></Object><Object><UInt8 name="x"/></Object>
    <Array name="Arr" size="2"><UInt8 name="y"/></Array>
    <UInt8 name="Резерв" field="1" bit="0"/><UInt8 name="Резерв" field="1" bit="4" bitc="4"/>
</Object>)"));
    TParamDocument document;
    document.Scheme.LoadLibraries = false;
    document.NewFromScheme(Dir.File("G.scm"));
    std::vector<std::string> keys;
    for (const TFieldEntry& field : ActiveFieldList(*document.DataRoot))
        keys.push_back(field.Key);
    EXPECT_EQ((std::vector<std::string>{"Dev/sel", "Dev/v @0001", "Dev/<без имени>/x @0002",
                                        "Dev/<без имени>/x @0003", "Dev/Arr/Элемент 0/y",
                                        "Dev/Arr/Элемент 1/y", "Dev/Резерв @0006:0",
                                        "Dev/Резерв @0006:4"}),
              keys);
}

// Two bits of one byte share a path: a file compared with itself shows nothing, and a change
// of either bit is reported under its own key. Fields overlaid at one address and bit pair in
// order.
TEST_F(ParamDiffTest, BitsOfOneUnitAndOverlaidFieldsPairWithTheirOwnCounterparts) {
    WriteFile(Dir.File("R.scm"), SchemeXml(R"(<Object name="Dev">
    <UInt8 name="Резерв" field="1" bit="0" bitc="4"/><UInt8 name="Резерв" field="1" bit="4" bitc="4"/>
    <UInt8 addr="1"/><Int8 addr="1"/>
</Object>)"));
    WriteFile(Dir.File("R.A.hex"), ":0200000021FFDE\r\n:00000001FF\r\n");
    WriteFile(Dir.File("R.B.hex"), ":0200000031FFCE\r\n:00000001FF\r\n");
    const TRun same =
        Diff({"--diff", Dir.File("R.A.hex"), Dir.File("R.A.hex"), "--scheme", Dir.File("R.scm")});
    EXPECT_EQ(0, same.Status) << same.Err;
    EXPECT_EQ("", same.Out);
    const TRun changed =
        Diff({"--diff", Dir.File("R.A.hex"), Dir.File("R.B.hex"), "--scheme", Dir.File("R.scm")});
    EXPECT_EQ(1, changed.Status) << changed.Err;
    EXPECT_EQ("Dev/Резерв @0000:4\t2\t3\n", changed.Out);
}

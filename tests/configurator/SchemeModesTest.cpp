/*
 * Checks what --layout, --new and --dump print, report and return for a small scheme written to a
 * temporary folder, then loads the demo scheme both through the model classes and through the
 * built program. The fixture's tests hand their arguments to RunMode and compare whole outputs, so
 * a changed column or message fails them. The demo tests do without the fixture and need
 * SUITE_SOURCE_DIR or SUITE_BIN_DIR set in the environment. One of them installs a host function
 * handler that refers to its own locals and must remove it before returning.
 */
#include "configurator/SchemeModes.h"

#include "SchemeModeRun.h"
#include "SchemeTestHelpers.h"
#include "Shared/Units/Express.h"
#include "Shared/Units/Memory.h"
#include "Shared/Units/SysUtils.h"
#include "Shared/Units/TextLocale.h"
#include "configurator/HostFunctions.h"
#include "configurator/ParamFiles.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <functional>
#include <random>
#include <sstream>
#include <sys/wait.h>

namespace {

// Field a takes address 0 and sel address 1; g0 and g1 both start at 2, since sel decides which of
// the two groups is active. Sub is fixed at 16 and keeps two bit fields in one byte; Arr follows
// at 17 with two four-byte floats. L has no rows in a new tree, so it adds nothing to the expected
// outputs. Moving or resizing a field changes the addresses and HEX records expected below.
const char* const DevScheme = R"(<Object name="Dev">
    <UInt8 name="a" def="1"/><UInt8 name="sel" enum="A;B" groups="x;y" def="0"/>
    <UInt16 name="g0" group="0" def="5"/><UInt8 name="g1" group="1"/>
    <Object name="Sub" addr="16"><UInt8 name="f1" field="1" bit="0" bitc="3"/>
        <UInt8 field="1" bit="4"/></Object>
    <Array name="Arr" size="2" offs="1"><Float name="v" def="1,5"/></Array>
    <List name="L"><UInt8 name="x"/></List>
</Object>)";

class SchemeModesTest : public ::testing::Test {
protected:
    // The separator is set before a test loads the scheme, because the default of v and the
    // expected lines write one and a half as 1,5.
    void SetUp() override {
        FormatSettings().DecimalSeparator = ',';
        WriteFile(Dir.File("Dev.scm"), SchemeXml(DevScheme));
    }
    TTempDir Dir;
};

TEST_F(SchemeModesTest, LayoutListsEveryFieldOfANewTree) {
    const TRun run = RunMode({"--layout", Dir.File("Dev.scm")});
    EXPECT_EQ(0, run.Status);
    // The columns are path, type, hexadecimal address, size in bytes, bit range, group and
    // default, with a dash where a field has no bits or group. A field of bit 0 and bitc 3 shows
    // as 0..2. Fields of both groups are listed here, although only one group can be active.
    EXPECT_EQ("Dev/a\tUInt8\t0000\t1\t-\t-\t1\n"
              "Dev/sel\tUInt8\t0001\t1\t-\t-\t0\n"
              "Dev/g0\tUInt16\t0002\t2\t-\t0\t5\n"
              "Dev/g1\tUInt8\t0002\t1\t-\t1\t0\n"
              "Dev/Sub/f1\tUInt8\t0010\t1\t0..2\t-\t0\n"
              "Dev/Sub/<без имени>\tUInt8\t0010\t1\t4..4\t-\t0\n"
              "Dev/Arr/Элемент 1/v\tFloat\t0011\t4\t-\t-\t1,5\n"
              "Dev/Arr/Элемент 2/v\tFloat\t0015\t4\t-\t-\t1,5\n",
              run.Out);
    EXPECT_EQ("", run.Err);
}

TEST_F(SchemeModesTest, NewWritesWhatCreateThenSaveWrite) {
    const TRun run = RunMode({"--new", Dir.File("Dev.scm"), "-o", Dir.File("out.hex")});
    EXPECT_EQ(0, run.Status);
    EXPECT_EQ("", run.Out + run.Err);
    TParamDocument document;
    document.Scheme.LoadLibraries = false;
    document.NewFromScheme(Dir.File("Dev.scm"));
    document.SaveParamFile(Dir.File("saved.hex"));
    // The mode has to give the same bytes as the document class; the literal text below then pins
    // the format itself, so both cannot drift together unnoticed.
    EXPECT_EQ(ReadFile(Dir.File("saved.hex")), ReadFile(Dir.File("out.hex")));
    // The first record sets the upper address half to 8000. The next holds 01 00 05 00: a = 1, sel
    // = 0 and g0 = 5 with its low byte first; g1 is inactive and not written. The record at 0010
    // holds the zero byte of Sub and twice 00 00 C0 3F, which is 1.5 as a little-endian float.
    // Addresses 4 to 15 belong to no field and get no record.
    EXPECT_EQ(":0200000480007A\r\n"
              ":0400000001000500F6\r\n"
              ":09001000000000C03F0000C03FE9\r\n"
              ":00000001FF\r\n",
              ReadFile(Dir.File("out.hex")));
}

TEST_F(SchemeModesTest, DumpPrintsTheActiveFieldsOfAFile) {
    // sel = B: group 1 is active; the Sub unit holds 0x15 (f1 = 5, the unnamed bit 1).
    WriteFile(Dir.File("Dev.Site.hex"), ":0300000007012CC9\r\n:0100100015DA\r\n:00000001FF\r\n");
    const TRun run = RunMode({"--dump", Dir.File("Dev.Site.hex"), "--scheme", Dir.File("Dev.scm")});
    EXPECT_EQ(0, run.Status) << run.Err;
    // Byte 2C is 44 and is read as g1, because sel is 1. 15 hexadecimal is binary 10101: the low
    // three bits give 5 and bit 4 gives 1. The file has no bytes for Arr, so both floats show
    // their default.
    EXPECT_EQ("Dev/a\tUInt8\t0000\t7\n"
              "Dev/sel\tUInt8\t0001\t1\tB\n"
              "Dev/g1\tUInt8\t0002\t44\n"
              "Dev/Sub/f1\tUInt8\t0010\t5\n"
              "Dev/Sub/<без имени>\tUInt8\t0010\t1\n"
              "Dev/Arr/Элемент 1/v\tFloat\t0011\t1,5\n"
              "Dev/Arr/Элемент 2/v\tFloat\t0015\t1,5\n",
              run.Out);
    // A selector the file lacks keeps its default text, which names its entry all the same.
    WriteFile(Dir.File("Dev.Part.hex"), ":0100000007F8\r\n:00000001FF\r\n");
    const TRun part =
        RunMode({"--dump", Dir.File("Dev.Part.hex"), "--scheme", Dir.File("Dev.scm")});
    EXPECT_EQ(0, part.Status) << part.Err;
    // Only a comes from this file. The default 0 of sel makes group 0 active, so g0 appears with
    // its default 5 and g1 is left out. The comparison stops where Sub begins.
    EXPECT_EQ("Dev/a\tUInt8\t0000\t7\n"
              "Dev/sel\tUInt8\t0001\t0\tA\n"
              "Dev/g0\tUInt16\t0002\t5\n",
              part.Out.substr(0, part.Out.find("Dev/Sub")));
}

// An enumeration value that is no integer refuses the scheme before anything is printed.
TEST_F(SchemeModesTest, AnEnumerationValueThatIsNoIntegerStopsTheDumpBeforeItsFirstLine) {
    WriteFile(Dir.File("Odd.scm"), SchemeXml("<Object name=\"Odd\"><UInt8 name=\"a\" def=\"7\"/>"
                                             "<UInt8 name=\"sel\" enum=\"A;B=x\"/></Object>"));
    WriteFile(Dir.File("Odd.hex"), ":020000000700F7\r\n:00000001FF\r\n");
    const TRun run = RunMode({"--dump", Dir.File("Odd.hex"), "--scheme", Dir.File("Odd.scm")});
    EXPECT_EQ(1, run.Status);
    EXPECT_EQ("", run.Out);
    EXPECT_EQ(Dir.File("Odd.scm") +
                  ":2: Odd/sel: enum: \"x\" не является правильным целым числом\n",
              run.Err);
}

// Status 1 means the arguments were understood but the work failed; status 2 means the arguments
// themselves were wrong and the usage is printed. Both kinds write to the error stream only.
TEST_F(SchemeModesTest, ErrorsAndUsage) {
    struct Case {
        std::vector<std::string> Args;
        int Status;
        std::string Err;
    };
    const std::string usage =
        "Использование: configurator --layout СХЕМА\n"
        "               configurator --new СХЕМА -o ФАЙЛ.hex\n"
        "               configurator --dump ФАЙЛ.hex [--scheme СХЕМА]\n"
        "               configurator --diff ФАЙЛ1.hex ФАЙЛ2.hex [--scheme СХЕМА]\n"
        "               configurator --check СХЕМА [ФАЙЛ.hex]\n";
    WriteFile(Dir.File("nodev.hex"), ":00000001FF\r\n");
    WriteFile(Dir.File("Bad.scm"), SchemeXml("<Object><Spin/></Object>"));
    // The usage cases name files such as a.scm that are never created: the arguments have to be
    // refused before a file is opened, otherwise the error would be about the missing file.
    const Case cases[] = {
        {{"--layout", Dir.File("none.scm")},
         1,
         "Не удается открыть файл \"" + Dir.File("none.scm") + "\". No such file or directory\n"},
        {{"--layout", Dir.File("Bad.scm")},
         1,
         Dir.File("Bad.scm") + ":2: <без имени>/<без имени>: NodeType = Spin\n"},
        {{"--dump", Dir.File("nodev.hex")},
         1,
         "Схема nodev.scm не найдена в папке " + TParamDocument().SchemeDir +
             " (схему задаёт параметр --scheme)\n"},
        {{"--check"}, 2, usage},
        {{"--check", "a.scm", "b.hex", "c.hex"}, 2, usage},
        {{"--new", Dir.File("Dev.scm")}, 2, usage},
        {{"--new", Dir.File("Dev.scm"), "-o"}, 2, usage},
        {{"--layout"}, 2, usage},
        {{"--layout", "a.scm", "b.scm"}, 2, usage},
        {{"--layout", "a.scm", "--scheme", "b.scm"}, 2, usage},
        {{"--dump", "a.hex", "--verbose"}, 2, usage},
    };
    for (const Case& c : cases) {
        const TRun run = RunMode(c.Args);
        EXPECT_EQ(c.Status, run.Status) << c.Args[0];
        EXPECT_EQ(c.Err, run.Err) << c.Args[0];
        EXPECT_EQ("", run.Out);
    }
    // An empty status says that the arguments ask for none of these modes, which is different from
    // a mode that failed.
    EXPECT_EQ(std::nullopt, RunMode({"--eval", "1"}).Status);
    EXPECT_EQ(std::nullopt, RunMode({}).Status);
}

// The demo scheme: it loads, and the device's caption table lies inside the first block sent
// to the device, at the address of "Исполнение устройства" plus 2.
TEST(DemoSchemeTest, CaptionTableLiesInTheFirstBlock) {
    TParamDocument document;
    document.Scheme.LoadLibraries = false;
    document.NewFromScheme(std::string(std::getenv("SUITE_SOURCE_DIR")) + "/examples/TAVR.scm");
    EXPECT_EQ("TAVR", document.Scheme.Type);
    const TDataNode* modification = nullptr;
    // The pointer refers to a node inside the document's tree, so it is valid only while the
    // document lives and its tree is not rebuilt.
    ForEachActiveField(*document.DataRoot, [&](const TDataNode& field) {
        if (field.Scheme->Name == "Исполнение устройства")
            modification = &field;
    });
    ASSERT_NE(nullptr, modification);
    ASSERT_TRUE(modification->Parent && modification->Parent->Parent == document.DataRoot.get());
    TMemory image;
    BuildImage(*document.DataRoot, image, true);
    ASSERT_GE(image.BlockCount(), 1);
    const TMemoryBlock* first = image.Blocks(0);
    EXPECT_EQ(0, first->Address);
    EXPECT_GE(first->Size, 44);
    // The table takes 22 bytes from two past the field. With the field at 12 hexadecimal, as the
    // program test below expects, it ends at 18 + 2 + 22 = 42, inside a block of at least 44
    // bytes.
    EXPECT_LE(modification->Addr + 2 + 22, first->Address + first->Size);
}

// The demo's formulas switch the editors they name, by the entry names of their own field.
TEST(DemoSchemeTest, FormulasEnableByTheChosenEntry) {
    TScheme scheme;
    scheme.LoadLibraries = false;
    LoadScheme(scheme, std::string(std::getenv("SUITE_SOURCE_DIR")) + "/examples/TAVR.scm");
    std::vector<const TSchemeNode*> formulas;
    // A std::function is used because the lambda has to call itself. Each node is visited before
    // its children, so formulas are collected in tree order, and the cases below rely on that
    // order for indexes 0 and 1.
    std::function<void(const TSchemeNode&)> walk = [&](const TSchemeNode& node) {
        if (node.OnChange)
            formulas.push_back(&node);
        if (node.Children)
            for (const auto& child : *node.Children)
                walk(*child);
    };
    walk(*scheme.Root);
    ASSERT_EQ(2u, formulas.size());
    struct Case {
        const TSchemeNode* Field;
        const char* Entry;
        bool Enabled;
        const char* Target;
    };
    const Case cases[] = {
        {formulas[0], "FT1.2", false, "Тайм-аут ответа, мс"},
        {formulas[0], "Modbus RTU", true, "Тайм-аут ответа, мс"},
        {formulas[1], "ПМ8613/1-3", true, "Показывать токи"},
        {formulas[1], "ПМ8613/2-4", false, "Показывать токи"},
    };
    for (const Case& c : cases) {
        std::vector<Variant> setEnabled;
        // The handler plays the window's part: it answers GetValue with the entry under test, but
        // only for the field's own name, and records the arguments of any other call. A formula
        // that asked for another field would get an empty value.
        SetHostFunctionHandler([&](int tag, const std::vector<Variant>& args) {
            if (tag == GetValueTag)
                return args.at(0) == Variant(c.Field->Name) ? Variant(c.Entry) : Variant();
            setEnabled = args;
            return Variant();
        });
        c.Field->OnChange->Evaluate();
        EXPECT_EQ((std::vector<Variant>{Variant(c.Enabled), Variant(c.Target)}), setEnabled)
            << c.Entry;
    }
    // The last handler still refers to locals of the finished loop, so it must not stay installed.
    SetHostFunctionHandler(nullptr);
}

// Damaged copies of the demo scheme either load, lay out and save, or end in an error text.
TEST(DemoSchemeTest, DamagedSchemesNeverCrash) {
    const std::string original =
        ReadFile(std::string(std::getenv("SUITE_SOURCE_DIR")) + "/examples/TAVR.scm");
    // Mostly digits and letters change, so that most copies stay well-formed XML and reach the
    // model; now and then markup breaks.
    const char replacements[] = "0123456789999x;-= <\"";
    TTempDir dir;
    // The fixed seed repeats the same damage on every run, so a failing round can be reproduced.
    // Adding or removing a draw changes all later rounds.
    std::mt19937 random(20261221);
    int loaded = 0;
    for (int round = 0; round < 300; ++round) {
        std::string damaged = original;
        for (int k = 0; k < 3; ++k) {
            char& c = damaged[random() % damaged.size()];
            // The cast is needed because bytes of Cyrillic text may be negative as char, which
            // isalnum does not accept. Other characters than letters and digits change about one
            // time in eight.
            if (std::isalnum(static_cast<unsigned char>(c)) || random() % 8 == 0)
                c = replacements[random() % (sizeof(replacements) - 1)];
        }
        WriteFile(dir.File("Damaged.scm"), damaged);
        TParamDocument document;
        document.Scheme.LoadLibraries = false;
        // OpenParamFile looks for Damaged.scm in this folder, by the name of the HEX file.
        document.SchemeDir = dir.Path;
        try {
            document.NewFromScheme(dir.File("Damaged.scm"));
            document.SaveParamFile(dir.File("Damaged.hex"));
            document.OpenParamFile(dir.File("Damaged.hex"));
            ++loaded;
        } catch (const Exception& e) {
            EXPECT_STRNE("", e.what());
        }
    }
    // Without this floor the test would also pass if every copy were refused at once and saving
    // and reopening were never reached.
    EXPECT_GT(loaded, 30);
}

// The modes through the real program, as scheme authors run it.
TEST(SchemeModesProgramTest, LayoutOfTheDemoScheme) {
    // A program that ignored the mode would open its window: the time-out ends it then.
    const std::string bin = std::getenv("SUITE_BIN_DIR");
    const std::string command =
        "timeout 60 " + bin + "/configurator --layout " + bin + "/TAVR.scm 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(nullptr, pipe);
    std::string output;
    char buffer[4096];
    // Reading to the end before pclose keeps the program from blocking on a full pipe or dying
    // while it still writes.
    for (size_t n; (n = fread(buffer, 1, sizeof(buffer), pipe)) > 0;)
        output.append(buffer, n);
    const int status = pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status)) << output;
    EXPECT_NE(std::string::npos,
              output.find("Преобразователь ПМ8613/Индикация/Исполнение устройства\tUInt16\t0012\t2"
                          "\t-\t-\t1\n"))
        << output;
}

} // namespace

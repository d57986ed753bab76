/*
 * Follows LoadScheme from the text of a scheme file to its tree of nodes, its type and its plug-in
 * binding. The fixture's Load writes a body into a temporary folder and loads it into the one
 * Scheme of the test, so a second Load replaces what the first one left. Broken files are written
 * with WriteFile and loaded inside EXPECT_THROW_MSG, which compares the error text.
 * PluginBindingTest adds a library folder to the same fixture, and the EnumTest tests call the
 * enumeration functions on plain strings, with no file involved.
 */
#include "configurator/SchemeModel.h"

#include "SchemeTestHelpers.h"
#include "Shared/Units/Express.h"
#include "Shared/Units/TextLocale.h"
#include "TestHelpers.h"
#include "configurator/HostFunctions.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

class SchemeModelTest : public ::testing::Test {
protected:
    // Loads `body` as the scheme file "Test.scm" of the temporary folder.
    void Load(const std::string& body, const std::string& name = "Test.scm") {
        WriteFile(Dir.File(name), SchemeXml(body));
        LoadScheme(Scheme, Dir.File(name));
    }
    // Needs a loaded root that is a container. The reference points into the tree, so it must not
    // be used after the next Load.
    const TSchemeNode& Child(int i) const { return *Scheme.Root->Children->at(i); }

    TTempDir Dir;
    // Lives for one test and is reused by each load in it, which lets the tests see what a load
    // resets and what it leaves.
    TScheme Scheme;
};

TEST_F(SchemeModelTest, EveryAttributeLandsInItsField) {
    Load(R"(<Object name="Root"><UInt8 name="S" groups="a;b;c"/>
        <UInt16 name="N" desc="D" addr="16" sep="S" def="7" size="3"
        order="-2" ctrl="combo" enum="A;B" field="1" bit="4" bitc="3" offs="5" group="2"
        groups="G0;G1" format="Hex=TRUE" onchange="1 + 2"/></Object>)");
    const TSchemeNode& n = Child(1);
    EXPECT_EQ(5, n.Line); // where libxml2 finds the start tag's end
    EXPECT_EQ(ntUInt16, n.NodeType);
    EXPECT_EQ("N", n.Name);
    EXPECT_EQ("D", n.Desc);
    EXPECT_EQ(16, n.Addr);
    EXPECT_EQ("S", n.Sep);
    // The default of an integer field is kept as the text of the attribute; a Float default
    // becomes a number while loading.
    EXPECT_EQ(Variant("7"), n.DefValue);
    EXPECT_EQ(3, n.Size);
    EXPECT_EQ(-2, n.Order);
    EXPECT_EQ(ckCombo, n.Ctrl);
    EXPECT_EQ("A;B", n.Enum);
    EXPECT_EQ(1, n.Field);
    EXPECT_EQ(4, n.Bit);
    EXPECT_EQ(3, n.BitCount);
    EXPECT_EQ(5, n.Offs);
    EXPECT_EQ(2, n.Group);
    EXPECT_EQ("G0;G1", n.Groups);
    EXPECT_EQ("Hex=TRUE", n.Format);
    EXPECT_TRUE(IsHexFormat(n));
    // A leaf has no child list at all, unlike an empty container, whose list is present with
    // nothing in it.
    EXPECT_FALSE(n.Children.has_value());
    EXPECT_EQ(Scheme.Root.get(), n.Parent);
    ASSERT_TRUE(n.OnChange);
    // The formula is compiled during the load and run only here: 1 + 2 gives 3.
    EXPECT_EQ(3, n.OnChange->Evaluate().AsInteger());
}

// A scheme file reads the same on every workstation: a Float default takes the point and the
// comma whatever the user's separator, and one that is no number with either refuses the file.
TEST_F(SchemeModelTest, AFloatDefaultTakesThePointAndTheCommaInEveryLocale) {
    // Both separators are tried as the user's own, and the results must not differ. An exponent
    // works with the comma as well: -2,5E1 is -25.
    for (char user : {',', '.'}) {
        FormatSettings().DecimalSeparator = user;
        Load(R"(<Object><Float def="2.5"/><Float def="-2,5E1"/><UInt8 def="7"/></Object>)");
        EXPECT_EQ(Variant(2.5), Child(0).DefValue);
        EXPECT_EQ(Variant(-25.0), Child(1).DefValue);
        EXPECT_EQ(Variant("7"), Child(2).DefValue);
        // None of these is a number with either separator: a trailing letter, a blank between the
        // thousands, and both separators in one value.
        for (const char* bad : {"1,5x", "1 000,5", "1.5,0"}) {
            WriteFile(Dir.File("Bad.scm"),
                      SchemeXml(std::string(R"(<Object><Float def=")") + bad + R"("/></Object>)"));
            // A scheme of its own keeps the refused load away from the fixture's tree.
            TScheme scheme;
            EXPECT_THROW_MSG(LoadScheme(scheme, Dir.File("Bad.scm")), Exception,
                             Dir.File("Bad.scm") + ":2: <без имени>/<без имени>: def: \"" + bad +
                                 "\" не является правильным числом");
        }
    }
    // The loop ends with the point, and the setting outlasts this test, so the comma is put back
    // for whatever runs next.
    FormatSettings().DecimalSeparator = ',';
}

TEST_F(SchemeModelTest, AbsentAttributesTakeTheirDefaults) {
    Load(R"(<Object><Int8/><UInt8 field="2" bit="1"/><List/></Object>)");
    const TSchemeNode& n = Child(0);
    EXPECT_EQ("", n.Name);
    EXPECT_EQ(-1, n.Addr);
    // The default separator is the single character with code 1, not an empty text.
    EXPECT_EQ(std::string(1, '\x01'), n.Sep);
    // An absent def gives the integer 0, whereas a written def on an integer field stays text.
    EXPECT_EQ(Variant(int32_t(0)), n.DefValue);
    EXPECT_EQ(-1, n.Field);
    EXPECT_EQ(0, n.Bit);
    EXPECT_EQ(0, n.BitCount);
    EXPECT_EQ(-1, n.Group);
    EXPECT_EQ(ckNone, n.Ctrl);
    EXPECT_EQ("", n.Enum);
    EXPECT_FALSE(n.OnChange);
    EXPECT_FALSE(IsHexFormat(n));
    // A bit field is one bit wide unless bitc says otherwise; the plain field above keeps 0, which
    // marks it as no bit field.
    EXPECT_EQ(1, Child(1).BitCount); // "field" without "bitc"
    EXPECT_TRUE(Child(2).Children.has_value());
    EXPECT_TRUE(Child(2).Children->empty());
    EXPECT_EQ(0, Child(2).Size);
}

TEST_F(SchemeModelTest, TagsAndCtrlMatchInAnyLetterCase) {
    struct Case {
        const char* Text;
        int NodeType;
        int Ctrl;
    };
    // Each text goes through both lookups, so a tag name must be unknown as a control and the
    // other way round. Unknown texts give 0 and do not throw.
    const Case cases[] = {
        {"uint16", ntUInt16, 0}, {"OBJECT", ntObject, 0}, {"Float", ntFloat, 0},
        {"???", 0, 0},           {"Spin", 0, 0},          {"", 0, 0},
        {"combo", 0, ckCombo},   {"RADIO", 0, ckRadio},   {"Edit", 0, ckEdit},
        {"cHeCk", 0, ckCheck},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.NodeType, NodeTypeByName(c.Text)) << c.Text;
        EXPECT_EQ(c.Ctrl, CtrlByName(c.Text)) << c.Text;
    }
}

TEST_F(SchemeModelTest, ComboAndRadioWithoutEnumShowTheErrorEntry) {
    Load(R"(<Object><UInt8 ctrl="Combo"/><UInt8 ctrl="radio" enum=""/><UInt8 ctrl="Edit"/>
        <UInt8 ctrl="Spin"/></Object>)");
    // Such a control would have nothing to offer, so the load puts in one entry, which counts as
    // value 0. Edit needs no list and gets none, and an unknown ctrl falls back to ckNone without
    // refusing the file, unlike an unknown tag.
    EXPECT_EQ("<Ошибка>", Child(0).Enum);
    EXPECT_EQ("<Ошибка>", Child(1).Enum);
    EXPECT_EQ(0, EnumValue(Child(1).Enum, 0));
    EXPECT_EQ("", Child(2).Enum);
    EXPECT_EQ(ckNone, Child(3).Ctrl);
}

TEST_F(SchemeModelTest, OnlyElementChildrenOfContainersBecomeNodes) {
    Load(
        R"(<Object name="R">text<!-- a comment --><UInt8 name="leaf"><UInt16 name="ignored"/></UInt8>
        <List name="L"><?pi data?><Int32 name="x"/></List></Object>)");
    // The text and the comment leave no nodes, so two children remain. The UInt16 inside the UInt8
    // is dropped because a leaf keeps no children, and the processing instruction in the list is
    // skipped in the same way.
    ASSERT_EQ(2u, Scheme.Root->Children->size());
    EXPECT_FALSE(Child(0).Children.has_value());
    ASSERT_EQ(1u, Child(1).Children->size());
    EXPECT_EQ("x", Child(1).Children->at(0)->Name);
    EXPECT_EQ(&Child(1), Child(1).Children->at(0)->Parent);
}

TEST_F(SchemeModelTest, SchemeTypeComesFromTheRootOrTheFileName) {
    Load(R"(<Object type="TAVR"/>)");
    EXPECT_EQ("TAVR", Scheme.Type);
    // Only the last extension is cut off, so the dot inside the name stays.
    Load(R"(<Object/>)", "My.Device.scm");
    EXPECT_EQ("My.Device", Scheme.Type);
}

TEST_F(SchemeModelTest, TextsOfWindows1251AndUtf8FilesArriveAsUtf8) {
    // "Связь" in Windows-1251.
    WriteFile(Dir.File("Ansi.scm"), "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n"
                                    "<Object name=\"\xD1\xE2\xFF\xE7\xFC\"/>\n");
    // Loaded without the fixture's Load, because this file brings its own XML declaration with its
    // encoding.
    LoadScheme(Scheme, Dir.File("Ansi.scm"));
    EXPECT_EQ("Связь", Scheme.Root->Name);
    Load(R"(<Object name="Связь"/>)");
    EXPECT_EQ("Связь", Scheme.Root->Name);
}

TEST_F(SchemeModelTest, EntitiesAreNeverSubstituted) {
    WriteFile(Dir.File("secret.txt"), "secret");
    // The document type must come before the root element, so it is part of the body. One entity
    // is internal, the other refers to the file written above.
    Load("<!DOCTYPE Object [<!ENTITY e \"expanded\"><!ENTITY f SYSTEM \"" + Dir.File("secret.txt") +
         "\">]>\n<Object name=\"&e;\" desc=\"&amp;\"><UInt8/>&f;</Object>");
    // The reference stays in the name as written, while the predefined amp is decoded in desc.
    EXPECT_EQ("&e;", Scheme.Root->Name);
    EXPECT_EQ("&", Scheme.Root->Desc);
    // Only the UInt8 counts: the reference to the external entity adds no node, nor does the
    // file's text appear.
    EXPECT_EQ(1u, Scheme.Root->Children->size());
}

// Each refusal names the file, the line and the node: "FILE:LINE: path: text".
TEST_F(SchemeModelTest, BrokenSchemesEndInTheirErrorTexts) {
    struct Case {
        const char* Name;
        std::string Body;
        std::string Message; // after "FILE:2: "
    };
    // The memory holds 65536 bytes. In "Слова" the two bit fields share one UInt16, so an element
    // takes 4 bytes and 16385 of them take 65540. The inner array of 1000 bytes fits, but 1000
    // times that does not, so the outer one is named. In "Г" an element starts every 2 bytes; the
    // last one starts at 32766*2 = 65532, and its UInt32 fills 65533..65536, one byte past the
    // end.
    const Case cases[] = {
        {"unknown tag", "<Object><Spin/></Object>", "<без имени>/<без имени>: NodeType = Spin"},
        {"field without bit", "<Object><UInt8 field=\"1\"/></Object>",
         "<без имени>/<без имени>: у битового поля (field) нет атрибута bit"},
        {"non-numeric addr", "<Object addr=\"abc\"/>",
         "<без имени>: атрибут addr: \"abc\" не является правильным числом"},
        {"non-numeric bitc",
         "<Object><UInt8 name=\"f\" field=\"1\" bit=\"0\" bitc=\"x\"/></Object>",
         "<без имени>/f: атрибут bitc: \"x\" не является правильным числом"},
        {"bad formula", "<Object><UInt8 onchange=\"1 +\"/></Object>",
         "<без имени>/<без имени>: onchange, позиция 3: Неверное первичное выражение"},
        {"unknown function", "<Object><UInt8 onchange=\"Nope(1)\"/></Object>",
         "<без имени>/<без имени>: onchange, позиция 4: Неверное имя функции Nope"},
        {"bare name", "<Object><UInt8 onchange=\"x + 1\"/></Object>",
         "<без имени>/<без имени>: onchange, позиция 2: Имя x не определено"},
        {"array beyond the memory",
         "<Object><Array name=\"Много\" size=\"2000000000\"><UInt8/></Array></Object>",
         "<без имени>/Много: Массив Много размером 2000000000 не умещается в памяти параметров "
         "(64 КБ)"},
        {"array of elements beyond the memory",
         "<Object><Array name=\"Слова\" size=\"16385\"><UInt16/><UInt16 field=\"1\" bit=\"0\"/>"
         "<UInt16 field=\"1\" bit=\"1\"/></Array></Object>",
         "<без имени>/Слова: Массив Слова размером 16385 не умещается в памяти параметров (64 КБ)"},
        {"nested arrays beyond the memory",
         "<Object><Array name=\"Внешний\" size=\"1000\"><Array name=\"Внутренний\" "
         "size=\"1000\"><UInt8/></Array></Array></Object>",
         "<без имени>/Внешний: Массив Внешний размером 1000 не умещается в памяти параметров "
         "(64 КБ)"},
        {"array whose last element's larger group reaches beyond the memory",
         "<Object><Array name=\"Г\" size=\"32767\"><UInt8 enum=\"А;Б\" groups=\"А;Б\"/>"
         "<UInt32 group=\"0\"/><UInt8 group=\"1\"/></Array></Object>",
         "<без имени>/Г: Массив Г размером 32767 не умещается в памяти параметров (64 КБ)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Gives every case a root to start from, so the check after the load does not depend on
        // the case before.
        Scheme.Root = std::make_unique<TSchemeNode>();
        WriteFile(Dir.File("Test.scm"), SchemeXml(c.Body));
        EXPECT_THROW_MSG(LoadScheme(Scheme, Dir.File("Test.scm")), ESchemeError,
                         Dir.File("Test.scm") + ":2: " + c.Message);
        // Mistakes in the scheme leave a root in place. Text that is not well-formed XML, a file
        // that cannot be opened and a library that fails to load leave it null.
        EXPECT_TRUE(Scheme.Root != nullptr);
    }
    WriteFile(Dir.File("Test.scm"), SchemeXml("<Object><UInt8></Object>"));
    // XML errors keep another form on load, with the file and line inside a sentence; --check
    // prints the same parser message as FILE:LINE: text.
    EXPECT_THROW_MSG(LoadScheme(Scheme, Dir.File("Test.scm")), Exception,
                     "Ошибка в файле схемы " + Dir.File("Test.scm") +
                         ", строка 2: Opening and ending tag mismatch: UInt8 line 2 and Object");
    EXPECT_EQ(nullptr, Scheme.Root);
}

// Arrays that fill the parameter memory exactly still load. Groups overlay and the next field
// follows the group laid out last, so an element of a selector, a UInt32 in group 0 and a
// UInt8 in group 1 takes 2 bytes, and the last element's UInt32 reaches 3 bytes further; a
// group that comes back starts from the groups' start again.
TEST_F(SchemeModelTest, ArraysUpToTheWholeMemoryLoad) {
    // The first array takes 16384*4 = 65536 bytes. In the second an element takes 1+4+2 = 7 bytes,
    // 57344 in all; laid end to end its fields would need 11 bytes each and 90112 together. In the
    // third the last element starts at 65530 and its UInt32 ends at 65534; one element more is
    // refused above. In the fourth the second field of group 0 lies over the first, so 21845
    // elements of 3 bytes take 65535.
    const std::string arrays[] = {
        "<Array size=\"16384\"><UInt32/></Array>",
        "<Array size=\"8192\"><UInt8 enum=\"А;Б\" groups=\"А;Б\"/><UInt32 group=\"0\"/>"
        "<UInt16 group=\"1\"/><UInt16 group=\"1\"/><UInt16/></Array>",
        "<Array size=\"32766\"><UInt8 enum=\"А;Б\" groups=\"А;Б\"/><UInt32 group=\"0\"/>"
        "<UInt8 group=\"1\"/></Array>",
        "<Array size=\"21845\"><UInt8 enum=\"А;Б\" groups=\"А;Б\"/><UInt16 group=\"0\"/>"
        "<UInt8 group=\"1\"/><UInt16 group=\"0\"/></Array>",
    };
    for (const std::string& array : arrays) {
        SCOPED_TRACE(array);
        Load("<Object>" + array + "</Object>");
        EXPECT_EQ(1u, Scheme.Root->Children->size());
    }
}

TEST_F(SchemeModelTest, MissingFileNamesTheFile) {
    // A root is set first so that the null seen afterwards is the work of the failed load.
    Scheme.Root = std::make_unique<TSchemeNode>();
    EXPECT_THROW_MSG(LoadScheme(Scheme, Dir.File("none.scm")), Exception,
                     "Не удается открыть файл \"" + Dir.File("none.scm") +
                         "\". No such file or directory");
    EXPECT_EQ(nullptr, Scheme.Root);
}

// One pass finds every mistake of the file, in the order of the file: the container's formula
// (compiled before its children are read) comes before its broken child.
TEST_F(SchemeModelTest, EveryMistakeIsFoundInOnePassInTheOrderOfTheFile) {
    WriteFile(Dir.File("Test.scm"), SchemeXml(R"(<Object onchange="("><Spin/>
        <UInt8 name="a" addr="x"/></Object>)"));
    // The exception carries only the first finding; CheckSchemeFile below returns the whole list
    // for the same file.
    EXPECT_THROW_MSG(LoadScheme(Scheme, Dir.File("Test.scm")), ESchemeError,
                     Dir.File("Test.scm") +
                         ":2: <без имени>: onchange, позиция 1: Неверное первичное выражение");
    const std::vector<TSchemeFinding> findings = CheckSchemeFile(Scheme, Dir.File("Test.scm"));
    EXPECT_EQ((std::vector<TSchemeFinding>{
                  {2, "<без имени>", "onchange, позиция 1: Неверное первичное выражение", true},
                  {2, "<без имени>/<без имени>", "NodeType = Spin", true},
                  {3, "<без имени>/a", "атрибут addr: \"x\" не является правильным числом", true}}),
              findings);
}

TEST_F(SchemeModelTest, HostFunctionsReachTheInstalledHandler) {
    std::vector<std::pair<int, std::vector<Variant>>> calls;
    // Answers "Off" to both functions. GetValue is an argument of SetEnabled, so it is called
    // first, and its answer makes the comparison true; that is why the second call receives true
    // and "Level".
    SetHostFunctionHandler([&](int tag, const std::vector<Variant>& args) {
        calls.push_back({tag, args});
        return Variant("Off");
    });
    Load(R"(<Object><UInt8 name="Mode"
        onchange='SetEnabled(GetValue("Mode") = "Off", "Level")'/><UInt8 name="Level"/></Object>)");
    const Variant result = Child(0).OnChange->Evaluate();
    // The handler refers to the local list of calls, so it is removed before the checks: a failed
    // ASSERT leaves the test at once and would keep it installed with a dead reference.
    SetHostFunctionHandler(nullptr);
    // The handler did return "Off" for SetEnabled, but that answer is dropped.
    EXPECT_TRUE(result.IsEmpty()); // SetEnabled gives nothing back
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ(GetValueTag, calls[0].first);
    EXPECT_EQ(std::vector<Variant>{Variant("Mode")}, calls[0].second);
    EXPECT_EQ(SetEnabledTag, calls[1].first);
    EXPECT_EQ((std::vector<Variant>{Variant(true), Variant("Level")}), calls[1].second);
    // Without a handler both answer empty; other argument counts do not compile.
    EXPECT_TRUE(Child(0).OnChange->Evaluate().IsEmpty());
    WriteFile(Dir.File("Bad.scm"), SchemeXml(R"(<Object onchange='GetValue("a", "b")'/>)"));
    // Position 18 is the closing parenthesis: the count of arguments is known only there.
    EXPECT_THROW_MSG(LoadScheme(Scheme, Dir.File("Bad.scm")), ESchemeError,
                     Dir.File("Bad.scm") + ":2: <без имени>: onchange, позиция 18: Неверное "
                                           "число параметров функции GetValue");
}

TEST(EnumTest, EntriesTakeTheRunningCounter) {
    struct Case {
        const char* Text;
        std::vector<TEnumEntry> Entries;
    };
    // The counter starts at 0, an explicit value sets it, and the next entry goes on from there:
    // after B=5 comes C with 6, after -3 comes -2. Blanks around a number are ignored, but those
    // in a name are kept. A semicolon at the end still opens one more entry, with value 2 in
    // "A;B;".
    const Case cases[] = {
        {"Off;On", {{"Off", 0}, {"On", 1}}},
        {"A;B=5;C", {{"A", 0}, {"B", 5}, {"C", 6}}},
        {"A;B;", {{"A", 0}, {"B", 1}, {"", 2}}},
        {"", {{"", 0}}},
        {" x = -3 ;y", {{" x ", -3}, {"y", -2}}},
        {"Низкая;Высокая=10", {{"Низкая", 0}, {"Высокая", 10}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.Entries, ParseEnum(c.Text)) << c.Text;
}

TEST(EnumTest, PositionsAndValues) {
    // A position and a value are different things: in "Low;High=10" High stands at position 1 and
    // has value 10. EnumIndex turns a value into a position and gives -1 when there is none;
    // EnumValue and EnumName take a position, and out of range the first throws while the second
    // gives nullopt.
    EXPECT_EQ(1, EnumIndex("Low;High=10", 10));
    EXPECT_EQ(-1, EnumIndex("Off;On", 2));
    EXPECT_EQ(10, EnumValue("Low;High=10", 1));
    EXPECT_EQ(std::optional<std::string>("High"), EnumName("Low;High=10", 1));
    EXPECT_EQ(std::nullopt, EnumName("Low;High=10", 2));
    EXPECT_THROW_MSG(EnumValue("Off;On", 2), Exception, "Нет значения с индексом 2");
    EXPECT_THROW_MSG(EnumValue("Off;On", -1), Exception, "Нет значения с индексом -1");
    EXPECT_THROW_MSG(ParseEnum("A=x"), EConvertError, "\"x\" не является правильным целым числом");
}

class PluginBindingTest : public SchemeModelTest {
protected:
    // Has to run before the first Load, which looks for the library in this folder.
    void SetUp() override { Scheme.LibraryDir = SCHEME_TEST_PLUGIN_DIR; }
};

TEST_F(PluginBindingTest, ExportsAreBoundByNameAndAMissingOneStaysAbsent) {
    // Named as a scheme written for Windows names it: the ".so" is found instead.
    Load(R"(<Object lib="SchemeTestPlugin.DLL"/>)");
    const TPluginBinding& b = Scheme.Binding;
    ASSERT_TRUE(b.Loaded());
    // Checked with ASSERT because the pointers are called below, and a null one would end the
    // whole test program.
    ASSERT_TRUE(b.GetDevices && b.GetOPCodes && b.Invoke2);
    // The plug-in lacks this export. That alone does not fail the load; a caller has to test the
    // pointer before using it.
    EXPECT_EQ(nullptr, b.Invoke);
    EXPECT_STREQ("Name=Test device", b.GetDevices("Test"));
    EXPECT_STREQ("Test", b.GetOPCodes("Test"));
    EXPECT_EQ(7, b.Invoke2(7, 0, "", nullptr, nullptr, NoStatusWindow));
    // The library stays loaded; a later scheme reuses the module.
    void* first = b.LibHandle;
    // The handle was copied first because b refers to Scheme.Binding itself, which this load fills
    // again.
    Load(R"(<Object lib="SchemeTestPlugin.so"/>)");
    EXPECT_EQ(first, Scheme.Binding.LibHandle);
    // A scheme without "lib" leaves nothing bound.
    Load(R"(<Object/>)");
    EXPECT_FALSE(Scheme.Binding.Loaded());
    EXPECT_EQ(nullptr, Scheme.Binding.GetOPCodes);
}

TEST_F(PluginBindingTest, MissingLibrariesAndNamesWithFoldersFail) {
    const std::string dir = SCHEME_TEST_PLUGIN_DIR;
    WriteFile(Dir.File("Test.scm"), SchemeXml(R"(<Object lib="Missing.dll"/>)"));
    // The message names the file really looked for, with .so in place of the .dll of the scheme.
    EXPECT_THROW_MSG(LoadScheme(Scheme, Dir.File("Test.scm")), Exception,
                     "Ошибка при загрузке библиотеки " + dir + "/Missing.so");
    EXPECT_EQ(nullptr, Scheme.Root);
    // Folders are refused with either kind of slash, relative or absolute, and the absolute path
    // is refused although that plug-in exists. The error text differs from the one for a missing
    // file, so the name is judged before it is looked up.
    const std::string refused[] = {"../plugins/SchemeTestPlugin.so", "sub/SchemeTestPlugin.so",
                                   "..\\SchemeTestPlugin.so", dir + "/SchemeTestPlugin.so", ""};
    for (const std::string& lib : refused) {
        SCOPED_TRACE(lib);
        WriteFile(Dir.File("Test.scm"), SchemeXml("<Object lib=\"" + lib + "\"/>"));
        EXPECT_THROW_MSG(LoadScheme(Scheme, Dir.File("Test.scm")), Exception,
                         "Недопустимое имя библиотеки \"" + lib +
                             "\" в схеме: допускается только имя файла, без папок и \"..\"");
        EXPECT_EQ(nullptr, Scheme.Root);
        EXPECT_FALSE(Scheme.Binding.Loaded());
    }
}

// An installed suite: nothing beside the program, the plug-in in the installed plug-in folder.
// The program's folder is looked in first, and a file found there is the one loaded.
TEST_F(PluginBindingTest, LooksInTheProgramsFolderThenInTheInstalledPluginFolder) {
    const std::string bin = Dir.File("bin");
    // The installed folder is derived from the program's folder, so both lie where this test can
    // create them.
    const std::string plugins = InstalledPluginFolder(bin);
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(plugins);
    // Copied under a new name, so the load below can succeed only through the installed folder.
    // The macro must be a string literal, since it is joined to the next one.
    std::filesystem::copy_file(SCHEME_TEST_PLUGIN_DIR "/SchemeTestPlugin.so",
                               plugins + "/Installed.so");
    Scheme.LibraryDir = bin;
    Load(R"(<Object lib="Installed.dll"/>)");
    ASSERT_TRUE(Scheme.Binding.Loaded());
    EXPECT_STREQ("Name=Test device", Scheme.Binding.GetDevices("Test"));

    // The broken file in the program's folder hides the good one in the installed folder: the load
    // fails on it and does not go on to the second folder.
    WriteFile(bin + "/Installed.so", "not a library");
    WriteFile(Dir.File("Test.scm"), SchemeXml(R"(<Object lib="Installed.so"/>)"));
    EXPECT_THROW_MSG(LoadScheme(Scheme, Dir.File("Test.scm")), Exception,
                     "Ошибка при загрузке библиотеки " + bin + "/Installed.so");
}

TEST_F(PluginBindingTest, CommandLineLoadsIgnoreTheLibrary) {
    // The library named below does not exist and would make a normal load throw. With loading
    // switched off the name has no effect, and the tree is built with nothing bound.
    Scheme.LoadLibraries = false;
    Load(R"(<Object lib="Missing.dll"/>)");
    EXPECT_FALSE(Scheme.Binding.Loaded());
    EXPECT_TRUE(Scheme.Root);
}

} // namespace

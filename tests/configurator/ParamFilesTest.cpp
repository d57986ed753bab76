/*
 * Drives a parameter document through creating, opening, saving and reloading, with a recording
 * view standing in for the window. Fixture tests write a scheme and often an Intel HEX file into a
 * temporary directory, run a document command, then check the resulting tree, the bytes on disk
 * and the order of the view calls. Values travel from scheme defaults or file bytes into the data
 * tree and back out through a save. The view's preset answers decide whether a dialog is accepted
 * or cancelled.
 */
#include "configurator/ParamFiles.h"

#include "SchemeTestHelpers.h"
#include "Shared/Units/Memory.h"
#include "Shared/Units/SysUtils.h"
#include "Shared/Units/TextLocale.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Records what the document asks of the window and answers the dialogs from its fields.
class TRecordingView : public IParamDocumentView {
public:
    void BeginTreeUpdate() override { Calls.push_back("BeginTreeUpdate"); }
    void EndTreeUpdate() override { Calls.push_back("EndTreeUpdate"); }
    void ClearView() override { Calls.push_back("ClearView"); }
    void ShowTree() override { Calls.push_back("ShowTree"); }
    void BuildOperations() override { Calls.push_back("BuildOperations"); }
    void StoreEditors() override { Calls.push_back("StoreEditors"); }
    void UpdateTitle() override { Calls.push_back("UpdateTitle"); }
    // An unset ChosenScheme plays the user cancelling the dialog, which the document turns into
    // EAbort.
    std::optional<std::string> ChooseScheme() override {
        Calls.push_back("ChooseScheme");
        return ChosenScheme;
    }
    // The proposed name goes into the recorded call, so a test can check what the dialog would
    // have offered.
    std::optional<std::string> AskParamFileName(const std::string& proposed) override {
        Calls.push_back("AskParamFileName " + proposed);
        return ChosenFile;
    }

    // Grows over the whole test. Tests clear it before the command whose exact sequence they
    // compare.
    std::vector<std::string> Calls;
    std::optional<std::string> ChosenScheme;
    std::optional<std::string> ChosenFile;
};

// Fields are packed without alignment: u8 takes byte 0, so u16 starts at 1. The values of sel are
// not positions: 2 is the first entry and selects group 0, 5 is the second and selects group 1.
// The default of f has a decimal comma, so it depends on the separator set in SetUp.
const char* const RichScheme = R"(<Object name="Dev">
    <UInt8 name="u8" def="1"/><UInt16 name="u16" def="513"/><UInt32 name="u32" def="3"/>
    <Int8 name="i8" def="-4"/><Int16 name="i16" def="-5"/><Int32 name="i32" def="-6"/>
    <Float name="f" def="7,25"/>
    <UInt8 name="b1" field="1" bit="0" bitc="3" def="5"/><UInt8 name="b2" field="1" bit="3"/>
    <UInt16 name="w1" field="2" bit="8" bitc="4" def="9"/>
    <UInt8 name="sel" enum="A=2;B=5" groups="GA;GB" def="2"/>
    <UInt16 name="ga" group="0" def="10"/><UInt8 name="gb" group="1" def="11"/>
    <Array name="arr" size="2" addr="32"><UInt8 name="e" def="12"/></Array>
</Object>)";

class ParamFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        FormatSettings().DecimalSeparator = ',';
        Document.SchemeDir = Dir.Path;
        Document.Scheme.LoadLibraries = false;
    }
    // Returns the full path. The name matters: the document derives the default parameter file
    // name from it, and opening finds a scheme by it.
    std::string Scheme(const std::string& name, const std::string& body) {
        WriteFile(Dir.File(name), SchemeXml(body));
        return Dir.File(name);
    }
    // Looks only at the direct children of the root and throws when none matches, so a misspelt
    // name fails the test instead of giving a null reference. Opening a file builds a new tree, so
    // a reference taken before that must be looked up again.
    TDataNode& Field(const std::string& name) {
        for (const auto& child : *Document.DataRoot->Children)
            if (child->Scheme && child->Scheme->Name == name)
                return *child;
        throw std::runtime_error("no field " + name);
    }
    std::vector<std::string> FilesInDir() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(Dir.Path))
            names.push_back(entry.path().filename().string());
        // Directory iteration has no specified order, so the names are sorted to compare with a
        // fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }

    TTempDir Dir;
    // Declared before Document, which keeps a pointer to it; members are destroyed in reverse
    // order, so the view outlives the document.
    TRecordingView View;
    TParamDocument Document{&View};
};

TEST(FileNameRuleTest, DefaultNamesAndSchemesByName) {
    EXPECT_EQ("TAVR.Default.hex", DefaultParamFileName("/opt/suite/TAVR.scm"));
    EXPECT_EQ("My.Dev.Default.hex", DefaultParamFileName("My.Dev.scm"));
    TTempDir dir;
    WriteFile(dir.File("TAVR.scm"), "");
    // The parameter file's own directory plays no part: the scheme is sought in the directory
    // given as the first argument.
    EXPECT_EQ(dir.File("TAVR.scm"), SchemeFileForParamFile(dir.Path, "/elsewhere/TAVR.Site1.hex"));
    EXPECT_EQ(dir.File("TAVR.scm"), SchemeFileForParamFile(dir.Path, "TAVR.hex"));
    EXPECT_THROW_MSG(SchemeFileForParamFile(dir.Path, "/x/data.hex"), Exception,
                     "Схема data.scm не найдена в папке " + dir.Path);
    // A name without "." asks for a scheme called only ".scm".
    EXPECT_THROW_MSG(SchemeFileForParamFile(dir.Path, "TAVR"), Exception,
                     "Схема не задана в имени файла");
    // The same name now resolves, so the "no scheme in the name" error depends on the file ".scm"
    // being absent.
    WriteFile(dir.File(".scm"), "");
    EXPECT_EQ(dir.File(".scm"), SchemeFileForParamFile(dir.Path, "TAVR"));
}

TEST_F(ParamFilesTest, NewFromSchemeBuildsADefaultTree) {
    const std::string scheme = Scheme("TAVR.scm", RichScheme);
    Document.NewFromScheme(scheme);
    EXPECT_EQ((std::vector<std::string>{"BeginTreeUpdate", "ClearView", "ShowTree",
                                        "BuildOperations", "UpdateTitle", "EndTreeUpdate"}),
              View.Calls);
    EXPECT_EQ("TAVR.Default.hex", Document.ParamFile);
    EXPECT_TRUE(Document.Untitled);
    EXPECT_EQ(scheme, Document.SchemeFile);
    EXPECT_EQ("TAVR", Document.Scheme.Type);
    // A default stays the text written in the scheme; only values read from an image become
    // numbers. Later tests use this difference to tell a default from a stored value.
    EXPECT_EQ(Variant("513"), Field("u16").Value);
    EXPECT_EQ(1, Field("u16").Addr);
}

TEST_F(ParamFilesTest, SaveWritesTheActiveFieldsInSixteenByteLines) {
    Document.NewFromScheme(
        Scheme("S.scm", R"(<Object><UInt8 def="1"/><UInt16 def="513"/><UInt8 addr="15" def="255"/>
            <UInt8 def="2"/></Object>)"));
    Document.SaveParamFile(Dir.File("S.hex"));
    // The first record sets the upper address half to 0x8000. 513 is 0x0201 and is stored low byte
    // first, as 01 02. The unused bytes 3 to 14 are left out. Bytes 15 and 16 are adjacent yet go
    // into separate records, because a record does not cross a multiple of 16.
    EXPECT_EQ(":0200000480007A\r\n"
              ":03000000010102F9\r\n"
              ":01000F00FFF1\r\n"
              ":0100100002ED\r\n"
              ":00000001FF\r\n",
              ReadFile(Dir.File("S.hex")));
    // SaveParamFile has the view store its editors but leaves the title alone; SaveAs is what adds
    // UpdateTitle.
    EXPECT_EQ("StoreEditors", View.Calls.back());
}

// The first save converts the scheme's text defaults, the second the typed values read back, so
// both forms must encode to the same bytes.
TEST_F(ParamFilesTest, DefaultTreeSavedOpenedAndSavedAgainIsByteIdentical) {
    Document.NewFromScheme(Scheme("TAVR.scm", RichScheme));
    Document.SaveParamFile(Dir.File("TAVR.first.hex"));
    Document.OpenParamFile(Dir.File("TAVR.first.hex"));
    Document.SaveParamFile(Dir.File("TAVR.second.hex"));
    EXPECT_EQ(ReadFile(Dir.File("TAVR.first.hex")), ReadFile(Dir.File("TAVR.second.hex")));
}

TEST_F(ParamFilesTest, EveryValueSurvivesSaveAndOpen) {
    Document.NewFromScheme(Scheme("TAVR.scm", RichScheme));
    Field("u8").Value = Variant(int32_t(200));
    Field("u16").Value = Variant(int32_t(65000));
    // 4000000000 does not fit in int32_t, hence the 64-bit variant for an unsigned 32-bit field.
    Field("u32").Value = Variant(int64_t(4000000000));
    Field("i8").Value = Variant(int32_t(-100));
    Field("i16").Value = Variant(int32_t(-30000));
    Field("i32").Value = Variant(int32_t(-2000000000));
    // -0.75 is exact in binary, so narrowing to a 32-bit float loses nothing and the value can be
    // compared for equality.
    Field("f").Value = Variant(-0.75);
    Field("b1").Value = Variant(int32_t(6));
    Field("b2").Value = Variant(true);
    Field("w1").Value = Variant(int32_t(15));
    // This makes gb the active field and ga inactive, so ga is not saved and later reopens with
    // its default text "10".
    Field("sel").Value = Variant(int32_t(5)); // B: the second group
    Field("gb").Value = Variant(int32_t(99));
    TDataNode& array = Field("arr");
    // Only element 1 is changed; element 0 keeps 12, which shows that the elements are stored at
    // separate addresses.
    array.Children->at(1)->Children->at(0)->Value = Variant(int32_t(77));
    Document.SaveParamFile(Dir.File("TAVR.Site1.hex"));

    View.Calls.clear();
    Document.OpenParamFile(Dir.File("TAVR.Site1.hex"));
    EXPECT_EQ((std::vector<std::string>{"BeginTreeUpdate", "ClearView", "ShowTree",
                                        "BuildOperations", "UpdateTitle", "EndTreeUpdate"}),
              View.Calls);
    EXPECT_EQ(Dir.File("TAVR.scm"), Document.SchemeFile);
    EXPECT_EQ(Dir.File("TAVR.Site1.hex"), Document.ParamFile);
    EXPECT_FALSE(Document.Untitled);
    // Whole fields come back in a variant of their own width and sign, while bit fields come back
    // as int32_t whatever their unit's type, so b2, set to true, returns as 1.
    const std::pair<const char*, Variant> expected[] = {
        {"u8", Variant(uint8_t(200))},
        {"u16", Variant(uint16_t(65000))},
        {"u32", Variant(uint32_t(4000000000))},
        {"i8", Variant(int8_t(-100))},
        {"i16", Variant(int16_t(-30000))},
        {"i32", Variant(int32_t(-2000000000))},
        {"f", Variant(-0.75f)},
        {"b1", Variant(int32_t(6))},
        {"b2", Variant(int32_t(1))},
        {"w1", Variant(int32_t(15))},
        {"sel", Variant(uint8_t(5))},
        {"ga", Variant("10")}, // group 0 not in the file
        {"gb", Variant(uint8_t(99))},
    };
    for (const auto& [name, value] : expected)
        EXPECT_EQ(value, Field(name).Value) << name;
    const TDataNode& opened = Field("arr");
    EXPECT_EQ(Variant(uint8_t(12)), opened.Children->at(0)->Children->at(0)->Value);
    EXPECT_EQ(Variant(uint8_t(77)), opened.Children->at(1)->Children->at(0)->Value);
}

TEST_F(ParamFilesTest, AFileLackingFieldsOpensThemAtTheirDefaults) {
    Scheme("Dev.scm", R"(<Object><UInt8 name="a" def="1"/><UInt8 name="b" def="2"/>
        <UInt16 name="c" addr="20" def="3"/></Object>)");
    // Holds just byte 0, with the value 9. Field a therefore becomes a number, while b and c keep
    // their default text.
    WriteFile(Dir.File("Dev.hex"), ":0100000009F6\r\n:00000001FF\r\n");
    Document.OpenParamFile(Dir.File("Dev.hex"));
    EXPECT_EQ(Variant(uint8_t(9)), Field("a").Value);
    EXPECT_EQ(Variant("2"), Field("b").Value);
    EXPECT_EQ(Variant("3"), Field("c").Value);
    Document.SaveParamFile(Dir.File("Dev.hex"));
    // Saving fills in what the file lacked: b follows a at address 1, and c appears at 20 (0x14)
    // as 03 00.
    EXPECT_EQ(":0200000480007A\r\n:020000000902F3\r\n:020014000300E7\r\n:00000001FF\r\n",
              ReadFile(Dir.File("Dev.hex")));
}

TEST_F(ParamFilesTest, OpeningAFileWithoutSchemeInItsNameAsksForOne) {
    const std::string scheme = Scheme("Dev.scm", R"(<Object><UInt8 name="a"/></Object>)");
    // The name leads to data.scm, which does not exist here, so the view is asked. The file also
    // has no end record, and it still opens.
    WriteFile(Dir.File("data.hex"), ":0100000009F6\r\n");
    // Cancelled: the command ends silently with an empty tree.
    EXPECT_THROW(Document.OpenParamFile(Dir.File("data.hex")), EAbort);
    EXPECT_EQ(nullptr, Document.DataRoot);
    EXPECT_EQ("", Document.SchemeFile);
    // The tree update is closed even when the command is aborted; otherwise the view would stay in
    // its updating state.
    EXPECT_EQ("EndTreeUpdate", View.Calls.back());
    View.ChosenScheme = scheme;
    View.Calls.clear();
    Document.OpenParamFile(Dir.File("data.hex"));
    // The question comes third, inside the tree update already begun, so a cancelled dialog cannot
    // bring the old tree back.
    EXPECT_EQ("ChooseScheme", View.Calls[2]);
    EXPECT_EQ(scheme, Document.SchemeFile);
    EXPECT_EQ(Variant(uint8_t(9)), Field("a").Value);
}

TEST_F(ParamFilesTest, AGivenSchemeOverridesTheFileNameRule) {
    Scheme("Dev.scm", R"(<Object><UInt8 name="a"/></Object>)");
    const std::string other = Scheme("Other.scm", R"(<Object><UInt16 name="w"/></Object>)");
    WriteFile(Dir.File("Dev.hex"), ":020000000901F4\r\n");
    Document.OpenParamFile(Dir.File("Dev.hex"), other);
    EXPECT_EQ(other, Document.SchemeFile);
    // Bytes 09 01 read low byte first give 0x0109. The one-byte field of Dev.scm would have taken
    // only the 9.
    EXPECT_EQ(Variant(uint16_t(0x109)), Field("w").Value);
}

TEST_F(ParamFilesTest, AHexErrorLeavesFileAndSchemeAsTheyWere) {
    Document.NewFromScheme(Scheme("Dev.scm", R"(<Object><UInt8 name="a"/></Object>)"));
    WriteFile(Dir.File("Dev.bad.hex"), "\r\n:0100000009F7\r\n");
    EXPECT_THROW_MSG(Document.OpenParamFile(Dir.File("Dev.bad.hex")), Exception,
                     "Неверная контрольная сумма в строке 2");
    // The old tree is already gone when the error is raised, while the file name, scheme path and
    // loaded scheme remain. Code that runs after a failed open must expect a null DataRoot.
    EXPECT_EQ(nullptr, Document.DataRoot);
    EXPECT_EQ("Dev.Default.hex", Document.ParamFile);
    EXPECT_EQ(Dir.File("Dev.scm"), Document.SchemeFile);
    EXPECT_TRUE(Document.SchemeRoot());
}

TEST_F(ParamFilesTest, ASchemeThatFailsToLoadLeavesNoTreeAndKeepsItsPath) {
    const std::string broken = Scheme("Broken.scm", R"(<Object><Spin/></Object>)");
    // The message gives file, line and node path; both nodes are unnamed, so the placeholder
    // appears twice.
    EXPECT_THROW_MSG(Document.NewFromScheme(broken), Exception,
                     broken + ":2: <без имени>/<без имени>: NodeType = Spin");
    EXPECT_EQ(nullptr, Document.DataRoot);
    // The path is recorded before loading succeeds, unlike a cancelled choice, which leaves it
    // empty.
    EXPECT_EQ(broken, Document.SchemeFile);
    EXPECT_EQ((std::vector<std::string>{"BeginTreeUpdate", "ClearView", "EndTreeUpdate"}),
              View.Calls);
}

TEST_F(ParamFilesTest, AFailedSaveLeavesThePreviousFileWhole) {
    Document.NewFromScheme(Scheme("Dev.scm", R"(<Object><UInt8 name="a" def="1"/></Object>)"));
    Document.SaveParamFile(Dir.File("Dev.hex"));
    const std::string before = ReadFile(Dir.File("Dev.hex"));
    // Text that is no number fails during conversion, before the existing file is touched.
    Field("a").Value = Variant("not a number");
    EXPECT_THROW_MSG(Document.SaveParamFile(Dir.File("Dev.hex")), EConvertError,
                     "<без имени>/a: \"not a number\" не является правильным числом");
    EXPECT_EQ(before, ReadFile(Dir.File("Dev.hex")));
    EXPECT_EQ((std::vector<std::string>{"Dev.hex", "Dev.scm"}), FilesInDir());
    // A write that fails once the new file is open.
    Field("a").Value = Variant(int32_t(2));
    {
        // The full output is 45 bytes (17 + 15 + 13), so a limit of 20 makes the write itself
        // fail. The enclosing block ends the limit's lifetime before the later saves.
        TFileSizeLimit limit(20);
        EXPECT_THROW_MSG(Document.SaveParamFile(Dir.File("Dev.hex")), Exception,
                         "Не удается создать файл \"" + Dir.File("Dev.hex") + "\". File too large");
    }
    EXPECT_EQ(before, ReadFile(Dir.File("Dev.hex")));
    EXPECT_EQ((std::vector<std::string>{"Dev.hex", "Dev.scm"}), FilesInDir());
    // A target that cannot be replaced leaves no temporary file behind.
    std::filesystem::create_directory(Dir.File("Dev.dir.hex"));
    // The error names the requested target, not the temporary file that was to replace it.
    EXPECT_THROW_MSG(Document.SaveParamFile(Dir.File("Dev.dir.hex")), Exception,
                     "Не удается создать файл \"" + Dir.File("Dev.dir.hex") + "\". Is a directory");
    EXPECT_THROW_MSG(Document.SaveParamFile(Dir.File("none/Dev.hex")), Exception,
                     "Не удается создать файл \"" + Dir.File("none/Dev.hex") +
                         "\". No such file or directory");
    EXPECT_EQ((std::vector<std::string>{"Dev.dir.hex", "Dev.hex", "Dev.scm"}), FilesInDir());
}

TEST_F(ParamFilesTest, SavingThroughALinkReplacesTheFileItNames) {
    Document.NewFromScheme(Scheme("Dev.scm", R"(<Object><UInt8 name="a" def="1"/></Object>)"));
    std::filesystem::create_directory(Dir.File("store"));
    WriteFile(Dir.File("store/Dev.Site1.hex"), "old");
    // The link's target is relative, so it resolves against the link's own directory. Replacing
    // the link itself would leave "old" in store and turn the link into a plain file.
    std::filesystem::create_symlink("store/Dev.Site1.hex", Dir.File("Dev.Site1.hex"));
    Document.SaveParamFile(Dir.File("Dev.Site1.hex"));
    EXPECT_TRUE(std::filesystem::is_symlink(Dir.File("Dev.Site1.hex")));
    EXPECT_EQ(":0200000480007A\r\n:0100000001FE\r\n:00000001FF\r\n",
              ReadFile(Dir.File("store/Dev.Site1.hex")));
    EXPECT_EQ((std::vector<std::string>{"Dev.Site1.hex", "Dev.scm", "store"}), FilesInDir());
}

TEST_F(ParamFilesTest, SaveAsAsksForANameWhenUntitledOrAsked) {
    Document.NewFromScheme(Scheme("Dev.scm", R"(<Object><UInt8 name="a" def="1"/></Object>)"));
    View.Calls.clear();
    EXPECT_FALSE(Document.SaveAs(false)); // cancelled
    // Cancelling ends the command before StoreEditors, so nothing is written and the document
    // stays untitled.
    EXPECT_EQ((std::vector<std::string>{"AskParamFileName Dev.Default.hex"}), View.Calls);
    EXPECT_TRUE(Document.Untitled);
    View.ChosenFile = Dir.File("Dev.Site1.hex");
    EXPECT_TRUE(Document.SaveAs(false));
    EXPECT_FALSE(Document.Untitled);
    EXPECT_EQ(Dir.File("Dev.Site1.hex"), Document.ParamFile);
    EXPECT_EQ(":0200000480007A\r\n:0100000001FE\r\n:00000001FF\r\n",
              ReadFile(Dir.File("Dev.Site1.hex")));
    View.Calls.clear();
    EXPECT_TRUE(Document.SaveAs(false)); // titled: saved without asking
    EXPECT_EQ((std::vector<std::string>{"StoreEditors", "UpdateTitle"}), View.Calls);
}

TEST_F(ParamFilesTest, NewFileAsksForASchemeOnlyWhenNoneIsKnown) {
    EXPECT_THROW(Document.NewFile(), EAbort);
    // The question comes before BeginTreeUpdate, so a cancelled NewFile leaves the view untouched.
    EXPECT_EQ((std::vector<std::string>{"ChooseScheme"}), View.Calls);
    View.ChosenScheme = Scheme("Dev.scm", R"(<Object><UInt8 name="a"/></Object>)");
    Document.NewFile();
    EXPECT_EQ("Dev.Default.hex", Document.ParamFile);
    View.Calls.clear();
    Document.NewFile();
    // The view would still answer with a scheme, but the one already known is reused without
    // asking.
    EXPECT_EQ("BeginTreeUpdate", View.Calls.front());
}

TEST_F(ParamFilesTest, ADeviceImageRebuildsTheTree) {
    Document.NewFromScheme(Scheme("Dev.scm", R"(<Object><UInt8 name="a" def="1"/>
        <UInt8 name="b" def="2"/></Object>)"));
    TMemory image;
    // The image covers address 0 only, so b at address 1 falls back to its scheme default.
    image.AddBlock(0, 1)->Data[0] = 42;
    View.Calls.clear();
    EXPECT_FALSE(Document.Modified);
    Document.LoadDataFromImage(image);
    // The scheme stays the same, so the operations are not rebuilt, and this command does not
    // bracket its work with a tree update.
    EXPECT_EQ((std::vector<std::string>{"ClearView", "ShowTree", "UpdateTitle"}), View.Calls);
    EXPECT_TRUE(Document.Modified); // the device's values are not in the file
    EXPECT_EQ(Variant(uint8_t(42)), Field("a").Value);
    EXPECT_EQ(Variant("2"), Field("b").Value);
}

} // namespace

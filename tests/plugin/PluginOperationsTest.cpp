/*
 * Checks how device lines become captions, how operation lines are parsed, how blocks returned by
 * a plug-in are merged into a memory image, and how a whole operation runs against a document. The
 * merge tests call MergeReturnedBlocks directly on a small two-block image, while the run tests go
 * through RunPluginOperation with scripted functions bound in place of a plug-in. Those functions
 * share the global Plugin, which SetUp resets, the test prepares, and the assertions inspect after
 * the call. Questions and warnings land in one recorded list, so their order is compared too.
 */
#include "configurator/PluginOperations.h"
#include "Shared/Units/Memory.h"
#include "Shared/Units/SysUtils.h"
#include "TestHelpers.h"
#include "configurator/DataTree.h"
#include "configurator/ParamFiles.h"

#include <cstring>
#include <filesystem>
#include <fstream>

// The name goes first with the address in parentheses; without a name the address stands alone. A
// missing half of the address is dropped together with its separator, so a TCP line with only port
// 502 gives "Щит (502)". The connection type is matched regardless of case.
TEST(DeviceCaption, ComposesNameAndAddress) {
    struct Case {
        const char* line;
        const char* caption;
    } cases[] = {
        {"Name=Pump;ioType=iotSerial;SerialComNumber=3;SerialBaudRate=9600", "Pump (COM3, 9600)"},
        {"ioType=iotTCP;TCPIP=10.0.0.5;TCPPort=502", "10.0.0.5:502"},
        {"ioType=IOTTCP;TCPPort=502;Name=Щит", "Щит (502)"},
        {"ioType=iotSerial;SerialBaudRate=9600", "9600"},
        {"ioType=iotSerial;SerialComNumber=2", "COM2"},
        {"Name=Pump;TCPIP=10.0.0.5", "Pump"}, // no connection type: no address
        {"Address=1", "<без имени>"},
        {"", "<без имени>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.caption, DeviceCaption(c.line)) << c.line;
}

TEST(DeviceCaption, EmptyLinesGetNoEntryButKeepTheirNumber) {
    // The empty middle line still counts, so B carries 2, counted from 0, and the final line break
    // adds no entry.
    EXPECT_EQ((std::vector<TDeviceChoice>{{"A", 0}, {"B", 2}}),
              DeviceChoices("Name=A\n\nName=B\n"));
    EXPECT_TRUE(DeviceChoices(nullptr).empty());
}

TEST(OperationLine, CaptionHintShortcutAndHidden) {
    // Code 0 is special: its caption becomes the hint and Caption stays empty. The space after the
    // semicolon does not hinder finding the key.
    TOperationLine zero = ParseOperationLine("OPCode=0; Caption=Настройки подключения");
    EXPECT_EQ(0, zero.Code);
    EXPECT_EQ("", zero.Caption);
    EXPECT_EQ("Настройки подключения", zero.Hint);
    EXPECT_FALSE(zero.Hidden);

    // Without a Hint of its own, an operation takes its caption as the hint.
    TOperationLine read =
        ParseOperationLine("OPCode=1; Caption=Считать параметры;Shortcut=F5;Hidden=TRUE");
    EXPECT_EQ(1, read.Code);
    EXPECT_EQ("Считать параметры", read.Caption);
    EXPECT_EQ("Считать параметры", read.Hint);
    EXPECT_EQ("F5", read.Shortcut);
    EXPECT_TRUE(read.Hidden);

    EXPECT_EQ("Подсказка", ParseOperationLine("OPCode=2;Caption=A;Hint=Подсказка").Hint);
    // A missing OPCode is converted as an empty string and throws, so it cannot pass for code 0.
    EXPECT_THROW_MSG(ParseOperationLine("Caption=A"), EConvertError,
                     "\"\" не является правильным целым числом");
    EXPECT_THROW_MSG(ParseOperationLine("OPCode=x1"), EConvertError,
                     "\"x1\" не является правильным целым числом");
}

namespace {

// Answers the length question as told and records every message.
class TRecordingMergeView : public IMergeView {
public:
    // The prefixes tell a question from an error within the one list, so kind, text and order are
    // compared together.
    bool AskPartialLoad(const std::string& question) override {
        Messages.push_back("? " + question);
        return Answer;
    }
    void ShowMergeError(const std::string& text) override { Messages.push_back("! " + text); }

    bool Answer = true;
    std::vector<std::string> Messages;
};

TMemoryBlock* Block(uint16_t address, std::vector<uint8_t> bytes) {
    auto* block = new TMemoryBlock(address, static_cast<int>(bytes.size()));
    // An empty vector may return a null data(), which memcpy must not be given even for zero
    // bytes.
    if (!bytes.empty())
        std::memcpy(block->Data, bytes.data(), bytes.size());
    return block;
}

// With false as its last argument, Transfer copies from the image into the buffer.
std::vector<uint8_t> Bytes(TMemory& image, int address, int count) {
    std::vector<uint8_t> bytes(count);
    image.Transfer(address, count, bytes.data(), false);
    return bytes;
}

class MergeTest : public ::testing::Test {
protected:
    // The gap between addresses 3 and 10 keeps two separate blocks. The tests rely on fresh blocks
    // reading as zeros.
    void SetUp() override {
        Image.AddBlock(0, 4);
        Image.AddBlock(10, 2);
    }
    TMemory Image;
    TMemoryBlockList Returned{true};
    TRecordingMergeView View;
};

// The numbers fit one case only: six bytes returned at address 0, where the image holds four.
const std::string LengthQuestion =
    "? Длина блока параметров (6) с адреса 0 отличается от длины соответствующего блока схемы "
    "(4). Возможно используется несовместимая версия схемы параметров и прошивки устройства. "
    "Загрузить блок частично?";
const std::string CountWarning = "! Количество блоков в схеме (2) не совпадает с количеством "
                                 "блоков переданных параметров (1)";

} // namespace

TEST_F(MergeTest, BlocksOfTheImagesLengthsAreCopiedSilently) {
    Returned.Add(Block(0, {1, 2, 3, 4}));
    Returned.Add(Block(10, {5, 6}));
    MergeReturnedBlocks(Image, Returned, View);
    EXPECT_TRUE(View.Messages.empty());
    EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4}), Bytes(Image, 0, 4));
    EXPECT_EQ((std::vector<uint8_t>{5, 6}), Bytes(Image, 10, 2));
}

TEST_F(MergeTest, LongerBlockIsLoadedPartlyOnYesAndSkippedOnNo) {
    // Only the first four of the six bytes fit; 5 and 6 are dropped. Nothing was returned for
    // address 10, so that block keeps its zeros and the count warning follows the question.
    Returned.Add(Block(0, {1, 2, 3, 4, 5, 6}));
    MergeReturnedBlocks(Image, Returned, View);
    EXPECT_EQ((std::vector<std::string>{LengthQuestion, CountWarning}), View.Messages);
    EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4}), Bytes(Image, 0, 4));
    EXPECT_EQ((std::vector<uint8_t>{0, 0}), Bytes(Image, 10, 2));

    // The same returned list serves a second merge into a fresh image, so a merge has to leave the
    // list and its blocks intact.
    TMemory other;
    other.AddBlock(0, 4);
    other.AddBlock(10, 2);
    View.Answer = false;
    View.Messages.clear();
    MergeReturnedBlocks(other, Returned, View);
    EXPECT_EQ((std::vector<std::string>{LengthQuestion, CountWarning}), View.Messages);
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 0}), Bytes(other, 0, 4));
}

TEST_F(MergeTest, BlockOutsideTheImageIsLeftOutWithAWarning) {
    // The skipped blocks still count, hence 3 against 2 in the last warning, and the block at 10
    // is merged although a foreign one precedes it.
    Returned.Add(Block(20, {9}));
    Returned.Add(Block(10, {5, 6}));
    Returned.Add(Block(30, {})); // without data: skipped silently
    MergeReturnedBlocks(Image, Returned, View);
    EXPECT_EQ((std::vector<std::string>{
                  "! Блок параметров с адреса 20 не соответствует схеме и будет опущен.",
                  "! Количество блоков в схеме (2) не совпадает с количеством блоков "
                  "переданных параметров (3)"}),
              View.Messages);
    EXPECT_EQ((std::vector<uint8_t>{5, 6}), Bytes(Image, 10, 2));
}

namespace {

// A plug-in played by plain functions: it records what it was given and returns what the test
// prepared.
struct TScriptedPlugin {
    // Nonzero means the operation took effect: RunPluginOperation returns true for -1 and false
    // for 0.
    int32_t Result = -1;
    std::vector<TMemoryBlock*> Reply; // handed over as the result list
    bool Fail = false;

    int Calls = 0;
    // No test passes -100, so a recorded code of 0 or device of -1 proves that a call arrived.
    int32_t Code = -100, Device = -100;
    std::string Scheme;
    intptr_t Window = 0;
    std::vector<std::pair<int, std::vector<uint8_t>>> Sent;
};
// Global because the bound functions have no parameter through which a test could hand them its
// own state.
TScriptedPlugin Plugin;

int32_t ScriptedInvoke2(int32_t opCode, int32_t deviceIndex, const char* scheme,
                        const TMemoryBlockList* blocks, TMemoryBlockList** outBlocks,
                        intptr_t statusWindow) {
    ++Plugin.Calls;
    Plugin.Code = opCode;
    Plugin.Device = deviceIndex;
    Plugin.Scheme = scheme;
    Plugin.Window = statusWindow;
    // The bytes are copied, so a test can compare them after the call without depending on the
    // caller's blocks.
    for (int i = 0; i < blocks->Count(); ++i) {
        const TMemoryBlock* b = blocks->Items(i);
        Plugin.Sent.push_back({b->Address, std::vector<uint8_t>(b->Data, b->Data + b->Size)});
    }
    *outBlocks = nullptr;
    // Thrown only after the arguments are recorded and the result list is set to null.
    if (Plugin.Fail)
        throw Exception("Нет ответа от устройства при чтении блока (адрес 0, длина 4)");
    if (!Plugin.Reply.empty()) {
        *outBlocks = new TMemoryBlockList(true);
        // The pointers pass to the new list, and Reply is cleared so that a second call cannot
        // hand over the same blocks again.
        for (TMemoryBlock* b : Plugin.Reply)
            (*outBlocks)->Add(b);
        Plugin.Reply.clear();
    }
    return Plugin.Result;
}

// This form receives no window, so the fixed 12345 shows that the call came through here; Run
// passes 777.
int32_t ScriptedInvoke(int32_t opCode, int32_t deviceIndex, const char* scheme,
                       const TMemoryBlockList* blocks, TMemoryBlockList** outBlocks) {
    return ScriptedInvoke2(opCode, deviceIndex, scheme, blocks, outBlocks, 12345);
}

// Two UInt16 fields at 0 and 2, a gap, one UInt8 at 10: the image has two blocks.
const char* const TwoBlockScheme = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                   "<Object name=\"Прибор\" type=\"TAVR\">"
                                   "<UInt16 name=\"A\" def=\"258\"/><UInt16 name=\"B\" def=\"7\"/>"
                                   "<UInt8 name=\"C\" addr=\"10\" def=\"9\"/></Object>";

class RunOperationTest : public ::testing::Test {
protected:
    void SetUp() override {
        Plugin = TScriptedPlugin();
        // mkdtemp writes the final name over the X characters, so the pattern must be a writable
        // array.
        char pattern[] = "/tmp/plugin-op-XXXXXX";
        Folder = mkdtemp(pattern);
        Load(TwoBlockScheme);
    }
    void TearDown() override { std::filesystem::remove_all(Folder); }
    void Load(const std::string& xml) {
        // The temporary stream is closed at the end of the statement, so the scheme is complete on
        // disk before NewFromScheme reads it.
        std::ofstream(Folder + "/Прибор.scm", std::ios::binary) << xml;
        Document.NewFromScheme(Folder + "/Прибор.scm");
        Document.Scheme.Binding.Invoke2 = ScriptedInvoke2;
        Document.Scheme.Binding.Invoke = ScriptedInvoke;
    }
    // A mark on the data tree's root, which a rebuilt tree does not carry.
    void MarkTree() { Document.DataRoot->Value = Variant("mark"); }
    bool TreeKept() const { return Document.DataRoot->Value.IsString(); }
    int Value(int index) const { return (*Document.DataRoot->Children)[index]->Value.AsInteger(); }
    bool Run(int code = 1, int device = 2) {
        return RunPluginOperation(Document, code, device, 777, View);
    }

    std::string Folder;
    TParamDocument Document;
    TRecordingMergeView View;
};

} // namespace

TEST_F(RunOperationTest, SendsTheFirstBlockAndMergesTheReadIntoANewTree) {
    // Low byte first: 0x34, 0x12 reads as 0x1234 and 0x05, 0x00 as 5.
    Plugin.Reply = {Block(0, {0x34, 0x12, 0x05, 0x00})};
    MarkTree();
    EXPECT_TRUE(Run(1, 2));
    EXPECT_EQ(1, Plugin.Code);
    EXPECT_EQ(2, Plugin.Device);
    EXPECT_EQ("TAVR", Plugin.Scheme); // the scheme's type, not its file name
    EXPECT_EQ(777, Plugin.Window);
    // The image has two blocks, but only the one at address 0 is sent. A is 258, or 0x0102, so its
    // bytes are 2, 1; B gives 7, 0.
    ASSERT_EQ(1u, Plugin.Sent.size());
    EXPECT_EQ(0, Plugin.Sent[0].first);
    EXPECT_EQ((std::vector<uint8_t>{2, 1, 7, 0}), Plugin.Sent[0].second);

    EXPECT_FALSE(TreeKept());
    EXPECT_EQ(0x1234, Value(0));
    EXPECT_EQ(5, Value(1));
    EXPECT_EQ(9, Value(2)); // outside the returned block: the value before the read
    EXPECT_EQ((std::vector<std::string>{"! Количество блоков в схеме (2) не совпадает с "
                                        "количеством блоков переданных параметров (1)"}),
              View.Messages);
}

// A zero result ends the operation before any merge: no rebuilt tree and no warning about block
// counts.
TEST_F(RunOperationTest, ZeroResultLeavesTheTreeAsItWas) {
    Plugin.Result = 0;
    MarkTree();
    EXPECT_FALSE(Run(2, 0));
    EXPECT_TRUE(TreeKept());
    EXPECT_EQ(258, Value(0));
    EXPECT_TRUE(View.Messages.empty());
}

// Success with a null result list has nothing to merge, so the tree is not rebuilt.
TEST_F(RunOperationTest, TakeBackWithoutBlocksKeepsTheTree) {
    MarkTree();
    EXPECT_TRUE(Run(0, -1));
    EXPECT_EQ(-1, Plugin.Device);
    EXPECT_TRUE(TreeKept());
}

TEST_F(RunOperationTest, PluginErrorsPropagateAndTheTreeStays) {
    Plugin.Fail = true;
    MarkTree();
    EXPECT_THROW_MSG(Run(), Exception,
                     "Нет ответа от устройства при чтении блока (адрес 0, длина 4)");
    EXPECT_TRUE(TreeKept());
}

TEST_F(RunOperationTest, InvokeServesWhenInvoke2IsAbsentAndNothingRunsWithoutEither) {
    Document.Scheme.Binding.Invoke2 = nullptr;
    Plugin.Result = 0;
    // The zero result makes this Run false, so the recorded window is what proves that Invoke was
    // called. The next Run is false because neither function is bound, and Calls stays at 1.
    EXPECT_FALSE(Run());
    EXPECT_EQ(12345, Plugin.Window);
    Document.Scheme.Binding.Invoke = nullptr;
    EXPECT_FALSE(Run());
    EXPECT_EQ(1, Plugin.Calls);
}

TEST_F(RunOperationTest, SchemeWithoutFieldsHasNoBlockToSend) {
    Load("<Object name=\"Пусто\" type=\"TAVR\"><Object name=\"Группа\"/></Object>");
    // The exception comes before the plug-in is called, as the zero call count confirms.
    EXPECT_THROW_MSG(Run(), Exception, "Не сформировано ни одного блока параметров");
    EXPECT_EQ(0, Plugin.Calls);
}

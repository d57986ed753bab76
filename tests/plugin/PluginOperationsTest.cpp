#include "configurator/PluginOperations.h"
#include "Shared/Units/Memory.h"
#include "Shared/Units/SysUtils.h"
#include "TestHelpers.h"

#include <cstring>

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

TEST(DeviceCaption, EmptyLinesGetNoEntry) {
    EXPECT_EQ((std::vector<std::string>{"A", "B"}), DeviceCaptions("Name=A\n\nName=B\n"));
    EXPECT_TRUE(DeviceCaptions(nullptr).empty());
}

TEST(OperationLine, CaptionHintShortcutAndHidden) {
    TOperationLine zero = ParseOperationLine("OPCode=0; Caption=Настройки подключения");
    EXPECT_EQ(0, zero.Code);
    EXPECT_EQ("", zero.Caption);
    EXPECT_EQ("Настройки подключения", zero.Hint);
    EXPECT_FALSE(zero.Hidden);

    TOperationLine read =
        ParseOperationLine("OPCode=1; Caption=Считать параметры;Shortcut=F5;Hidden=TRUE");
    EXPECT_EQ(1, read.Code);
    EXPECT_EQ("Считать параметры", read.Caption);
    EXPECT_EQ("Считать параметры", read.Hint);
    EXPECT_EQ("F5", read.Shortcut);
    EXPECT_TRUE(read.Hidden);

    EXPECT_EQ("Подсказка", ParseOperationLine("OPCode=2;Caption=A;Hint=Подсказка").Hint);
    EXPECT_THROW_MSG(ParseOperationLine("Caption=A"), EConvertError,
                     "\"\" не является правильным целым числом");
    EXPECT_THROW_MSG(ParseOperationLine("OPCode=x1"), EConvertError,
                     "\"x1\" не является правильным целым числом");
}

namespace {

// Answers the length question as told and records every message.
class TRecordingMergeView : public IMergeView {
public:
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
    if (!bytes.empty())
        std::memcpy(block->Data, bytes.data(), bytes.size());
    return block;
}

std::vector<uint8_t> Bytes(TMemory& image, int address, int count) {
    std::vector<uint8_t> bytes(count);
    image.Transfer(address, count, bytes.data(), false);
    return bytes;
}

class MergeTest : public ::testing::Test {
protected:
    void SetUp() override {
        Image.AddBlock(0, 4);
        Image.AddBlock(10, 2);
    }
    TMemory Image;
    TMemoryBlockList Returned{true};
    TRecordingMergeView View;
};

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
    Returned.Add(Block(0, {1, 2, 3, 4, 5, 6}));
    MergeReturnedBlocks(Image, Returned, View);
    EXPECT_EQ((std::vector<std::string>{LengthQuestion, CountWarning}), View.Messages);
    EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4}), Bytes(Image, 0, 4));
    EXPECT_EQ((std::vector<uint8_t>{0, 0}), Bytes(Image, 10, 2));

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

/*
 * Drives InvokeOperation and its helper functions through a device list file on disk: a test
 * writes device lines, passes an operation code and a zero-based line index, then checks the
 * return value, the output block list, the status texts and the state of ActiveDevice.
 * TRecordingUI stands in for the user, answering questions and noting what was open while a dialog
 * ran. Cases that must not reach a device aim at a bare TCP listener, while TAVRDeviceTest starts
 * simulator processes so that bytes really travel to a device memory and back. DeviceListPath,
 * ActiveDevice and CaptionsAddress outlive a single operation, so the fixtures and tests put them
 * back or check that they were released.
 */
#include "plugin/TAVRDispatch.h"
#include "DevSimProcess.h"
#include "PluginTestFolder.h"
#include "PluginTestPeers.h"
#include "PortHolder.h"
#include "Shared/Units/ReadBack.h"
#include "Shared/Units/SysUtils.h"
#include "Shared/Units/TextLocale.h"
#include "TestHelpers.h"
#include "io/IODevice.h"
#include "io/IOSerial.h"
#include "io/IOSocketTCP.h"
#include "plugin/DeviceList.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <thread>

#include <pty.h>

namespace {

// Records what the operations show and answers as told.
class TRecordingUI : public TOperationUI {
public:
    bool ConfirmWrite(const std::string& question) override {
        Questions.push_back(question);
        return Confirm;
    }
    bool EditDevices(TDeviceEntries& entries, const std::string& namePattern) override {
        Pattern = namePattern;
        // Taken before Edit runs, because Edit may move the selection.
        SelectedOnOpen = entries.Selected();
        // Calling an empty std::function throws, so a test that sets no Edit leaves the entries as
        // they came.
        if (Edit)
            Edit(entries);
        return Accept;
    }
    // Copies the connection state during the call, since the dispatcher closes and releases the
    // device once the dialog returns. Dialogs grows with each call; the other fields keep just the
    // last one.
    void RunDialog(int opCode, const TMemoryBlockList*, const std::string& settings) override {
        Dialogs.push_back(opCode);
        DialogSettings = settings;
        DeviceOpen = ActiveDevice && ActiveDevice->Connected();
        Address = DeviceAddress;
        FT12 = UseFT12;
        ASCII = UseASCII;
    }

    bool Confirm = true;
    bool Accept = true;
    std::function<void(TDeviceEntries&)> Edit;
    std::vector<std::string> Questions;
    std::string Pattern;
    // -2 means the list was never opened for editing; -1 is a real answer, seen when the requested
    // index has no line.
    int SelectedOnOpen = -2;
    std::vector<int> Dialogs;
    std::string DialogSettings;
    bool DeviceOpen = false;
    // -1 cannot be mistaken for a device address, which is cut to 8 bits and so lies in 0 to 255.
    int Address = -1;
    bool FT12 = false, ASCII = false;
};

// Gives each test a device list path in its own folder, one 20-byte input block at address 0, and
// recorders for the user's side and the status texts. The list file does not exist until Devices
// writes it.
class TAVRDispatchTest : public TPluginFolderTest {
protected:
    void SetUp() override {
        TPluginFolderTest::SetUp();
        DeviceListPath = Folder + "/TAVR.dvs";
        Input.Add(new TMemoryBlock(0, 20));
    }
    void TearDown() override {
        // The output list belongs to the caller, so the last one is freed here; deleting a null
        // Out does nothing.
        delete Out;
        DeviceListPath.clear();
        TPluginFolderTest::TearDown();
    }
    void Devices(const std::string& text) { WriteFile(DeviceListPath, Utf8ToAnsi(text)); }
    // Frees the previous result first, so Out shows what this run alone produced even if it
    // throws. In these tests -1 comes back when there is something to take over (parameters read,
    // settings accepted) and 0 when there is not, which covers a finished write as well as a
    // cancelled one.
    int32_t Run(int32_t opCode, int32_t deviceIndex, const char* scheme = "TAVR") {
        delete Out;
        Out = nullptr;
        return InvokeOperation(opCode, deviceIndex, scheme, &Input, &Out, Status.Window(), UI);
    }
    // The address is text so that bad values such as "x" or an empty one can be written. `more` is
    // appended as it stands and has to begin with its own semicolon.
    static std::string Tcp(int port, const std::string& address = "1",
                           const std::string& more = "") {
        return "ioType=iotTCP;Name=Щит;TCPIP=127.0.0.1;TCPPort=" + std::to_string(port) +
               ";Address=" + address + more;
    }

    TMemoryBlockList Input{true};
    TMemoryBlockList* Out = nullptr;
    TRecordingUI UI;
    TStatusLog Status;
};

} // namespace

TEST(TAVRExportsText, OperationLinesAndTheSchemeCheck) {
    // Codes 5, 6 and 9 are accepted by InvokeOperation but do not appear in this list. The last
    // line has no line feed after it.
    EXPECT_EQ("OPCode=0; Caption=Настройки подключения\n"
              "OPCode=1; Caption=Считать параметры\n"
              "OPCode=2; Caption=Записать параметры\n"
              "OPCode=4; Caption=Измерения\n"
              "OPCode=7; Caption=Коэффициенты\n"
              "OPCode=8; Caption=Срезы",
              OPCodesText());
    CheckScheme("TAVR");
    // The scheme name is compared with regard to case. A null name is reported as an empty one,
    // which leaves two blanks in a row in the message.
    EXPECT_THROW_MSG(CheckScheme("tavr"), Exception, "Схема tavr не поддерживается библиотекой.");
    EXPECT_THROW_MSG(CheckScheme(nullptr), Exception, "Схема  не поддерживается библиотекой.");
}

TEST(TAVRExportsText, StatusTextsAreCutAt255Characters) {
    TStatusLog log;
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += "ж";
    SendStatus(log.Window(), text);
    // Sending to no window has to be harmless; the single text counted below shows that it also
    // reached nobody else.
    SendStatus(NoStatusWindow, "nobody");
    ASSERT_EQ(1u, log.Texts.size());
    // The limit counts characters, not bytes: each of these letters takes two bytes in UTF-8, so
    // 255 of them are 510 bytes and no letter is cut in half.
    EXPECT_EQ(text.substr(0, 255 * 2), log.Texts[0]);
}

TEST_F(TAVRDispatchTest, RejectedCodesFailBeforeTouchingAnyFile) {
    // 3 is a gap among the known codes, 10 lies just past the highest one, and -1 is negative.
    for (int code : {3, 10, -1}) {
        EXPECT_THROW_MSG(Run(code, 0), Exception,
                         Format("Операция с кодом %d не поддерживается", code));
        EXPECT_EQ(nullptr, Out);
    }
    EXPECT_FALSE(std::filesystem::exists(DeviceListPath));
    EXPECT_THROW_MSG(Run(1, 0, "Tavr"), Exception, "Схема Tavr не поддерживается библиотекой.");
}

TEST_F(TAVRDispatchTest, DeviceWithoutSettingsFailsForEveryCodeButZero) {
    // The empty line in the middle still occupies index 1, so the devices sit at 0 and 2. The
    // indices tried below are one before the list, the empty line, and one past the end.
    Devices("Name=A;Address=1\n\nName=C;Address=1");
    for (int code : {1, 2, 4, 5, 6, 7, 8})
        for (int index : {-1, 1, 3}) {
            SCOPED_TRACE(Format("code %d, index %d", code, index));
            EXPECT_THROW_MSG(Run(code, index), Exception,
                             "Настройки подключения к устройству не заданы");
        }
}

TEST_F(TAVRDispatchTest, AddressAndProtocolChecksComeBeforeAnyConnection) {
    // One listener serves all the cases, so a connection attempt by any of them would show up as
    // pending at the end.
    TTcpListener listener;
    // The last two rows pin calibration, code 5, to exactly 250: neither 1 nor the neighbouring
    // 251 passes. The FT12 rows show that the value counts in either case of letters.
    struct Case {
        const char* address;
        const char* more;
        int code;
        const char* error;
    } cases[] = {
        {"", "", 1, "Недопустимое значение адреса устройства"},
        {"x", "", 4, "Недопустимое значение адреса устройства"},
        {"1", ";FT12=true", 1, "Чтение и запись параметров недоступны в протоколе FT1.2"},
        {"1", ";FT12=TRUE", 2, "Чтение и запись параметров недоступны в протоколе FT1.2"},
        {"1", "", 5, "Калибровка поддерживается только для устройств с адресом 250"},
        {"251", "", 5, "Калибровка поддерживается только для устройств с адресом 250"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.address) + c.more);
        Devices(Tcp(listener.Port, c.address, c.more));
        EXPECT_THROW_MSG(Run(c.code, 0), Exception, c.error);
    }
    EXPECT_FALSE(listener.Pending());
    EXPECT_TRUE(UI.Questions.empty());
}

TEST_F(TAVRDispatchTest, DialogCodesOpenTheDeviceAndCloseItAfterwards) {
    TTcpListener listener;
    // FT1.2 is refused for reading and writing parameters but allowed for dialogs, so the same
    // kind of line that fails with codes 1 and 2 has to work here.
    Devices(Tcp(listener.Port, "300", ";FT12=TRUE;ASCII=TRUE"));
    for (int code : {4, 6, 7, 8}) {
        EXPECT_EQ(0, Run(code, 0));
        // The device must be released after every dialog, or the next code would start with a
        // stale connection.
        EXPECT_EQ(nullptr, ActiveDevice);
    }
    EXPECT_EQ((std::vector<int>{4, 6, 7, 8}), UI.Dialogs);
    EXPECT_TRUE(UI.DeviceOpen);
    EXPECT_EQ(44, UI.Address); // the low 8 bits of 300
    EXPECT_TRUE(UI.FT12);
    EXPECT_TRUE(UI.ASCII);
    // One text per run: a dialog operation reports the connecting and nothing after it.
    EXPECT_EQ((std::vector<std::string>(4, "Установка соединения")), Status.Texts);

    // The calibration dialog opens once the address is 250, the counterpart of the refusals with 1
    // and 251.
    Devices(Tcp(listener.Port, "250"));
    EXPECT_EQ(0, Run(5, 0));
    EXPECT_EQ(250, UI.Address);
}

TEST_F(TAVRDispatchTest, CancelledWriteQuestionOpensNothing) {
    TTcpListener listener;
    // The extra first line moves the target to index 1, so the question proves that the name comes
    // from the chosen line and not from the first one.
    Devices("Name=X\n" + Tcp(listener.Port));
    UI.Confirm = false;
    EXPECT_EQ(0, Run(2, 1));
    EXPECT_EQ((std::vector<std::string>{"Записать текущие параметры в устройство \"Щит\"?"}),
              UI.Questions);
    // No status text and no pending connection together show that the question is asked before the
    // line is opened.
    EXPECT_TRUE(Status.Texts.empty());
    EXPECT_FALSE(listener.Pending());
}

TEST_F(TAVRDispatchTest, UnansweredConnectFailsAfterAboutOneSecond) {
    TTcpListener blackHole(true);
    Devices(Tcp(blackHole.Port));
    auto start = std::chrono::steady_clock::now();
    EXPECT_THROW_MSG(Run(1, 0), Exception, "Соединение не установлено");
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count();
    // The lower bound tells a wait that ran out from a connection refused at once. The upper one
    // leaves room for a slow machine while still catching a repeated wait.
    EXPECT_GE(ms, 1000);
    EXPECT_LT(ms, 3000);
    EXPECT_EQ(nullptr, ActiveDevice);
    EXPECT_EQ(nullptr, Out);
    EXPECT_EQ((std::vector<std::string>{"Установка соединения"}), Status.Texts);
}

TEST_F(TAVRDispatchTest, ConnectionSettingsSaveTheListOnOk) {
    Devices("Name=A;Address=1\nName=B");
    // Starting from A and B, Add makes a third entry, whose %d becomes 3; then entry 0, A, is
    // removed. The saved list is therefore B followed by the new device, which keeps the number 3
    // although two lines remain.
    UI.Edit = [](TDeviceEntries& entries) {
        entries.Add("Устройство %d");
        entries.Select(0);
        entries.Remove();
    };
    EXPECT_EQ(-1, Run(0, 1));
    EXPECT_EQ("Устройство %d", UI.Pattern);
    EXPECT_EQ(1, UI.SelectedOnOpen);
    // B is written back just as it was read, without default keys being filled in, while the new
    // entry carries the full set. The name is expected as raw Windows-1251 bytes because that is
    // how it is stored in the file.
    EXPECT_EQ("Name=B\nioType=iotSerial;Name=\xD3\xF1\xF2\xF0\xEE\xE9\xF1\xF2\xE2\xEE 3;"
              "SerialComNumber=1;SerialBaudRate=57600;TCPIP=192.168.0.1;TCPPort=10002;"
              "Address=1;SerialByteSize=8;SerialParity=0;SerialStopBits=0",
              ReadFile(DeviceListPath));

    UI.Accept = false;
    // Index 7 has no line in the saved list, so the editor opens with nothing selected. Cancelling
    // returns 0.
    EXPECT_EQ(0, Run(0, 7));
    EXPECT_EQ(-1, UI.SelectedOnOpen);
    EXPECT_EQ(std::string::npos, ReadFile(DeviceListPath).find("Name=A"));
}

TEST_F(TAVRDispatchTest, CaptionsAddressComesFromTheSchemeFile) {
    // Begins from a known value, because a scheme file that cannot be found must leave the address
    // alone.
    CaptionsAddress = 20;
    FindCaptionsAddress("Missing");
    EXPECT_EQ(20, CaptionsAddress);
    // The first entry has no address and must be passed over in favour of the second. The result
    // is the address just behind that entry: 40 plus the two bytes of a UInt16 gives 42.
    WriteFile("TAVR.scm", "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n"
                          "<Object name=\"root\" lib=\"TAVR.dll\"><Object name=\"Общие\">"
                          "<UInt8 name=\"\xC8\xD1\xCF\xCE\xCB\xCD\xC5\xCD\xC8\xC5 "
                          "\xF3\xF1\xF2\xF0\xEE\xE9\xF1\xF2\xE2\xE0\"/>" // no "addr"
                          "<UInt16 name=\"\xC8\xF1\xEF\xEE\xEB\xED\xE5\xED\xE8\xE5 "
                          "\xF3\xF1\xF2\xF0\xEE\xE9\xF1\xF2\xE2\xE0\" addr=\"40\"/>"
                          "</Object></Object>");
    FindCaptionsAddress("TAVR");
    EXPECT_EQ(42, CaptionsAddress);
    WriteFile("Bad.scm", "<Object><Object><UInt8 name=\"Исполнение устройства\" addr=\"x\"/>"
                         "</Object></Object>");
    // An address that is not a number keeps the value found earlier, 42, and does not fall back to
    // the initial 20.
    FindCaptionsAddress("Bad");
    EXPECT_EQ(42, CaptionsAddress);
    // 2147483647 is the largest 32-bit int, so adding the entry's one byte to it would overflow;
    // the range has to be judged without relying on that sum.
    for (const char* addr : {"2147483647", "65514", "-3"}) { // beyond the memory, or negative
        WriteFile("Far.scm", std::string("<Object><Object><UInt8 name=\"Исполнение устройства\" "
                                         "addr=\"") +
                                 addr + "\"/></Object></Object>");
        FindCaptionsAddress("Far");
        EXPECT_EQ(42, CaptionsAddress) << addr;
    }
    // The address is global, so the starting value is put back for the tests that follow.
    CaptionsAddress = 20;
}

namespace {

// A simulator on TCP with a parameter memory of counting bytes, and the device line for it.
class TAVRDeviceTest : public TAVRDispatchTest {
protected:
    // Port 0 lets the system pick a free port, which the simulator prints as its first line. Port
    // is valid only after this call and is replaced by the next one, so Devices(Tcp(Port)) has to
    // come after it. Hold on to the returned process for as long as the device is needed.
    std::unique_ptr<TDevSimProcess> StartTcp(std::vector<std::string> more = {}) {
        WriteParamHex(Folder + "/memory.hex", CountingBytes(64));
        std::vector<std::string> options{"--tcp", "0", "--hex", Folder + "/memory.hex"};
        options.insert(options.end(), more.begin(), more.end());
        auto sim = std::make_unique<TDevSimProcess>(options);
        Port = std::atoi(sim->FirstLine.c_str());
        return sim;
    }
    // Needs a result with at least one block, so call it only after a read that returned -1;
    // neither Out nor the block is checked for null.
    std::vector<uint8_t> OutBytes() const {
        const TMemoryBlock* block = Out->Items(0);
        return std::vector<uint8_t>(block->Data, block->Data + block->Size);
    }
    int Port = 0;
};

} // namespace

TEST_F(TAVRDeviceTest, ReadReturnsOneBlockAtZeroOfTheInputsSize) {
    auto sim = StartTcp();
    Devices(Tcp(Port));
    TMemoryBlockList input(true);
    // Only the size of the input block matters for a read. 45 is odd on purpose: Modbus file
    // records count 16-bit registers, so half of the last register must not turn up in the result.
    input.Add(new TMemoryBlock(0, 45));
    delete Out;
    Out = nullptr;
    EXPECT_EQ(-1, InvokeOperation(1, 0, "TAVR", &input, &Out, Status.Window(), UI));
    ASSERT_NE(nullptr, Out);
    ASSERT_EQ(1, Out->Count());
    EXPECT_EQ(0, Out->Items(0)->Address);
    EXPECT_EQ(CountingBytes(45), OutBytes());
    EXPECT_EQ((std::vector<std::string>{"Установка соединения", "Считывание параметров...",
                                        "Параметры считаны"}),
              Status.Texts);
    EXPECT_EQ(nullptr, ActiveDevice);
}

TEST_F(TAVRDeviceTest, WriteStoresTheBlockInTheDevice) {
    auto sim = StartTcp();
    Devices(Tcp(Port));
    // Values from 100 to 119 differ from the counting bytes the simulator starts with, so finding
    // them later proves that they were stored.
    std::vector<uint8_t> bytes = CountingBytes(20, 100);
    std::copy(bytes.begin(), bytes.end(), Input.Items(0)->Data);
    EXPECT_EQ(0, Run(2, 0));
    EXPECT_EQ(nullptr, Out);
    EXPECT_EQ((std::vector<std::string>{"Установка соединения", "Запись параметров...",
                                        "Проверка записанных параметров...", "Параметры записаны"}),
              Status.Texts);
    // The read is an operation of its own with a new connection, so the bytes come from the device
    // and not from anything the write left behind.
    EXPECT_EQ(-1, Run(1, 0));
    EXPECT_EQ(bytes, OutBytes());
}

namespace {

// The host's side of a multi-device write: the device of each block, a stop after so many
// devices, and each result as "block before / after error" (a read-back error marked as such).
class TProvisionLog : public IProvisionReceiver {
public:
    void ShowPluginStatus(const char* text) override { Texts.push_back(text); }
    // at() throws for a block that was given no device, where plain indexing would read past the
    // end.
    int32_t ProvisionDeviceIndex(int32_t block) override { return Indices.at(block); }
    bool ProvisionStopped() override {
        // A negative StopAfter never stops. Otherwise the answer turns true as soon as that many
        // results are in, so with 1 the second device is not started.
        return StopAfter >= 0 && static_cast<int>(Results.size()) >= StopAfter;
    }
    void ProvisionDeviceDone(const TProvisionResult& r) override {
        // Error is null for a device that succeeded, giving an empty text; the dynamic_cast below
        // then yields null too and adds no mark.
        std::string error = r.Error ? r.Error->what() : "";
        if (dynamic_cast<const EReadBackError*>(r.Error))
            error = "[read-back] " + error;
        Results.push_back(
            Format("%d %s / %s %s", r.Block, r.UserDataBefore, r.UserDataAfter, error.c_str()));
    }
    // The window handle is the receiver's address as an integer. The static_cast picks the
    // interface part first, because reinterpret_cast does not adjust a pointer and the receiving
    // side must get that interface's address back.
    intptr_t Window() { return reinterpret_cast<intptr_t>(static_cast<IProvisionReceiver*>(this)); }

    std::vector<int32_t> Indices;
    int StopAfter = -1;
    std::vector<std::string> Texts;
    std::vector<std::string> Results;
};

} // namespace

// Each block goes into its own device without a question, a device that fails is reported and
// the next follows: a silent address, an FT1.2 line, one that alters a byte as it stores it.
TEST_F(TAVRDeviceTest, WritingSeveralDevicesReportsEachAsItEnds) {
    auto sim = StartTcp({"--address", "1,250", "--separate"});
    // The altering simulator gets a memory file of its own, apart from the one StartTcp wrote for
    // the first simulator.
    WriteParamHex(Folder + "/altering.hex", CountingBytes(64));
    TDevSimProcess altering(
        {"--tcp", "0", "--hex", Folder + "/altering.hex", "--fault", "alter:3/all"});
    const int alteringPort = std::atoi(altering.FirstLine.c_str());
    Devices(Tcp(Port, "250") + "\n" + Tcp(Port, "5") + "\n" + Tcp(Port, "1", ";FT12=TRUE") + "\n" +
            Tcp(Port, "1") + "\n" + Tcp(alteringPort, "1"));
    TMemoryBlockList blocks(true);
    // Every block starts at a different value, so the contents of a device tell which block it
    // received.
    for (uint8_t first : {10, 30, 50, 70, 90}) {
        blocks.Add(new TMemoryBlock(0, 20));
        const std::vector<uint8_t> bytes = CountingBytes(20, first);
        std::copy(bytes.begin(), bytes.end(), blocks.Items(blocks.Count() - 1)->Data);
    }
    TProvisionLog log;
    log.Indices = {3, 1, 2, 0, 4}; // the blocks in another order than the lines
    // The device index is -1 because the receiver names a device for each block. The call returns
    // 0 although three of the five fail: failures go to the receiver and do not end the operation.
    EXPECT_EQ(0, InvokeOperation(opWriteDevices, -1, "TAVR", &blocks, &Out, log.Window(), UI));
    // A dash stands for user data that was not read: blocks 1 and 2 fail before any, block 4 only
    // after its write. In block 4 the byte at address 3 is 90 + 3 = 93, hexadecimal 5D, and the
    // device stores 5E.
    EXPECT_EQ(
        (std::vector<std::string>{
            "0 DEVSIM 8613 / DEVSIM 8613 ",
            "1 - / - Нет ответа от устройства при чтении блока (адрес 32, длина 16)",
            "2 - / - Чтение и запись параметров недоступны в протоколе FT1.2",
            "3 DEVSIM 8613 / DEVSIM 8613 ",
            "4 DEVSIM 8613 / - [read-back] После записи прочитано другое значение: адрес 0003: "
            "записано 5D, прочитано 5E"}),
        log.Results);
    EXPECT_TRUE(UI.Questions.empty());
    EXPECT_EQ(nullptr, ActiveDevice);
    EXPECT_EQ(nullptr, Out);
    // Each device holds its own block.
    EXPECT_EQ(-1, Run(1, 3));
    EXPECT_EQ(CountingBytes(20, 10), OutBytes());
    EXPECT_EQ(-1, Run(1, 0));
    EXPECT_EQ(CountingBytes(20, 70), OutBytes());

    // A stop after the first device leaves the rest unasked.
    delete Out;
    Out = nullptr;
    log.Results.clear();
    log.StopAfter = 1;
    EXPECT_EQ(0, InvokeOperation(opWriteDevices, -1, "TAVR", &blocks, &Out, log.Window(), UI));
    EXPECT_EQ(1u, log.Results.size());
    // Nobody to report to: refused.
    EXPECT_THROW_MSG(InvokeOperation(opWriteDevices, -1, "TAVR", &blocks, &Out, NoStatusWindow, UI),
                     Exception, "Операция с кодом 9 не поддерживается");
}

// The block is read back after the write; a device that stores a byte altered fails the write
// with the byte's address and both values, and its line's ReadBack=FALSE takes the write as
// it is.
TEST_F(TAVRDeviceTest, WriteReadsTheBlockBackUnlessTheLineTurnsItOff) {
    auto sim = StartTcp({"--fault", "alter:17/all"});
    // Both lines lead to the same altering device and differ only in ReadBack, so the setting
    // alone decides between failure and success.
    Devices(Tcp(Port) + "\n" + Tcp(Port, "1", ";ReadBack=FALSE"));
    std::vector<uint8_t> bytes = CountingBytes(20, 100);
    std::copy(bytes.begin(), bytes.end(), Input.Items(0)->Data);
    try {
        Run(2, 0);
        // Reached only if the write does not throw. The exception is caught by hand because its
        // list of differences is checked as well as its text.
        ADD_FAILURE() << "the write did not fail";
    } catch (const EReadBackError& e) {
        EXPECT_STREQ("После записи прочитано другое значение: адрес 0011: записано 75, "
                     "прочитано 76",
                     e.what());
        // Byte 17, hexadecimal 11, was sent as 100 + 17 = 117 (75) and came back as 118 (76). The
        // message shows hexadecimal, the list holds plain numbers.
        EXPECT_EQ((std::vector<TByteDifference>{{17, 117, 118}}), e.Differences());
    }
    EXPECT_EQ(nullptr, ActiveDevice);
    Status.Texts.clear();
    // The device still alters the byte, yet the write counts as done and the text about checking
    // is absent.
    EXPECT_EQ(0, Run(2, 1));
    EXPECT_EQ((std::vector<std::string>{"Установка соединения", "Запись параметров...",
                                        "Параметры записаны"}),
              Status.Texts);
}

TEST_F(TAVRDeviceTest, WriteRefusesAMissingListAndAnyCountButOneBlock) {
    auto sim = StartTcp();
    Devices(Tcp(Port));
    TMemoryBlockList none(true), two(true);
    // The two blocks adjoin, covering bytes 0 to 19 and 20 to 39, and are still refused: a write
    // takes exactly one block and does not join several.
    two.Add(new TMemoryBlock(0, 20));
    two.Add(new TMemoryBlock(20, 20));
    struct Case {
        const TMemoryBlockList* blocks;
        const char* error;
    } cases[] = {
        {nullptr, "Не задан список блоков значений параметров"},
        {&none, "Неверное количество блоков параметров"},
        {&two, "Неверное количество блоков параметров"},
    };
    // A null list and an empty one get different messages, so the null check has to come before
    // the count is read.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_THROW_MSG(InvokeOperation(2, 0, "TAVR", c.blocks, &Out, NoStatusWindow, UI),
                         Exception, c.error);
        EXPECT_EQ(nullptr, Out);
        EXPECT_EQ(nullptr, ActiveDevice);
    }
    EXPECT_EQ(-1, Run(1, 0));
    EXPECT_EQ(CountingBytes(20), OutBytes()); // nothing was written
}

TEST_F(TAVRDeviceTest, SerialDeviceInAsciiFramesIsReachedByItsComName) {
    // With this variable set, COM7 is looked up as a file of that name in the folder, where the
    // simulator puts the link to its pseudo-terminal.
    setenv("TAVR_PORT_DIR", Folder.c_str(), 1);
    WriteParamHex(Folder + "/memory.hex", CountingBytes(20, 7));
    TDevSimProcess sim(
        {"--link", Folder + "/COM7", "--hex", Folder + "/memory.hex", "--address", "44"});
    // No "SerialBaudRate": the port opens at 57600 baud.
    Devices("ioType=iotSerial;Name=Счётчик;SerialComNumber=7;Address=300;ASCII=TRUE");
    // Address 300 is cut to its low 8 bits, 300 - 256 = 44, which is the address the simulator
    // serves; without the cut no reply would come.
    EXPECT_EQ(-1, Run(1, 0));
    EXPECT_EQ(CountingBytes(20, 7), OutBytes());
    // Unlike a TCP device, a serial one reports no connecting step.
    EXPECT_EQ((std::vector<std::string>{"Считывание параметров...", "Параметры считаны"}),
              Status.Texts);
    // The environment belongs to the whole process, so the variable is removed before other tests
    // run.
    unsetenv("TAVR_PORT_DIR");
}

// A port that another program holds is named with its holder, in the words tavrio and metrology
// use too.
TEST_F(TAVRDeviceTest, ABusyPortSaysWhoHoldsIt) {
    setenv("TAVR_PORT_DIR", Folder.c_str(), 1);
    int master = -1, slave = -1;
    char name[256];
    // Only the name of the slave end is needed, so its descriptor is closed at once. The master
    // stays open until the end, since the terminal goes away with it.
    ASSERT_EQ(0, openpty(&master, &slave, name, nullptr, nullptr));
    ::close(slave);
    std::filesystem::create_symlink(name, Folder + "/COM9");
    {
        TPortHolder holder(name);
        // Without a holder that really has the port, the operation would fail for another reason
        // or not at all.
        ASSERT_TRUE(holder.Holding);
        Devices("ioType=iotSerial;SerialComNumber=9;Address=1");
        EXPECT_THROW_MSG(Run(1, 0), EPortBusyException,
                         "Порт COM9 (" + Folder +
                             "/COM9) занят другой программой: " + holder.Named());
        EXPECT_EQ(nullptr, ActiveDevice);
    }
    ::close(master);
    unsetenv("TAVR_PORT_DIR");
}

// On a line that echoes every request, the device setting "Echo" keeps the echo of a record
// write from passing for the reply of a device that says nothing.
TEST_F(TAVRDeviceTest, TheEchoSettingTellsTheEchoOfARecordWriteFromItsReply) {
    setenv("TAVR_PORT_DIR", Folder.c_str(), 1);
    WriteParamHex(Folder + "/memory.hex", CountingBytes(20, 7));
    // The device itself stays silent, so the echo is the only thing that comes back. In Modbus the
    // normal reply to a file-record write repeats the request, which is why an echo alone would
    // look like success.
    TDevSimProcess sim({"--link", Folder + "/COM6", "--hex", Folder + "/memory.hex", "--echo",
                        "--fault", "silent/all"});
    Devices("ioType=iotSerial;SerialComNumber=6;Address=1;Echo=TRUE");
    EXPECT_THROW_MSG(Run(2, 0), Exception,
                     "Нет ответа от устройства при записи блока (адрес 0, длина 20)");
    EXPECT_EQ(nullptr, ActiveDevice);
    unsetenv("TAVR_PORT_DIR");
}

TEST_F(TAVRDeviceTest, DeviceThatDoesNotAnswerFailsTheReadAndReturnsNothing) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
    } cases[] = {
        {"silent", {"--fault", "silent/all"}},
        {"another address", {"--address", "5"}},
    };
    // A silent device and one with a different address look the same from this side, so both must
    // give the same error and leave neither a result nor an open device.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto sim = StartTcp(c.options);
        Devices(Tcp(Port));
        EXPECT_THROW_MSG(Run(1, 0), Exception,
                         "Нет ответа от устройства при чтении блока (адрес 0, длина 20)");
        EXPECT_EQ(nullptr, Out);
        EXPECT_EQ(nullptr, ActiveDevice);
    }
}

namespace {

// A status receiver that breaks the operation off when it is shown a given text.
class TAbortingStatus : public IPluginStatusReceiver {
public:
    explicit TAbortingStatus(std::string at) : At(std::move(at)) {}
    // Breaks off from inside the status call, on the operation's own thread, so the moment is
    // fixed by the text and not by a delay.
    void ShowPluginStatus(const char* text) override {
        if (text == At)
            AbortOperation();
    }
    intptr_t Window() {
        return reinterpret_cast<intptr_t>(static_cast<IPluginStatusReceiver*>(this));
    }
    std::string At;
};

std::chrono::milliseconds Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start);
}

} // namespace

TEST_F(TAVRDeviceTest, BreakingOffEndsTheExchangeAtOnceAndTheNextOneStartsAfresh) {
    using std::chrono::milliseconds;
    auto silent = StartTcp({"--fault", "silent/all"});
    Devices(Tcp(Port));
    // From another thread while the read waits for the silent device.
    std::thread breaker([] {
        // Long enough for the connection to be made and the read to be waiting for its reply.
        std::this_thread::sleep_for(milliseconds(300));
        AbortOperation();
    });
    auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(Run(1, 0), Exception);
    // Joined before anything else can leave the test, because destroying a thread that is still
    // joinable ends the program.
    breaker.join();
    EXPECT_LT(Since(start), milliseconds(1500)); // a silent read takes three times 3 s
    EXPECT_EQ(nullptr, Out);
    EXPECT_EQ(nullptr, ActiveDevice);

    // While the connection is still being made: the connect ends, nothing is read.
    TTcpListener blackHole(true);
    Devices(Tcp(blackHole.Port));
    // This text is shown before the connection is made, so the break falls between the two. An
    // unanswered connect otherwise takes about a second, and the 500 ms limit below tells the
    // difference.
    TAbortingStatus aborting("Установка соединения");
    start = std::chrono::steady_clock::now();
    EXPECT_THROW_MSG(InvokeOperation(1, 0, "TAVR", &Input, &Out, aborting.Window(), UI), Exception,
                     "Соединение не установлено");
    EXPECT_LT(Since(start), milliseconds(500));

    // A request that comes before the operation begins (the host's call on its way) holds for
    // it: the connect ends at once.
    AbortOperation();
    start = std::chrono::steady_clock::now();
    // The list still points at the unanswered port. Finishing early shows that starting an
    // operation does not wipe out a request already made.
    EXPECT_THROW_MSG(Run(1, 0), Exception, "Соединение не установлено");
    EXPECT_LT(Since(start), milliseconds(500));
    EXPECT_EQ(nullptr, ActiveDevice);

    // The request does not outlive its operation.
    auto good = StartTcp();
    Devices(Tcp(Port));
    // Succeeds without any reset in between, so the operation that was broken off has used up the
    // request.
    EXPECT_EQ(-1, Run(1, 0));
    EXPECT_EQ(CountingBytes(20), OutBytes());
}

// The dispatcher makes its line from the same reading as the connection dialog: a type the
// dialog shows as serial opens the serial port, and only the keys of the line's kind count.
TEST(TAVRDeviceLine, IsMadeFromTheLinesOwnKindOfKeys) {
    // The type is recognised in any case of letters. TCPPort=x is not a number, yet it does no
    // harm on a serial line because that key is not read there.
    auto serial = CreateDeviceLine(ReadDeviceLineParams(
        "ioType=IOTSERIAL;SerialComNumber=12;SerialBaudRate=19200;SerialByteSize=7;"
        "SerialParity=2;SerialStopBits=2;TCPPort=x;Address=3"));
    auto* port = dynamic_cast<TIOSerial*>(serial.get());
    ASSERT_NE(nullptr, port);
    EXPECT_EQ("COM12", port->GetPortName());
    EXPECT_EQ(19200, port->GetBaudRate());
    EXPECT_EQ(7, port->GetByteSize());
    EXPECT_EQ(2, port->GetParity());
    EXPECT_EQ(2, port->GetStopBits());

    // The mirror image: a bad COM number and a bad speed are ignored on a TCP line.
    auto tcp = CreateDeviceLine(
        ReadDeviceLineParams("ioType=iotTCP;SerialComNumber=y;TCPIP=10.0.0.7;TCPPort=502;"
                             "Address=1;SerialBaudRate=fast"));
    auto* socket = dynamic_cast<TIOSocketTCPNonblockingConnect*>(tcp.get());
    ASSERT_NE(nullptr, socket);
    EXPECT_EQ("10.0.0.7", socket->GetHost());
    EXPECT_EQ(502, socket->GetPort());
}

TEST(TAVRDeviceLine, ReadingTellsWhatTheLineLacks) {
    // A missing address and a hexadecimal one are both refused, the latter because only decimal is
    // taken. An empty COM number is an error too and does not fall back to a default; number
    // errors quote the text as found.
    const struct {
        const char* Line;
        const char* Error;
    } cases[] = {
        {"ioType=iotSerial;SerialComNumber=1", "Недопустимое значение адреса устройства"},
        {"ioType=iotTCP;TCPIP=h;TCPPort=1;Address=0x10", "Недопустимое значение адреса устройства"},
        {"ioType=iotTCP;TCPIP=h;TCPPort=p1;Address=1",
         "\"p1\" не является правильным целым числом"},
        {"ioType=iotSerial;SerialComNumber=;Address=1", "\"\" не является правильным целым числом"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Line);
        EXPECT_THROW_MSG(ReadDeviceLineParams(c.Line), Exception, c.Error);
    }
    // A serial line without speed or framing keys runs at 57600 baud, 8 data bits.
    const TConnectionParams bare =
        ReadDeviceLineParams("ioType=iotSerial;SerialComNumber=2;Address=1");
    EXPECT_EQ(57600, bare.BaudRateValue());
    EXPECT_EQ(8, bare.ByteSize());
}

// "ModbusTCP=TRUE" reaches a device that speaks Modbus TCP; "ASCII" does not count beside it, and
// the traffic log shows the frames with their header.
TEST_F(TAVRDeviceTest, ModbusTCPDeviceIsReadAndWrittenInItsOwnFrames) {
    auto sim = StartTcp({"--modbus-tcp", "--address", "17"});
    Devices(Tcp(Port, "17", ";ASCII=TRUE;ModbusTCP=TRUE"));
    std::vector<uint8_t> bytes = CountingBytes(20, 50);
    std::copy(bytes.begin(), bytes.end(), Input.Items(0)->Data);
    // The write already includes reading back, so 0 here means that both directions worked in
    // Modbus TCP frames.
    EXPECT_EQ(0, Run(2, 0));
    EXPECT_EQ(-1, Run(1, 0));
    EXPECT_EQ(bytes, OutBytes());
    // The read's one file-record request: header (length 10), unit id 17, function 20.
    std::ifstream file("io_debug.txt");
    const std::string log((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The search starts after the transaction number, which differs between requests. The closing
    // 00 0A is the record length in registers: 10 registers for the 20 bytes of the input block.
    EXPECT_NE(std::string::npos, log.find(" 00 00 00 0A 11 14 1D 06 80 00 00 00 00 0A")) << log;
}

// "TCPIP" takes an IPv6 address as well as a dotted one.
TEST_F(TAVRDeviceTest, DeviceOnTheIPv6LoopbackIsRead) {
    auto sim = StartTcp({"--ipv6", "--modbus-tcp"});
    // Written out in full because Tcp() always puts in 127.0.0.1. The colons of the address must
    // come through the key and value parsing unharmed.
    Devices("ioType=iotTCP;Name=V6;TCPIP=::1;TCPPort=" + std::to_string(Port) +
            ";Address=1;ModbusTCP=TRUE");
    EXPECT_EQ(-1, Run(1, 0));
    EXPECT_EQ(CountingBytes(20), OutBytes());
}

// The plug-in's parameter write and read against pymodbus, an independent Modbus TCP server
// playing the device's parameter memory.
TEST_F(TAVRDeviceTest, ParametersAreWrittenAndReadBackThroughPymodbus) {
    // Tries the import first, so a machine without the module skips the test and does not fail it.
    if (::system("/usr/bin/python3 -c 'import pymodbus' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3-pymodbus is not installed (scripts/setup installs it)";
    // The Python script takes the simulator's place and, like it, gives its port as the first line
    // of output.
    TDevSimProcess server(
        {std::string(std::getenv("SUITE_SOURCE_DIR")) + "/tests/tools/peers/pymodbus_device.py"},
        "/usr/bin/python3", Folder + "/pymodbus.log");
    Devices(Tcp(std::atoi(server.FirstLine.c_str()), "1", ";ModbusTCP=TRUE"));
    std::vector<uint8_t> bytes = CountingBytes(20, 90);
    std::copy(bytes.begin(), bytes.end(), Input.Items(0)->Data);
    // Data agreed between the plug-in and the simulator could still share one misreading of the
    // protocol; a server with its own implementation would expose it.
    EXPECT_EQ(0, Run(2, 0));
    EXPECT_EQ(-1, Run(1, 0));
    EXPECT_EQ(bytes, OutBytes());
}

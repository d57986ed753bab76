/*
 * Checks the block loader, which moves parameter memory to and from a device either as file
 * records or as holding registers. Scripted devices fix the exact frames and the preconditions;
 * the simulator runs whole transfers over a pseudo-terminal and TCP, in RTU and ASCII, and injects
 * faults. Faults are consumed in order by successive attempts, so a test's fault list and its
 * sequence of calls depend on each other. The last test replaces the line with one that never
 * falls silent, to see the operation end by its deadline.
 */
#include "Shared/Units/MegaLoader.h"

#include "Shared/Protocols/Modbus.h"

#include "ProgressRecorder.h"
#include "ProtocolPeers.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include "io/IOSerial.h"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

namespace {

TTempFolder Folder;

// Bytes count up from first and wrap past FFh. Two areas with different first bytes below a 256
// apart differ at every position, so a block that was not transferred shows up in a comparison.
TBytes Area(size_t size, uint8_t first) {
    TBytes data(size);
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<uint8_t>(first + i);
    return data;
}

// The high byte goes first because ModbusCRC returns the checksum already swapped: its high half
// is the byte that Modbus puts on the wire first.
TBytes WithCRC(TBytes payload) {
    uint16_t crc = ModbusCRC(static_cast<int>(payload.size()), payload.data());
    payload.push_back(crc >> 8);
    payload.push_back(crc & 0xFF);
    return payload;
}

// Each fault needs its own option, so {"badcrc/3", "short:10"} becomes --fault badcrc/3 --fault
// short:10.
std::vector<std::string> Faults(std::initializer_list<const char*> faults) {
    std::vector<std::string> args;
    for (const char* f : faults) {
        args.push_back("--fault");
        args.push_back(f);
    }
    return args;
}

// Codes without a text give an empty string, not a placeholder; the text brings its own ": ", so
// an error message can end right after "MODBUS" for such a code.
TEST(LoaderErrorText, DeviceCodes) {
    struct {
        int Code;
        const char* Text;
    } cases[] = {
        {1, ": неверная функция"},
        {2, ": неверный адрес данных"},
        {3, ": неверное значение"},
        {4, ": сбой устройства"},
        {5, ""},
        {6, ": устройство занято"},
        {7, ""},
        {8, ": ключи активированы, включите игнорирование ключей"},
        {9, ": ошибка при записи ячейки памяти, повторите запись"},
        {0, ""},
        {255, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.Text, LoaderErrorText(c.Code)) << c.Code;
}

TEST(LoaderRecords, ReadRequestAndReplyLayout) {
    TScriptedDevice device;
    // The two length bytes nest: 15h = 21 counts the 06 and the 20 data bytes, and 16h = 22 also
    // counts the 15h byte itself.
    TBytes reply = Bytes({0x05, 0x14, 0x16, 0x15, 0x06});
    TBytes area = Area(20, 0xA0);
    reply.insert(reply.end(), area.begin(), area.end());
    device.Reply(WithCRC(reply));
    std::vector<uint8_t> data;
    EXPECT_EQ(20, LoaderReadRecord(device, data, 0, 20, true, 5, 20, true, false));
    ASSERT_EQ(1u, device.Written.size());
    // In absolute mode the file field is 80 00 and the next field is the byte offset; the length
    // 00 0A is in words, 10 for 20 bytes.
    EXPECT_EQ(WithCRC(Bytes({0x05, 0x14, 0x1D, 0x06, 0x80, 0x00, 0x00, 0x00, 0x00, 0x0A})),
              device.Written[0]);
    EXPECT_EQ(area, data);
}

TEST(LoaderRecords, RelativeModeAndAddressOne) {
    TScriptedDevice device;
    std::vector<uint8_t> data;
    // 94h is function 14h with the high bit set, which marks an exception; the byte after it is
    // the error code.
    device.Reply(WithCRC(Bytes({0x07, 0x94, 0x02})));
    // Without the device address the request goes to 1; the exception names the device.
    EXPECT_THROW_MSG(LoaderReadRecord(device, data, 40, 20, false, 7, 20, false, false), Exception,
                     "Ошибка 2 при чтении MODBUS: неверный адрес данных");
    // In relative mode the block number takes the place of the offset: 40 / 20 = 2, with zero as
    // the offset within the block.
    EXPECT_EQ(WithCRC(Bytes({0x01, 0x14, 0x1D, 0x06, 0x00, 0x02, 0x00, 0x00, 0x00, 0x0A})),
              device.Written[0]);
    EXPECT_TRUE(data.empty());
    // A relative address must fall on a block boundary, which 10 does not with blocks of 20. The
    // next call breaks another rule: 21 bytes do not fit in one block of 20.
    EXPECT_THROW(LoaderReadRecord(device, data, 10, 20, false, 7, 20, true, false),
                 EAssertionFailed);
    EXPECT_THROW(LoaderReadRecord(device, data, 0, 21, true, 7, 20, true, false), EAssertionFailed);
}

TEST(LoaderRecords, OddWriteIsPaddedAndMustBeEchoedWhole) {
    TScriptedDevice device;
    // Five bytes round up to 3 words, so a zero follows D5. The result of the write, 16, is the 10
    // header bytes plus the 6 padded data bytes, without the checksum.
    TBytes payload = Bytes({0x01, 0x15, 0x1D, 0x06, 0x80, 0x00, 0x00, 0x28, 0x00, 0x03, 0xD1, 0xD2,
                            0xD3, 0xD4, 0xD5, 0x00});
    device.Reply(WithCRC(payload));
    TBytes data = Bytes({0xD1, 0xD2, 0xD3, 0xD4, 0xD5});
    EXPECT_EQ(16, LoaderWriteRecord(device, data.data(), 40, 5, true, 1, 20, true, false));
    EXPECT_EQ(WithCRC(payload), device.Written[0]);
}

TEST(LoaderRecords, ParamsPreconditionIsAnAssertion) {
    TScriptedDevice device;
    std::vector<uint8_t> data{1};
    try {
        LoaderReadParams(device, data, 0, 201, 1, 20, true, true, false);
        ADD_FAILURE() << "nothing thrown";
    } catch (const EAssertionFailed& e) {
        // Position 0 means that the message begins with the source file. The number after "line "
        // is not compared, so moving the assertion within its file does not fail the test.
        EXPECT_EQ(
            0u, std::string(e.what()).find("Assertion failure (Shared/Units/MegaLoader.cpp, line "))
            << e.what();
    }
    // The length is refused before anything goes out on the line.
    EXPECT_TRUE(device.Written.empty());
}

class LoaderSim : public ::testing::TestWithParam<std::tuple<TSimLine, bool>> {
protected:
    TSimLine Line() const { return std::get<0>(GetParam()); }
    bool Ascii() const { return std::get<1>(GetParam()); }
};

// 45 bytes in blocks of 20: records 0, 20 and 40 of 20, 20 and 5 bytes.
TEST_P(LoaderSim, ParamsRoundTripInBlocks) {
    // The memory holds 64 bytes, more than the 45 asked for, so a last block read at its full 20
    // bytes would make the result too long.
    WriteHexFile("params.hex", Area(64, 0x10));
    TDevSim sim(Line(), {"--address", "5", "--hex", "params.hex"});
    auto device = sim.Connect();
    std::vector<uint8_t> data;
    EXPECT_EQ(45, LoaderReadParams(*device, data, 0, 45, 5, 20, true, true, Ascii()));
    EXPECT_EQ(Area(45, 0x10), data);

    // Both recorders are created after the first read, so what they hold up to the checks below
    // comes from the write alone.
    TRecordingHost host;
    TAttachedStatusBar attached;
    TBytes fresh = Area(45, 0x80);
    EXPECT_EQ(45, LoaderWriteParams(*device, fresh.data(), 0, 45, 5, 20, true, true, Ascii()));
    EXPECT_EQ((std::vector<TCursor>{crHourGlass, crDefault}), host.Cursors);
    EXPECT_EQ("Параметры записаны", attached.Bar.Panel_Text);
    // After each block the share written, rounded: 20, 40 and 45 of 45 bytes.
    EXPECT_EQ((std::vector<int>{0, 44, 89, 100}), attached.Bar.Bars.at(0)->Positions);

    EXPECT_EQ(45, LoaderReadParams(*device, data, 0, 45, 5, 20, true, true, Ascii()));
    EXPECT_EQ(fresh, data);
    // The requests are searched for in RTU only: an ASCII log holds character codes, where the
    // byte 05 appears as 30 35. The last block, 5 bytes at 28h, asks for 3 words both when read
    // and when written.
    if (!Ascii()) {
        std::string log = sim.Log();
        for (const char* request :
             {"05 14 1D 06 80 00 00 00 00 0A", "05 14 1D 06 80 00 00 14 00 0A",
              "05 14 1D 06 80 00 00 28 00 03", "05 15 1D 06 80 00 00 28 00 03"})
            EXPECT_NE(std::string::npos, log.find(request)) << request << "\n" << log;
    }
}

TEST_P(LoaderSim, ExceptionRepliesCarryTheDeviceText) {
    // One fault per call is enough because an exception reply is final. If the loader tried again,
    // the first call would use up the second fault and the error codes would no longer match.
    TDevSim sim(Line(), Faults({"exception:8", "exception:5", "exception:9"}));
    auto device = sim.Connect();
    std::vector<uint8_t> data;
    EXPECT_THROW_MSG(
        LoaderReadRecord(*device, data, 0, 20, true, 1, 20, true, Ascii()), Exception,
        "Ошибка 8 при чтении MODBUS: ключи активированы, включите игнорирование ключей");
    EXPECT_THROW_MSG(LoaderReadRecord(*device, data, 0, 20, true, 1, 20, true, Ascii()), Exception,
                     "Ошибка 5 при чтении MODBUS");
    TBytes area = Area(20, 0);
    EXPECT_THROW_MSG(
        LoaderWriteRecord(*device, area.data(), 0, 20, true, 1, 20, true, Ascii()), Exception,
        "Ошибка 9 при записи MODBUS: ошибка при записи ячейки памяти, повторите запись");
}

// Combine runs the suite for both lines in both framings, four sets in all; the name suffix keeps
// them apart in the output.
INSTANTIATE_TEST_SUITE_P(Lines, LoaderSim,
                         ::testing::Combine(::testing::Values(slPty, slTcp), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(LineName(std::get<0>(info.param))) +
                                    (std::get<1>(info.param) ? "Ascii" : "Rtu");
                         });

TEST(LoaderRecords, FailingThirdBlockKeepsTheFirstTwo) {
    WriteHexFile("params.hex", Area(45, 0x10));
    // The first two blocks of the write pass and the third is refused. The list is then used up,
    // so the read that follows is undisturbed.
    TDevSim sim(slPty, {"--hex", "params.hex", "--fault", "ok/2", "--fault", "exception:9"});
    auto device = sim.Connect();
    TRecordingHost host;
    TAttachedStatusBar attached;
    attached.Bar.Panel_Text = "Готово";
    TBytes fresh = Area(45, 0x80);
    EXPECT_THROW_MSG(
        LoaderWriteParams(*device, fresh.data(), 0, 45, 1, 20, true, true, false), Exception,
        "Ошибка 9 при записи MODBUS: ошибка при записи ячейки памяти, повторите запись");
    EXPECT_EQ((std::vector<TCursor>{crHourGlass, crDefault}), host.Cursors);
    EXPECT_EQ("Готово", attached.Bar.Panel_Text);
    // The previous panel text comes back after the failure, and the success text is never shown.
    EXPECT_EQ((std::vector<std::string>{"Запись параметров", "Готово"}), attached.Bar.PanelTexts);

    std::vector<uint8_t> data;
    LoaderReadParams(*device, data, 0, 45, 1, 20, true, true, false);
    TBytes expected = fresh;
    // Bytes 40 to 44 keep their old values 38h to 3Ch: blocks already written are not rolled back.
    // The temporary area lives until the end of this statement, so copying from its iterator is
    // valid.
    std::copy_n(Area(45, 0x10).begin() + 40, 5, expected.begin() + 40);
    EXPECT_EQ(expected, data);
}

TEST(LoaderRecords, WrongEchoOnEveryAttempt) {
    // A wrong echo is retried like a bad checksum, so it takes three of them to reach the error.
    TDevSim sim(slPty, Faults({"badecho/3"}));
    auto device = sim.Connect();
    TBytes area = Area(5, 1);
    EXPECT_THROW_MSG(LoaderWriteRecord(*device, area.data(), 40, 5, true, 1, 20, true, false),
                     Exception, "Неверный ответ при записи блока (адрес 40, длина 5)");
}

TEST(LoaderRecords, BadChecksThenWrongLength) {
    // The first read uses up badcrc/3. The second ends with a reply cut to 10 bytes, where 27 are
    // due: 5 header, 20 data and 2 checksum bytes.
    TDevSim sim(slTcp, Faults({"badcrc/3", "badcrc/2", "short:10"}));
    auto device = sim.Connect();
    std::vector<uint8_t> data;
    EXPECT_THROW_MSG(LoaderReadRecord(*device, data, 0, 20, true, 1, 20, true, false), Exception,
                     "Ошибка CRC при чтении блока (адрес 0, длина 20)");
    EXPECT_THROW_MSG(LoaderReadRecord(*device, data, 0, 20, true, 1, 20, true, false), Exception,
                     "Получен ответ неверного размера при чтении блока (адрес 0, длина 20)");
    EXPECT_TRUE(data.empty());
}

// Registers: block k at register Address + k * BlockSize / 2, RTU only.
TEST(LoaderRegisters, ParamsThroughHoldingRegisters) {
    TDevSim sim(slPty, {});
    auto device = sim.Connect();
    std::vector<uint8_t> data;
    // Two blocks of 4 bytes are read at registers 4 and 4 + 4 / 2 = 6. The bytes are the
    // little-endian floats 100.0 and 20.0.
    EXPECT_EQ(8, LoaderReadParams(*device, data, 4, 8, 1, 4, false, true, false));
    EXPECT_EQ(Bytes({0x00, 0x00, 0xC8, 0x42, 0x00, 0x00, 0xA0, 0x41}), data);

    TBytes text = Text("ABCDEF");
    // Six bytes split into 4 and 2: two registers at 20h, then one at 20h + 2 = 22h, as the log
    // lines below show.
    EXPECT_EQ(6, LoaderWriteParams(*device, text.data(), 32, 6, 1, 4, false, true, false));
    uint8_t back[6];
    ModbusReadBlock(*device, back, 1, 32, 3, 3, false);
    EXPECT_EQ(text, TBytes(back, back + 6));
    std::string log = sim.Log();
    EXPECT_NE(std::string::npos, log.find("in: 01 10 00 20 00 02 04 41 42 43 44")) << log;
    EXPECT_NE(std::string::npos, log.find("in: 01 10 00 22 00 01 02 45 46")) << log;
}

TEST(LoaderRegisters, WrongEchoAndBadCRCsOnEveryAttempt) {
    TDevSim sim(slPty, Faults({"badecho/3", "badcrc/3", "badcrc/3"}));
    auto device = sim.Connect();
    TBytes text = Text("AB");
    EXPECT_THROW_MSG(LoaderWriteRegisters(*device, text.data(), 32, 2, 1, 20), Exception,
                     "Неверный ответ CRC при записи блока параметров (адрес 32, длина 2)");
    EXPECT_THROW_MSG(LoaderWriteRegisters(*device, text.data(), 32, 2, 1, 20), Exception,
                     "Ошибка CRC при записи блока параметров (адрес 32, длина 2)");
    std::vector<uint8_t> data;
    // Seven bytes need 4 registers, so the frame is 3 + 8 + 2 = 13 bytes. After this error data
    // holds that raw frame, unlike a failed record read, which leaves it empty; a caller must not
    // use it as parameters.
    EXPECT_THROW_MSG(LoaderReadRegisters(*device, data, 4, 7, 1, 20), Exception,
                     "Ошибка CRC при чтении блока (адрес 4, длина 7)");
    EXPECT_EQ(13u, data.size()); // the whole reply frame: 4 registers, header and CRC
}

// A device that never stops sending: every read finds the line full, as a babbling device on a
// fast line does. A peer thread on a pseudo-terminal cannot promise that on a loaded machine.
class TBabblingDevice : public TIODevice {
public:
    TBabblingDevice() { FConnected = true; }
    void Open() override { FConnected = true; }
    // The buffer is filled before the base class sees it, and the base result is ignored: a read
    // reports the full Count.
    int Read(void* Buffer, int Count) override {
        std::memset(Buffer, 0x55, Count);
        TIODevice::Read(Buffer, Count);
        return Count;
    }
    int Write(const void* Buffer, int Count) override {
        TIODevice::Write(Buffer, Count);
        return Count;
    }
    // Input is pending at every check, so a drain that waits for an empty line can end only by its
    // deadline.
    int InputCount() override { return 4096; }
    bool WaitForInput(int) override { return true; }
};

// The drain before the request ends at the reply deadline with a clear text, and the traffic log
// stays within its rotation size.
TEST(LoaderRecords, ABabblingDeviceEndsTheOperationAtTheDeadline) {
    std::vector<uint8_t> data;
    auto start = std::chrono::steady_clock::now();
    {
        TBabblingDevice device;
        EXPECT_THROW_MSG(LoaderReadRecord(device, data, 0, 20, true, 1, 20, true, false), Exception,
                         "Устройство непрерывно передает данные: линия не освободилась за 3000 мс");
    }
    double seconds = SecondsSince(start);
    // The lower bound leaves 50 ms of slack under the 3000 ms deadline; the upper one rules out a
    // second full drain.
    EXPECT_GE(seconds, 2.95);
    EXPECT_LT(seconds, 6.0);
    EXPECT_LE(std::filesystem::file_size("io_debug.txt"), (16u << 20) + 4096u);
}

} // namespace

#include "Shared/Protocols/Modbus.h"

#include "Shared/Units/MegaLoader.h"
#include "io/IOSerial.h"

#include "ProtocolPeers.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace {

TTempFolder Folder;

std::string Describe(const TBytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

size_t CountRequests(const std::string& log) {
    size_t count = 0;
    for (size_t at = log.find(" in: "); at != std::string::npos; at = log.find(" in: ", at + 1))
        ++count;
    return count;
}

TEST(ModbusCRC, StandardCheckValues) {
    struct {
        TBytes Data;
        uint16_t CRC;
    } cases[] = {
        {Bytes({0x01, 0x03, 0x00, 0x00, 0x00, 0x01}), 0x840A},
        {Text("123456789"), 0x374B}, // the standard check value 4B37h, low byte first
        {TBytes(), 0xFFFF},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.CRC, ModbusCRC(static_cast<int>(c.Data.size()), c.Data.data()));
}

TEST(ModbusFrames, ReadRequestOnTheWireInBothModes) {
    TScriptedDevice rtu;
    rtu.Reply(Bytes({0x01, 0x04, 0x02, 0x12, 0x34, 0xB4, 0x47}));
    uint8_t data[2];
    EXPECT_EQ(5, ModbusReadBlock(rtu, data, 1, 99, 1, 4, false));
    ASSERT_EQ(1u, rtu.Written.size());
    EXPECT_EQ(Bytes({0x01, 0x04, 0x00, 0x63, 0x00, 0x01, 0xC1, 0xD4}), rtu.Written[0]);
    EXPECT_EQ(Bytes({0x12, 0x34}), TBytes(data, data + 2));

    TScriptedDevice ascii;
    ascii.Reply(Text(":0104021234B3\r\n"));
    EXPECT_EQ(5, ModbusReadBlock(ascii, data, 1, 99, 1, 4, true));
    ASSERT_EQ(1u, ascii.Written.size());
    EXPECT_EQ(":01040063000197\r\n", Describe(ascii.Written[0]));
    EXPECT_EQ(Bytes({0x12, 0x34}), TBytes(data, data + 2));
}

TEST(ModbusFrames, OverlongAsciiReplyIsRefusedAfterOneRequest) {
    TScriptedDevice device;
    std::vector<uint8_t> data(2 * 254);
    auto start = std::chrono::steady_clock::now();
    EXPECT_THROW_MSG(ModbusReadBlock(device, data.data(), 1, 0, 254, 3, true), Exception,
                     "Превышена длина ответа");
    EXPECT_LT(SecondsSince(start), 1.5); // no wait for the 3 s deadline
    EXPECT_EQ(1u, device.Written.size());
    EXPECT_EQ(0, device.ReadsSinceWrite);
}

TEST(ModbusFrames, PreconditionsAreAssertions) {
    TScriptedDevice device;
    uint8_t data[256] = {};
    EXPECT_THROW(ModbusReadBlock(device, data, 1, 0, 0, 3, false), EAssertionFailed);
    EXPECT_THROW(ModbusWriteBlock(device, data, 1, 0, 97, false), EAssertionFailed);
    EXPECT_THROW(ModbusWriteBlock(device, data, 1, 0, 0, false), EAssertionFailed);
    EXPECT_TRUE(device.Written.empty());
}

TEST(ModbusFrames, DeviceErrorsPassThrough) {
    TIOSerial closed;
    uint8_t data[2];
    EXPECT_THROW_MSG(ModbusReadBlock(closed, data, 1, 0, 1, 3, false), EIOSerialException,
                     "Соединение не установлено");
    EXPECT_THROW_MSG(ModbusDiagnostic(closed, 1, 8, 2, 0, true), EIOSerialException,
                     "Соединение не установлено");
}

// An exception reply ends the reply loop the moment it is complete.
TEST(ModbusFrames, ReplyEndsAtCompleteExceptionFrame) {
    TScriptedDevice device;
    device.Reply(Bytes({0x01, 0x83, 0x02, 0xC0, 0xF1}));
    uint8_t data[8];
    auto start = std::chrono::steady_clock::now();
    EXPECT_THROW_MSG(ModbusReadBlock(device, data, 1, 60, 4, 3, false), Exception,
                     "Ошибка 2 при чтении MODBUS");
    EXPECT_LT(SecondsSince(start), 1.5); // no wait for the 3 s deadline
    EXPECT_EQ(1u, device.Written.size());
}

// A byte of line noise before a reply costs one attempt: the next one starts on a clean line
// instead of reading the first reply's tail.
TEST(ModbusFrames, AStrayByteBeforeAReplyCostsOneAttempt) {
    TBytes reply = Bytes({0x01, 0x03, 0x04, 0x11, 0x22, 0x33, 0x44});
    uint16_t crc = ModbusCRC(static_cast<int>(reply.size()), reply.data());
    reply.push_back(crc >> 8);
    reply.push_back(crc & 0xFF);
    TBytes noisy = reply;
    noisy.insert(noisy.begin(), 0xFF);
    TScriptedDevice device;
    device.Reply(noisy);
    device.Reply(reply);
    device.Reply(reply);
    uint8_t data[4];
    EXPECT_EQ(7, ModbusReadBlock(device, data, 1, 0, 2, 3, false));
    EXPECT_EQ(Bytes({0x11, 0x22, 0x33, 0x44}), TBytes(data, data + 4));
    EXPECT_EQ(2u, device.Written.size());
}

// The rates outside the termios table that the connection dialog offers, against the simulator
// pacing its replies at the same rate.
TEST(ModbusFrames, NonStandardRatesReachTheSimulator) {
    for (int baud : {14400, 28800}) {
        TDevSim sim(slPty, {"--baud", std::to_string(baud)});
        TIOSerial port;
        port.SetPortName(sim.Address());
        port.SetBaudRate(baud);
        port.Open();
        uint8_t data[8];
        EXPECT_EQ(11, ModbusReadBlock(port, data, 1, 4, 4, 3, false)) << baud;
        EXPECT_EQ(Bytes({0x00, 0x00, 0xC8, 0x42}), TBytes(data, data + 4)) << baud;
    }
}

class ModbusSim : public ::testing::TestWithParam<std::tuple<TSimLine, bool>> {
protected:
    TSimLine Line() const { return std::get<0>(GetParam()); }
    bool Ascii() const { return std::get<1>(GetParam()); }
};

TEST_P(ModbusSim, ReadsRegisterBytesAsReceived) {
    TDevSim sim(Line(), {});
    auto device = sim.Connect();
    uint8_t data[8];
    EXPECT_EQ(11, ModbusReadBlock(*device, data, 1, 4, 4, 3, Ascii()));
    EXPECT_EQ(Bytes({0x00, 0x00, 0xC8, 0x42, 0x00, 0x00, 0xA0, 0x41}), TBytes(data, data + 8));
}

TEST_P(ModbusSim, WritesRegistersAndDiagnosticEchoes) {
    TDevSim sim(Line(), {"--address", "7"});
    auto device = sim.Connect();
    const uint8_t written[4] = {'T', 'e', 's', 't'};
    EXPECT_EQ(6, ModbusWriteBlock(*device, written, 7, 32, 2, Ascii()));
    uint8_t data[4];
    ModbusReadBlock(*device, data, 7, 32, 2, 3, Ascii());
    EXPECT_EQ(TBytes(written, written + 4), TBytes(data, data + 4));
    EXPECT_NO_THROW(ModbusDiagnostic(*device, 7, 8, 2, 0x8006, Ascii()));
}

TEST_P(ModbusSim, ExceptionRepliesEndAtOnce) {
    TDevSim sim(Line(), {});
    auto device = sim.Connect();
    uint8_t data[8] = {};
    auto start = std::chrono::steady_clock::now();
    EXPECT_THROW_MSG(ModbusReadBlock(*device, data, 1, 200, 2, 3, Ascii()), Exception,
                     "Ошибка 2 при чтении MODBUS");
    EXPECT_THROW_MSG(ModbusReadBlock(*device, data, 1, 50, 2, 4, Ascii()), Exception,
                     "Ошибка 2 при чтении MODBUS");
    EXPECT_THROW_MSG(ModbusWriteBlock(*device, data, 1, 175, 2, Ascii()), Exception,
                     "Ошибка 2 при записи MODBUS");
    EXPECT_LT(SecondsSince(start), 2.5); // not one 3 s deadline waited out
    EXPECT_EQ(3u, CountRequests(sim.Log())) << sim.Log();
}

INSTANTIATE_TEST_SUITE_P(Lines, ModbusSim,
                         ::testing::Combine(::testing::Values(slPty, slTcp), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(LineName(std::get<0>(info.param))) +
                                    (std::get<1>(info.param) ? "Ascii" : "Rtu");
                         });

// Faults the simulator injects, and the text that the last attempt is judged by.
struct TFaultCase {
    const char* Name;
    std::vector<std::string> Faults;
    bool Ascii;
    enum { opRead, opWrite, opDiagnostic, opReadRecord, opWriteRecord } Operation;
    const char* Message; // nullptr: the operation succeeds
    size_t Requests;
    bool LineEcho = false;    // the line hands back every request (devsim --echo)
    bool EchoSetting = false; // the device's Echo setting
};

class ModbusFaults : public ::testing::TestWithParam<TFaultCase> {};

// Each case ends with its text, and the next exchange on the same line reads the right values.
TEST_P(ModbusFaults, LastAttemptDecides) {
    const TFaultCase& c = GetParam();
    std::vector<std::string> args;
    for (const auto& f : c.Faults) {
        args.push_back("--fault");
        args.push_back(f);
    }
    if (c.LineEcho)
        args.push_back("--echo");
    TDevSim sim(slPty, args);
    auto device = sim.Connect();
    device->SetEcho(c.EchoSetting);
    uint8_t data[4] = {1, 2, 3, 4};
    std::vector<uint8_t> record;
    auto run = [&] {
        switch (c.Operation) {
        case TFaultCase::opRead:
            ModbusReadBlock(*device, data, 1, 4, 2, 3, c.Ascii);
            break;
        case TFaultCase::opWrite:
            ModbusWriteBlock(*device, data, 1, 32, 1, c.Ascii);
            break;
        case TFaultCase::opDiagnostic:
            ModbusDiagnostic(*device, 1, 8, 2, 0x8001, c.Ascii);
            break;
        case TFaultCase::opReadRecord:
            LoaderReadRecord(*device, record, 0, 5, true, 1, 20, true, c.Ascii);
            break;
        case TFaultCase::opWriteRecord:
            LoaderWriteRecord(*device, data, 1, 1, true, 1, 20, true, c.Ascii);
            break;
        }
    };
    if (c.Message)
        EXPECT_THROW_MSG(run(), Exception, c.Message);
    else
        EXPECT_NO_THROW(run());
    EXPECT_EQ(c.Requests, CountRequests(sim.Log())) << sim.Log();
    uint8_t ratio[4] = {};
    EXPECT_NO_THROW(ModbusReadBlock(*device, ratio, 1, 4, 2, 3, c.Ascii));
    EXPECT_EQ(Bytes({0x00, 0x00, 0xC8, 0x42}), TBytes(ratio, ratio + 4));
}

const TFaultCase FaultCases[] = {
    {"ThreeBadCRCs",
     {"badcrc/3"},
     false,
     TFaultCase::opRead,
     "Ошибка CRC при чтении блока (адрес 4, длина 2)",
     3},
    {"ThreeBadLRCs",
     {"badcrc/3"},
     true,
     TFaultCase::opRead,
     "Ошибка CRC при чтении блока (адрес 4, длина 2)",
     3},
    {"TwoBadCRCsThenGood", {"badcrc/2"}, false, TFaultCase::opRead, nullptr, 3},
    {"TwoPayloadBytesInLastAttempt",
     {"badcrc/2", "short:4"},
     false,
     TFaultCase::opRead,
     "Получен ответ неверного размера при чтении блока (адрес 4, длина 2)",
     3},
    {"ExceptionAfterBadCRC",
     {"badcrc", "exception:4"},
     true,
     TFaultCase::opRead,
     "Ошибка 4 при чтении MODBUS",
     2},
    {"WrongEchoOnWrite",
     {"badecho/3"},
     false,
     TFaultCase::opWrite,
     "Неверный ответ CRC при записи блока (адрес 32, длина 1)",
     3},
    {"BadCRCOnWrite",
     {"badcrc/3"},
     false,
     TFaultCase::opWrite,
     "Ошибка CRC при записи блока (адрес 32, длина 1)",
     3},
    {"WrongEchoThenGoodOnWrite", {"badecho/2"}, true, TFaultCase::opWrite, nullptr, 3},
    {"ExceptionOnWrite",
     {"exception:6"},
     false,
     TFaultCase::opWrite,
     "Ошибка 6 при записи MODBUS",
     1},
    {"DiagnosticWrongEcho",
     {"badecho"},
     false,
     TFaultCase::opDiagnostic,
     "Неверный ответ на функцию диагностики (функция 8, подфункция 2)",
     1},
    {"DiagnosticBadCRC",
     {"badcrc"},
     true,
     TFaultCase::opDiagnostic,
     "Ошибка CRC в ответе на функцию диагностики (функция 8, подфункция 2)",
     1},
    {"DiagnosticException",
     {"exception:1"},
     false,
     TFaultCase::opDiagnostic,
     "Получен ответ неверного размера на функцию диагностики (функция 8, подфункция 2)",
     1},
    // Another device's reply, or a reply to another function, is never taken for this one's.
    {"WrongAddressOnRead",
     {"wrongaddress/3"},
     false,
     TFaultCase::opRead,
     "Получен ответ устройства 2 вместо 1 при чтении блока (адрес 4, длина 2)",
     3},
    {"WrongFunctionOnRead",
     {"wrongfunction/3"},
     true,
     TFaultCase::opRead,
     "Получен ответ на функцию 4 вместо 3 при чтении блока (адрес 4, длина 2)",
     3},
    {"WrongAddressThenRightOnRead", {"wrongaddress/2"}, false, TFaultCase::opRead, nullptr, 3},
    {"WrongAddressOnWrite",
     {"wrongaddress/3"},
     false,
     TFaultCase::opWrite,
     "Получен ответ устройства 2 вместо 1 при записи блока (адрес 32, длина 1)",
     3},
    {"WrongFunctionOnWrite",
     {"wrongfunction/3"},
     true,
     TFaultCase::opWrite,
     "Получен ответ на функцию 17 вместо 16 при записи блока (адрес 32, длина 1)",
     3},
    {"DiagnosticWrongAddress",
     {"wrongaddress"},
     false,
     TFaultCase::opDiagnostic,
     "Получен ответ устройства 2 вместо 1 на функцию диагностики (функция 8, подфункция 2)",
     1},
    {"WrongFunctionOnReadRecord",
     {"wrongfunction/3"},
     false,
     TFaultCase::opReadRecord,
     "Получен ответ на функцию 21 вместо 20 при чтении блока (адрес 0, длина 5)",
     3},
    {"WrongAddressOnWriteRecord",
     {"wrongaddress/3"},
     true,
     TFaultCase::opWriteRecord,
     "Получен ответ устройства 2 вместо 1 при записи блока (адрес 1, длина 1)",
     3},
    // A device that answers twice leaves its second reply on the line for the next exchange.
    {"TwiceOnRead", {"twice"}, false, TFaultCase::opRead, nullptr, 1},
    {"TwiceOnDiagnostic", {"twice"}, true, TFaultCase::opDiagnostic, nullptr, 1},
    {"TwiceOnWriteRecord", {"twice"}, false, TFaultCase::opWriteRecord, nullptr, 1},
    // Noise before an ASCII frame is dropped up to its ":".
    {"NoiseBeforeAsciiRead", {"noise/all"}, true, TFaultCase::opRead, nullptr, 1},
    {"NoiseBeforeAsciiWrite", {"noise/all"}, true, TFaultCase::opWrite, nullptr, 1},
    {"NoiseBeforeAsciiReadRecord", {"noise/all"}, true, TFaultCase::opReadRecord, nullptr, 1},
    // A line that echoes: the copy of the request before a whole reply is skipped; where the
    // reply is the request itself, the Echo setting tells the first copy to be the echo.
    {"EchoOnRead", {}, false, TFaultCase::opRead, nullptr, 1, true},
    {"EchoOnAsciiRead", {}, true, TFaultCase::opRead, nullptr, 1, true},
    {"EchoOnWrite", {}, false, TFaultCase::opWrite, nullptr, 1, true},
    {"EchoOnAsciiWrite", {}, true, TFaultCase::opWrite, nullptr, 1, true},
    {"EchoOnReadRecord", {}, false, TFaultCase::opReadRecord, nullptr, 1, true},
    {"EchoOnAsciiReadRecord", {}, true, TFaultCase::opReadRecord, nullptr, 1, true},
    {"EchoOnDiagnosticWithTheSetting", {}, false, TFaultCase::opDiagnostic, nullptr, 1, true, true},
    {"EchoOnAsciiWriteRecordWithTheSetting",
     {},
     true,
     TFaultCase::opWriteRecord,
     nullptr,
     1,
     true,
     true},
    {"EchoWithASilentDeviceOnRead",
     {"silent/3"},
     true,
     TFaultCase::opRead,
     "Нет ответа от устройства при чтении блока (адрес 4, длина 2)",
     3,
     true},
    {"EchoWithASilentDeviceOnDiagnosticWithTheSetting",
     {"silent"},
     false,
     TFaultCase::opDiagnostic,
     "Нет ответа от устройства на функцию диагностики (функция 8, подфункция 2)",
     1,
     true,
     true},
    {"EchoWithASilentDeviceOnAsciiWriteRecordWithTheSetting",
     {"silent"},
     true,
     TFaultCase::opWriteRecord,
     "Нет ответа от устройства при записи блока (адрес 1, длина 1)",
     1,
     true,
     true},
    // Without the setting a diagnostic cannot tell its echo from the device's reply: it takes
    // the first copy, and the device's own is dropped before the next request.
    {"EchoOnDiagnosticWithoutTheSetting", {}, false, TFaultCase::opDiagnostic, nullptr, 1, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, ModbusFaults, ::testing::ValuesIn(FaultCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// A reply left on the line (a device that answers twice, or after the master gave up on it) is
// dropped before the next request: the current-ratio read does not show the voltage ratio.
TEST(ModbusStaleReplies, AreNotTakenForTheNextRequestsReply) {
    struct {
        const char* Fault;
        int PauseMs; // before the second read, so that a late reply has landed
    } cases[] = {{"twice/all", 0}, {"late:3500", 800}};
    for (bool ascii : {false, true})
        for (const auto& c : cases) {
            TDevSim sim(slPty, {"--fault", c.Fault});
            auto device = sim.Connect();
            uint8_t voltage[4] = {}, current[4] = {};
            ModbusReadBlock(*device, voltage, 1, 4, 2, 3, ascii);
            std::this_thread::sleep_for(std::chrono::milliseconds(c.PauseMs));
            ModbusReadBlock(*device, current, 1, 6, 2, 3, ascii);
            EXPECT_EQ(Bytes({0x00, 0x00, 0xC8, 0x42}), TBytes(voltage, voltage + 4)) << c.Fault;
            EXPECT_EQ(Bytes({0x00, 0x00, 0xA0, 0x41}), TBytes(current, current + 4)) << c.Fault;
        }
}

// An echo seen once makes the line an echoing one while it stays open: a diagnostic then waits
// for the device's own reply, and a silent device is no answer.
TEST(ModbusEcho, AnEchoSeenHoldsUntilTheLineCloses) {
    TDevSim sim(slPty, {"--echo", "--fault", "ok", "--fault", "silent", "--fault", "ok", "--fault",
                        "silent"});
    auto device = sim.Connect();
    uint8_t data[4];
    EXPECT_FALSE(device->Echoes());
    ModbusReadBlock(*device, data, 1, 4, 2, 3, false);
    EXPECT_TRUE(device->Echoes());
    EXPECT_THROW_MSG(ModbusDiagnostic(*device, 1, 8, 2, 0x8001, false), Exception,
                     "Нет ответа от устройства на функцию диагностики (функция 8, подфункция 2)");
    device->Close();
    device->Open();
    EXPECT_FALSE(device->Echoes());
    // Unknown again after the reopen: the lone copy of a diagnostic passes for its reply.
    ModbusReadBlock(*device, data, 1, 4, 2, 3, false);
    EXPECT_TRUE(device->Echoes());
}

// The collection drops a scripted echo and noise without a simulator in between.
TEST(ModbusEcho, ScriptedEchoAndNoiseAreSkipped) {
    TScriptedDevice device;
    const TBytes request = Bytes({0x01, 0x04, 0x00, 0x63, 0x00, 0x01, 0xC1, 0xD4});
    TBytes answer = request;
    const TBytes reply = Bytes({0x01, 0x04, 0x02, 0x12, 0x34, 0xB4, 0x47});
    answer.insert(answer.end(), reply.begin(), reply.end());
    device.Reply(answer);
    uint8_t data[2];
    EXPECT_EQ(5, ModbusReadBlock(device, data, 1, 99, 1, 4, false));
    EXPECT_EQ(Bytes({0x12, 0x34}), TBytes(data, data + 2));
    EXPECT_TRUE(device.Echoes());

    TScriptedDevice ascii;
    ascii.Reply(Text("\x7F~x:0104021234B3\r\n"));
    EXPECT_EQ(5, ModbusReadBlock(ascii, data, 1, 99, 1, 4, true));
    EXPECT_EQ(Bytes({0x12, 0x34}), TBytes(data, data + 2));
    EXPECT_EQ(1u, ascii.Written.size());
}

// A Modbus TCP device whose reply carries the transaction id of the request it answers.
class TMBAPScriptedDevice : public TScriptedDevice {
public:
    int Write(const void* Buffer, int Count) override {
        auto* bytes = static_cast<const uint8_t*>(Buffer);
        Reply(Bytes({bytes[0], bytes[1], 0x00, 0x00, 0x00, 0x05, 0x01, 0x03, 0x02, 0x12, 0x34}));
        return TScriptedDevice::Write(Buffer, Count);
    }
};

// The reply's line is in the traffic log as the exchange ends, not only when the next request
// goes out: a program killed right after a read leaves the whole exchange in the file.
TEST(ModbusTrafficLog, HoldsTheWholeExchangeOfAProgramKilledAfterIt) {
    const std::string time = R"(\d{1,2}:\d{2}:\d{2}\.\d{3})";
    struct {
        TModbusFraming Framing;
        const char* Reply; // of the scripted device; the Modbus TCP one makes its own
        std::string Out, In;
    } cases[] = {
        {false, "\x01\x03\x02\x12\x34\xB5\x33", "01 03 00 00 00 01 84 0A", "01 03 02 12 34 B5 33"},
        {true, ":0103021234B4\r\n", "3A 30 31 30 33 30 30 30 30 30 30 30 31 46 42 0D 0A",
         "3A 30 31 30 33 30 32 31 32 33 34 42 34 0D 0A"},
        {mmTCP, "", "([0-9A-F]{2} [0-9A-F]{2}) 00 00 00 06 01 03 00 00 00 01",
         "\\1 00 00 00 05 01 03 02 12 34"},
    };
    for (const auto& c : cases) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::unique_ptr<TScriptedDevice> device;
            if (c.Framing == mmTCP) {
                device = std::make_unique<TMBAPScriptedDevice>();
            } else {
                device = std::make_unique<TScriptedDevice>();
                device->Reply(Text(c.Reply));
            }
            uint8_t data[2] = {};
            try {
                ModbusReadBlock(*device, data, 1, 0, 1, 3, c.Framing);
            } catch (...) {
                _exit(1);
            }
            if (data[0] != 0x12 || data[1] != 0x34)
                _exit(2);
            ::kill(::getpid(), SIGKILL); // no destructor, no close: only what is in the file stays
            _exit(3);
        }
        int status = 0;
        ASSERT_EQ(child, ::waitpid(child, &status, 0));
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
        std::ifstream file(Folder.Path() + "/io_debug.txt", std::ios::binary);
        std::stringstream log;
        log << file.rdbuf();
        std::regex expected("Created on [^\r]*\r\n" + time + " out: " + c.Out + "\r\n" + time +
                            "  in: " + c.In + "\r\n");
        EXPECT_TRUE(std::regex_match(log.str(), expected)) << log.str();
    }
}

TEST(ModbusAscii, LowerCaseRepliesAreAccepted) {
    TDevSim sim(slTcp, {"--lower-case"});
    auto device = sim.Connect();
    uint8_t data[4];
    EXPECT_EQ(7, ModbusReadBlock(*device, data, 1, 4, 2, 3, true));
    EXPECT_EQ(Bytes({0x00, 0x00, 0xC8, 0x42}), TBytes(data, data + 4));
    EXPECT_NE(std::string::npos, sim.Log().find("out: 3A 30 31 30 33 30 34 30 30 30 30 63 38"))
        << sim.Log();
}

} // namespace

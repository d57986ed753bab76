// Exchanges that run into the 3000 ms reply deadline, kept together because they take seconds.
#include "Shared/Protocols/FT12.h"
#include "Shared/Protocols/Modbus.h"
#include "Shared/Units/MegaLoader.h"

#include "ProtocolPeers.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TTempFolder Folder;

struct TDeadlineCase {
    const char* Name;
    std::vector<std::string> Faults;
    void (*Run)(TIODevice& device);
    const char* Message;
    double MinSeconds, MaxSeconds;
};

// Each case has a buffer of its own: the cases run at the same time.
thread_local uint8_t Buffer[64];
thread_local std::vector<uint8_t> Data;

const TDeadlineCase Cases[] = {
    {"SilentRead",
     {"silent/all"},
     [](TIODevice& d) { ModbusReadBlock(d, Buffer, 1, 4, 2, 3, false); },
     "Нет ответа от устройства при чтении блока (адрес 4, длина 2)",
     8.9,
     11.0},
    {"SilentAsciiWrite",
     {"silent/all"},
     [](TIODevice& d) { ModbusWriteBlock(d, Buffer, 1, 32, 1, true); },
     "Нет ответа от устройства при записи блока (адрес 32, длина 1)",
     8.9,
     11.0},
    {"SilentDiagnosticHasOneAttempt",
     {"silent/all"},
     [](TIODevice& d) { ModbusDiagnostic(d, 1, 8, 2, 0x8000, false); },
     "Нет ответа от устройства на функцию диагностики (функция 8, подфункция 2)",
     2.95,
     4.0},
    {"SilentRecordReadHasOneAttempt",
     {"silent/all"},
     [](TIODevice& d) { LoaderReadRecord(d, Data, 0, 22, true, 1, 22, true, false); },
     "Нет ответа от устройства при чтении блока (адрес 0, длина 22)",
     2.95,
     4.0},
    {"SilentRecordWriteHasOneAttempt",
     {"silent/all"},
     [](TIODevice& d) { LoaderWriteRecord(d, Buffer, 20, 20, true, 1, 20, true, true); },
     "Нет ответа от устройства при записи блока (адрес 20, длина 20)",
     2.95,
     4.0},
    {"SilentRegisterRead",
     {"silent/all"},
     [](TIODevice& d) { LoaderReadRegisters(d, Data, 0, 8, 1, 20); },
     "Нет ответа от устройства при чтении блока (0, 8)",
     8.9,
     11.0},
    {"SilentRegisterWrite",
     {"silent/all"},
     [](TIODevice& d) { LoaderWriteRegisters(d, Buffer, 32, 2, 1, 20); },
     "Нет ответа от устройства при записи блока параметров (адрес 32, длина 2)",
     8.9,
     11.5},
    // Register reads have no early end: an exception reply waits out its attempt.
    {"RegisterReadException",
     {"exception:2"},
     [](TIODevice& d) { LoaderReadRegisters(d, Data, 60, 4, 1, 20); },
     "Ошибка 2 при чтении MODBUS: неверный адрес данных",
     2.95,
     4.0},
    {"RegisterWriteException",
     {"exception:4"},
     [](TIODevice& d) { LoaderWriteRegisters(d, Buffer, 60, 2, 1, 20); },
     "Ошибка 4 при записи MODBUS: сбой устройства",
     2.95,
     4.5},
    {"SilentFT12",
     {"silent/all"},
     [](TIODevice& d) { FT12Request(d, 1, 145, 0, 0, Buffer); },
     "Нет ответа от устройства на запрос FT1.2",
     8.9,
     11.0},
};

struct TOutcome {
    std::string Message;
    double Seconds = 0;
};

TOutcome RunCase(const TDeadlineCase& c) {
    std::vector<std::string> args;
    for (const auto& f : c.Faults) {
        args.push_back("--fault");
        args.push_back(f);
    }
    TDevSim sim(slPty, args);
    auto device = sim.Connect();
    TOutcome outcome{"nothing thrown"};
    auto start = std::chrono::steady_clock::now();
    try {
        c.Run(*device);
    } catch (const std::exception& e) {
        outcome.Message = e.what();
    }
    outcome.Seconds = SecondsSince(start);
    return outcome;
}

// The cases run side by side, each against a simulator of its own, so that together they take
// as long as the longest.
TEST(Deadlines, TextsAndDurations) {
    std::vector<TOutcome> outcomes(std::size(Cases));
    std::vector<std::thread> threads;
    for (size_t i = 0; i < std::size(Cases); ++i)
        threads.emplace_back([&, i] { outcomes[i] = RunCase(Cases[i]); });
    for (auto& t : threads)
        t.join();
    for (size_t i = 0; i < std::size(Cases); ++i) {
        SCOPED_TRACE(Cases[i].Name);
        EXPECT_EQ(Cases[i].Message, outcomes[i].Message);
        EXPECT_GE(outcomes[i].Seconds, Cases[i].MinSeconds);
        EXPECT_LT(outcomes[i].Seconds, Cases[i].MaxSeconds);
    }
}

// A reply that comes after the deadline is read by the next exchange: a record read drains it
// before its request. The reply comes 1.5 s after the 3 s deadline, so that no loaded machine
// sees it within the first attempt.
TEST(StaleReplies, LateReplyThenGoodOne) {
    TDevSim sim(slPty, {"--fault", "late:4500"});
    auto device = sim.Connect();
    uint8_t data[4];
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(7, ModbusReadBlock(*device, data, 1, 4, 2, 3, false));
    EXPECT_GE(SecondsSince(start), 2.95);
    EXPECT_EQ(Bytes({0x00, 0x00, 0xC8, 0x42}), TBytes(data, data + 4));
    ASSERT_TRUE(device->WaitForInput(2000)); // the late reply has arrived
    std::vector<uint8_t> record;
    EXPECT_EQ(4, LoaderReadRecord(*device, record, 0, 4, true, 1, 20, true, false));
    EXPECT_EQ(TBytes(4, 0), record);
}

} // namespace

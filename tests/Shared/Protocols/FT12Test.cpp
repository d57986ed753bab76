/*
 * Checks FT1.2 exchanges in two ways: a scripted device shows the exact bytes sent and handed
 * back, and the simulator shows how attempts end under injected faults. Faults are used up in
 * order, one per attempt, with "/3" covering three attempts, so a fault list and the requests
 * after it must be changed together.
 */
#include "Shared/Protocols/FT12.h"
#include "io/LineCounters.h"

#include "ProtocolPeers.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

// GoogleTest finds PrintTo through the type of its argument, so it stands outside the unnamed
// namespace. A failed comparison then shows the counts as plain numbers.
static void PrintTo(const TLineCounts& c, std::ostream* os) {
    *os << c.Requests << ' ' << c.Replies << ' ' << c.Timeouts << ' ' << c.CheckErrors << ' '
        << c.Exceptions;
}

namespace {

TTempFolder Folder;

// Bytes 4 and 5 are the mantissa, low byte first, and byte 6 is a signed power of two: 90 01 FE
// gives 400 x 2^-2 = 100. Without the int8_t cast FE would count as 254.
double Value(const uint8_t* reply) {
    return (reply[4] | reply[5] << 8) * std::ldexp(1.0, static_cast<int8_t>(reply[6]));
}

TEST(FT12, RequestFrameAndUncheckedStartAndEnd) {
    TScriptedDevice device;
    // Any start and end byte; bytes 1 to 7 sum to byte 8.
    device.Reply(Bytes({0x00, 0x03, 0x9E, 0x00, 0x00, 0x41, 0x00, 0x00, 0xE2, 0xFF}));
    uint8_t reply[8] = {};
    FT12Request(device, 3, 0x9E, 5, 0, reply);
    ASSERT_EQ(1u, device.Written.size());
    EXPECT_EQ(Bytes({0x10, 0x03, 0x9E, 0x05, 0x00, 0x00, 0xA6, 0x16}), device.Written[0]);
    EXPECT_EQ(Bytes({0x03, 0x9E, 0x00, 0x00, 0x41, 0x00, 0x00, 0xE2}), TBytes(reply, reply + 8));
}

TEST(FT12, AddressFAIsSentAndNotAwaited) {
    TScriptedDevice device;
    uint8_t reply[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    FT12Request(device, 0xFA, 0x91, 0x1234, 0, reply);
    // The parameter goes low byte first; the checksum is the low byte of FA + 91 + 34 + 12 = 1D1h.
    EXPECT_EQ(Bytes({0x10, 0xFA, 0x91, 0x34, 0x12, 0x00, 0xD1, 0x16}), device.Written.at(0));
    EXPECT_EQ(0, device.ReadsSinceWrite);
    EXPECT_EQ(Bytes({1, 2, 3, 4, 5, 6, 7, 8}), TBytes(reply, reply + 8));
}

class FT12Sim : public ::testing::TestWithParam<TSimLine> {};

TEST_P(FT12Sim, ReadsRatiosValuesAndUserData) {
    TDevSim sim(GetParam(), {"--address", "3", "--steady"});
    auto device = sim.Connect();
    uint8_t reply[8];
    FT12Request(*device, 3, 145, 0, 0, reply);
    EXPECT_EQ(3, reply[0]);
    EXPECT_EQ(100.0, Value(reply));
    FT12Request(*device, 3, 'U', 'a', 0, reply);
    EXPECT_NEAR(230.0, Value(reply), 0.01);
    FT12Request(*device, 3, 'F', 0, 0, reply);
    EXPECT_NEAR(50.0, Value(reply), 0.001);
    FT12Request(*device, 3, 158, 1, 0, reply);
    EXPECT_EQ('E', reply[4]);  // "DEVSIM 8613"
    EXPECT_EQ(0x10, reply[6]); // modification 1
}

INSTANTIATE_TEST_SUITE_P(Lines, FT12Sim, ::testing::Values(slPty, slTcp),
                         [](const auto& info) { return std::string(LineName(info.param)); });

TEST(FT12, LastAttemptDecides) {
    // A request makes up to three attempts. The first request uses up badcrc/3; the second gets
    // two bad checksums and a 9-byte reply, and that last one chooses the error text.
    TDevSim sim(slPty, {"--fault", "badcrc/3", "--fault", "badcrc/2", "--fault", "short:9",
                        "--fault", "badcrc/2"});
    auto device = sim.Connect();
    uint8_t reply[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    EXPECT_THROW_MSG(FT12Request(*device, 1, 145, 0, 0, reply), Exception,
                     "Ошибка CRC в ответе на запрос FT1.2");
    EXPECT_THROW_MSG(FT12Request(*device, 1, 145, 0, 0, reply), Exception,
                     "Получен ответ неверного размера на запрос FT1.2");
    EXPECT_EQ(TBytes(8, 9), TBytes(reply, reply + 8));
    FT12Request(*device, 1, 146, 0, 0, reply); // two bad checksums, then good
    EXPECT_EQ(20.0, Value(reply));
}

// A window's counters see every attempt: how each ended, and a request that awaits nothing.
TEST(FT12, TheLineCountersCountEachAttemptAndHowItEnded) {
    // "ok/1" covers the good third attempt of the first request, so the silence falls on the
    // second request.
    TDevSim sim(slPty, {"--fault", "badcrc/1", "--fault", "short:9", "--fault", "ok/1", "--fault",
                        "silent/1"});
    auto device = sim.Connect();
    TLineCounters counters;
    device->SetCounters(&counters);
    uint8_t reply[8];
    FT12Request(*device, 1, 145, 0, 0, reply); // a bad checksum, a short reply, a good one
    // The short reply counts as a time-out, not as a check error.
    EXPECT_EQ((TLineCounts{3, 1, 1, 1, 0}), counters.Counts());
    FT12Request(*device, 1, 145, 0, 0, reply); // silence, then a good reply
    EXPECT_EQ((TLineCounts{5, 2, 2, 1, 0}), counters.Counts());
    FT12Request(*device, FT12NoReplyAddress, 0x91, 0, 0, reply);
    EXPECT_EQ((TLineCounts{6, 2, 2, 1, 0}), counters.Counts());
}

} // namespace

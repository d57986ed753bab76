// The simulator checked against an independent Modbus master (libmodbus) and against frames
// worked out by hand, so that it speaks the standard and not only what our master expects.
#include "Shared/Protocols/FT12.h"
#include "Shared/Protocols/Modbus.h"
#include "Shared/Protocols/ProtocolPeers.h"

#include <gtest/gtest.h>
#include <modbus/modbus.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <set>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

TTempFolder Folder; // the traffic log of the devices lands there

// A libmodbus RTU master on the simulator's pseudo-terminal.
class TLibModbus {
public:
    explicit TLibModbus(const TDevSim& sim, int slave = 1) {
        FContext = modbus_new_rtu(sim.Address().c_str(), 57600, 'N', 8, 1);
        modbus_set_slave(FContext, slave);
        modbus_set_response_timeout(FContext, 0, 500000);
        Connected = modbus_connect(FContext) == 0;
    }
    ~TLibModbus() {
        modbus_close(FContext);
        modbus_free(FContext);
    }
    modbus_t* operator*() const { return FContext; }
    bool Connected = false;

private:
    modbus_t* FContext;
};

TEST(DevSimStandard, RegistersThroughAnIndependentMaster) {
    TDevSim sim(slPty, {"--address", "1,9", "--modification", "2", "--state", "0x0101"});
    TLibModbus master(sim, 9);
    ASSERT_TRUE(master.Connected);
    uint16_t regs[46] = {};
    // The coefficients 100 and 20 as IEEE singles, least significant byte first.
    ASSERT_EQ(4, modbus_read_registers(*master, 4, 4, regs));
    EXPECT_EQ((std::vector<uint16_t>{0x0000, 0xC842, 0x0000, 0xA041}),
              std::vector<uint16_t>(regs, regs + 4));

    const uint16_t text[2] = {0x4142, 0x4344};
    ASSERT_EQ(2, modbus_write_registers(*master, 32, 2, text));
    ASSERT_EQ(2, modbus_read_registers(*master, 32, 2, regs));
    EXPECT_EQ(0x4142, regs[0]);
    EXPECT_EQ(0x4344, regs[1]);

    ASSERT_EQ(46, modbus_read_input_registers(*master, 0, 46, regs));
    EXPECT_EQ(0x0101, regs[0]); // state register
    EXPECT_EQ(0x0020, regs[1]); // modification 2 in the upper bits of byte 3
    ASSERT_EQ(46, modbus_read_input_registers(*master, 200, 46, regs));
    ASSERT_EQ(45, modbus_read_input_registers(*master, 100, 45, regs));
}

// Reads of up to 125 holding registers, into the plain store past the mapped ones; and an RTU
// master at address 58, whose requests begin with the code of ':'.
TEST(DevSimStandard, LongHoldingReadsAndAddress58) {
    TDevSim sim(slPty, {"--address", "58"});
    TLibModbus master(sim, 58);
    ASSERT_TRUE(master.Connected);
    uint16_t regs[125] = {};
    const uint16_t words[3] = {0x1111, 0x2222, 0x3333};
    ASSERT_EQ(3, modbus_write_registers(*master, 120, 3, words));
    ASSERT_EQ(125, modbus_read_registers(*master, 0, 125, regs));
    EXPECT_EQ(0xC842, regs[5]); // the voltage coefficient 100, as mapped
    EXPECT_EQ((std::vector<uint16_t>{0x1111, 0x2222, 0x3333}),
              std::vector<uint16_t>(regs + 120, regs + 123));
    ASSERT_EQ(125, modbus_read_registers(*master, 47, 125, regs));
    EXPECT_EQ(0x2222, regs[121 - 47]);
    EXPECT_EQ(-1, modbus_read_registers(*master, 100, 125, regs)); // beyond the store
    EXPECT_EQ(EMBXILADD, errno);
}

TEST(DevSimStandard, ExceptionsAndFaultsAsAnIndependentMasterSeesThem) {
    TDevSim sim(slPty, {"--fault", "ok", "--fault", "badcrc", "--fault", "silent", "--fault",
                        "exception:6"});
    TLibModbus master(sim);
    ASSERT_TRUE(master.Connected);
    uint16_t regs[60];
    uint8_t id[64];
    EXPECT_EQ(-1, modbus_report_slave_id(*master, sizeof id, id)); // function 17: unknown
    EXPECT_EQ(EMBXILFUN, errno);
    EXPECT_EQ(-1, modbus_read_registers(*master, 0, 2, regs));
    EXPECT_EQ(EMBBADCRC, errno);
    modbus_flush(*master);
    EXPECT_EQ(-1, modbus_read_registers(*master, 0, 2, regs));
    EXPECT_EQ(ETIMEDOUT, errno);
    EXPECT_EQ(-1, modbus_read_registers(*master, 0, 2, regs));
    EXPECT_EQ(EMBXSBUSY, errno);
    EXPECT_EQ(-1, modbus_read_registers(*master, 170, 10, regs)); // beyond the holding store
    EXPECT_EQ(EMBXILADD, errno);
    EXPECT_EQ(-1, modbus_read_input_registers(*master, 46, 54, regs));
    EXPECT_EQ(EMBXILADD, errno);
}

// Raw frames on the line, with their replies worked out by hand.
class TRawLine {
public:
    explicit TRawLine(const TDevSim& sim) {
        FFd = ::open(sim.Address().c_str(), O_RDWR | O_NOCTTY);
        termios tio;
        ::tcgetattr(FFd, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(FFd, TCSANOW, &tio);
    }
    ~TRawLine() { ::close(FFd); }
    // Sends the bytes and collects `expected` bytes of reply within `wait` ms.
    TBytes Exchange(const TBytes& request, size_t expected, int wait = 1000) {
        EXPECT_EQ(static_cast<ssize_t>(request.size()),
                  ::write(FFd, request.data(), request.size()));
        TBytes reply;
        pollfd p{FFd, POLLIN, 0};
        while (reply.size() < expected && ::poll(&p, 1, wait) == 1) {
            uint8_t buffer[256];
            ssize_t n = ::read(FFd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            reply.insert(reply.end(), buffer, buffer + n);
        }
        return reply;
    }

private:
    int FFd;
};

TEST(DevSimFrames, AsciiAndFT12ByHand) {
    TDevSim sim(slPty, {"--steady"});
    TRawLine line(sim);
    EXPECT_EQ(Text(":0103040000C842EE\r\n"), line.Exchange(Text(":010300040002F6\r\n"), 19));
    EXPECT_EQ(Text(":0183027A\r\n"), line.Exchange(Text(":010300AC000C44\r\n"), 11));
    // 100 = C800h * 2^-9: mantissa low byte first, exponent F7h.
    EXPECT_EQ(Bytes({0x10, 0x01, 0x91, 0x00, 0x00, 0x00, 0xC8, 0xF7, 0x51, 0x16}),
              line.Exchange(Bytes({0x10, 0x01, 0x91, 0x00, 0x00, 0x00, 0x92, 0x16}), 10));
    // Not served, and a bad LRC: no reply.
    EXPECT_TRUE(line.Exchange(Text(":020300040002F5\r\n"), 1, 200).empty());
    EXPECT_TRUE(line.Exchange(Text(":010300040002F7\r\n"), 1, 200).empty());
}

// File records in the standard's own layout (sub-request of reference type 6), with CRCs
// worked out by hand: libmodbus cannot size these replies.
TEST(DevSimFrames, FileRecordsByHand) {
    std::string hex = ::testing::TempDir() + "devsim-records.hex";
    WriteHexFile(hex, Bytes({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    TDevSim sim(slPty, {"--hex", hex});
    TRawLine line(sim);
    TBytes write = Bytes({0x01, 0x15, 0x0B, 0x06, 0x80, 0x00, 0x00, 0x04, 0x00, 0x02, 0xAA, 0xBB,
                          0xCC, 0xDD, 0x9D, 0x4A});
    EXPECT_EQ(write, line.Exchange(write, write.size()));
    EXPECT_EQ(
        Bytes({0x01, 0x14, 0x08, 0x07, 0x06, 0x02, 0x03, 0xAA, 0xBB, 0xCC, 0xDD, 0x83, 0x38}),
        line.Exchange(
            Bytes({0x01, 0x14, 0x07, 0x06, 0x80, 0x00, 0x00, 0x02, 0x00, 0x03, 0x07, 0x25}), 13));
    ::unlink(hex.c_str());
}

// What a standard master may send: return query data (function 8, subfunction 0) echoes any even
// number of data bytes in both framings, a bad reference type of a record read is exception 2,
// and the device's own diagnostic subfunction 2 keeps its one data word.
TEST(DevSimFrames, DiagnosticDataOfAnyEvenLengthAndTheReferenceTypeException) {
    TDevSim sim(slPty, {});
    TRawLine line(sim);
    auto frame = [](const TBytes& payload, bool ascii) {
        return ModbusFrame(payload.data(), static_cast<int>(payload.size()), ascii);
    };
    for (bool ascii : {false, true}) {
        SCOPED_TRACE(ascii ? "ASCII" : "RTU");
        for (const TBytes& query :
             {Bytes({0x01, 0x08, 0x00, 0x00, 0x12, 0x34}),
              Bytes({0x01, 0x08, 0x00, 0x00, 0x12, 0x34, 0x56, 0x78}),
              Bytes({0x01, 0x08, 0x00, 0x00, 0xA5, 0x5A, 0x00, 0xFF, 0x3C, 0xC3})}) {
            const TBytes request = frame(query, ascii);
            EXPECT_EQ(request, line.Exchange(request, request.size()));
        }
        const TBytes badReference =
            frame(Bytes({0x01, 0x14, 0x07, 0x07, 0x80, 0x00, 0x00, 0x02, 0x00, 0x03}), ascii);
        const TBytes exception2 = frame(Bytes({0x01, 0x94, 0x02}), ascii);
        EXPECT_EQ(exception2, line.Exchange(badReference, exception2.size()));
        const TBytes oddData = frame(Bytes({0x01, 0x08, 0x00, 0x02, 0x80}), ascii);
        const TBytes exception3 = frame(Bytes({0x01, 0x88, 0x03}), ascii);
        EXPECT_EQ(exception3, line.Exchange(oddData, exception3.size(), 300));
    }
}

TEST(DevSimFrames, PacingTakesTheWireTime) {
    TDevSim sim(slPty, {"--baud", "1200"});
    TLibModbus master(sim);
    ASSERT_TRUE(master.Connected);
    uint16_t regs[46];
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(46, modbus_read_input_registers(*master, 0, 46, regs));
    // 8 request and 97 reply bytes at 10 bits a byte: 875 ms on a 1200 baud line; twice the
    // wire time would be too slow, a loaded machine is not.
    double seconds = SecondsSince(start);
    EXPECT_GE(seconds, 0.875);
    EXPECT_LT(seconds, 1.6);
}

float FloatAt(const uint8_t* bytes) {
    float value;
    std::memcpy(&value, bytes, 4);
    return value;
}

// The cut trigger and the ADC capture mode, as the plug-in's dialogs drive them.
TEST(DevSimDevice, CutsAndAdcCapture) {
    TDevSim sim(slPty, {"--steady", "--modification", "4"});
    auto device = sim.Connect();
    const uint8_t counter[2] = {0x05, 0x01}; // 261, low byte first
    ModbusWriteBlock(*device, counter, 1, 0, 1, false);
    uint8_t cut[90];
    ModbusReadBlock(*device, cut, 1, 100, 45, 4, false);
    EXPECT_EQ(0x05, cut[0]);
    EXPECT_EQ(0x01, cut[1]);
    EXPECT_FLOAT_EQ(5.0f, FloatAt(cut + 2 + 4 * 14));      // Ia
    EXPECT_TRUE(std::isnan(FloatAt(cut + 2 + 4 * 8)));     // Ua: none on a three-wire model
    EXPECT_NEAR(398.37f, FloatAt(cut + 2 + 4 * 11), 0.01); // Uab

    uint8_t reply[8];
    FT12Request(*device, 1, 119, 7, 0, reply); // "w": a cut numbered 7
    FT12Request(*device, 1, 'i', 'b', 0, reply);
    EXPECT_EQ(7, reply[2]);
    EXPECT_EQ(5.0, (reply[4] | reply[5] << 8) * std::ldexp(1.0, static_cast<int8_t>(reply[6])));

    uint8_t sample[2];
    ModbusReadBlock(*device, sample, 1, 99, 1, 4, false);
    EXPECT_EQ(0, sample[0] << 8 | sample[1]); // capture mode off
    ModbusDiagnostic(*device, 1, 8, 2, 0x8000, false);
    std::set<int> samples;
    for (int i = 0; i < 5; ++i) {
        ModbusReadBlock(*device, sample, 1, 99, 1, 4, false);
        samples.insert(sample[0] << 8 | sample[1]);
    }
    EXPECT_GT(samples.size(), 1u); // a sampled wave, not a constant
    ModbusDiagnostic(*device, 1, 8, 2, 0, false);
    ModbusReadBlock(*device, sample, 1, 99, 1, 4, false);
    EXPECT_EQ(0, sample[0] << 8 | sample[1]);
}

// Runs devsim with arguments that it must refuse; its exit status and the first line it writes
// on stderr.
std::pair<int, std::string> RefusedRun(std::vector<std::string> args) {
    std::string program = std::string(std::getenv("SUITE_BIN_DIR")) + "/devsim";
    std::string command = program;
    for (const auto& a : args)
        command += " '" + a + "'";
    command += " 2>&1 >/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    char line[256] = {};
    if (!std::fgets(line, sizeof line, pipe))
        line[0] = 0;
    int status = ::pclose(pipe);
    std::string text = line;
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

// A parameter file as the configurator saves it: the extended linear address 8000h first,
// which does not move the 16-bit addresses of the data records.
TEST(DevSimHexFiles, ReadsTheFilesTheSuiteWrites) {
    std::string hex = ::testing::TempDir() + "devsim-saved.hex";
    std::ofstream(hex) << ":0200000480007A\r\n:04FFF000AABBCCDDFF\r\n:00000001FF\r\n";
    TDevSim sim(slPty, {"--hex", hex});
    TRawLine line(sim);
    TBytes read = Bytes({0x01, 0x14, 0x07, 0x06, 0x80, 0x00, 0xFF, 0xF0, 0x00, 0x02});
    uint16_t crc = ModbusCRC(static_cast<int>(read.size()), read.data());
    read.push_back(crc >> 8);
    read.push_back(crc & 0xFF);
    TBytes reply = line.Exchange(read, 11);
    ASSERT_EQ(11u, reply.size());
    EXPECT_EQ(Bytes({0xAA, 0xBB, 0xCC, 0xDD}), TBytes(reply.begin() + 5, reply.begin() + 9));
    ::unlink(hex.c_str());

    // Extended address records without their two bytes are refused by their length.
    for (const char* record : {":00000002FE", ":00000004FC"}) {
        std::ofstream(hex) << record << "\r\n:00000001FF\r\n";
        auto [status, text] = RefusedRun({"--hex", hex});
        EXPECT_EQ(1, status);
        EXPECT_EQ("devsim: " + hex + ":1: wrong record length", text);
    }
    ::unlink(hex.c_str());
}

TEST(DevSimCommandLine, RefusedArgumentsAndForeignFiles) {
    struct {
        std::vector<std::string> Args;
        int Status;
        std::string Line;
    } cases[] = {
        {{"--fault", "bogus"}, 2, "devsim: unknown fault \"bogus\""},
        {{"--fault", "late"}, 2, "devsim: bad argument in fault \"late\""},
        {{"--fault", "exception:0"},
         2,
         "devsim: exception code out of 1..255 in fault \"exception:0\""},
        {{"--fault", "badcrc/0"}, 2, "devsim: bad repeat count in fault \"badcrc/0\""},
        {{"--address", "256"}, 2, "devsim: bad value for --address: 256"},
        {{"--tcp", "0", "--link", "x"},
         2,
         "devsim: --link belongs to the pseudo-terminal, not to --tcp"},
        {{"--hex", "/nonexistent.hex"}, 1, "devsim: cannot open /nonexistent.hex"},
    };
    for (const auto& c : cases) {
        auto [status, line] = RefusedRun(c.Args);
        EXPECT_EQ(c.Status, status) << c.Line;
        EXPECT_EQ(c.Line, line);
    }
    std::string file = ::testing::TempDir() + "devsim-not-a-link";
    std::ofstream(file) << "keep";
    auto [status, line] = RefusedRun({"--link", file});
    EXPECT_EQ(1, status);
    EXPECT_EQ(0u, line.find("devsim: cannot create the link " + file)) << line;
    std::ifstream kept(file);
    std::string content;
    kept >> content;
    EXPECT_EQ("keep", content);
    ::unlink(file.c_str());
}

} // namespace

// The caption table in the parameter memory orders registers 0 to 45 and the cut by display
// row; registers 200 to 245 and FT1.2 stay in quantity order.
TEST(DevSimDevice, CaptionTableOrdersTheDisplayRecord) {
    std::vector<uint8_t> memory(42, 0);
    memory[20] = 14; // row 1: Ia
    memory[21] = 30; // row 2: no quantity
    memory[22] = 17; // row 3: F
    std::string hex = ::testing::TempDir() + "devsim-captions.hex";
    WriteHexFile(hex, memory);
    TDevSim sim(slPty, {"--hex", hex, "--steady"});
    auto device = sim.Connect();
    uint8_t record[92], cut[90], quantities[92];
    ModbusReadBlock(*device, record, 1, 0, 46, 4, false);
    ModbusReadBlock(*device, cut, 1, 100, 45, 4, false);
    ModbusReadBlock(*device, quantities, 1, 200, 46, 4, false);
    EXPECT_FLOAT_EQ(5.0f, FloatAt(record + 4));
    EXPECT_TRUE(std::isnan(FloatAt(record + 8)));
    EXPECT_FLOAT_EQ(50.0f, FloatAt(record + 12));
    EXPECT_FLOAT_EQ(5.0f, FloatAt(cut + 2));
    EXPECT_FLOAT_EQ(50.0f, FloatAt(cut + 10));
    EXPECT_FLOAT_EQ(5.0f, FloatAt(quantities + 4 + 4 * 14));
    EXPECT_FLOAT_EQ(50.0f, FloatAt(quantities + 4 + 4 * 17));
    EXPECT_FLOAT_EQ(230.0f, FloatAt(quantities + 4 + 4 * 8));
    uint8_t reply[8];
    FT12Request(*device, 1, 'F', 0, 0, reply);
    EXPECT_EQ(50.0, (reply[4] | reply[5] << 8) * std::ldexp(1.0, static_cast<int8_t>(reply[6])));
    ::unlink(hex.c_str());
}

// tavrio as a technician runs it: against the simulator, through COM-name mapping and TCP.
#include "FullListener.h"
#include "PortHolder.h"
#include "ProgramRun.h"
#include "Shared/Protocols/ProtocolPeers.h"
#include "Shared/Units/Memory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <regex>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Constructed before main runs, so its path is ready when SetUpTestSuite needs it; the port links
// and the pymodbus log are placed under that path.
TTempFolder Folder;

// Runs the built program once and hands back its exit status and both output streams.
// SUITE_BIN_DIR must be set, since getenv gives null otherwise and a std::string cannot be built
// from null. The 20000 is the wait in milliseconds that the long scans below have to stay within.
TProgramRun Tavrio(const std::vector<std::string>& args) {
    return RunProgram(std::string(std::getenv("SUITE_BIN_DIR")) + "/tavrio", args, 20000);
}

// Returns the bytes unchanged, so comparisons see the CR LF line ends as they were written. A file
// that cannot be opened gives an empty string, which shows up as a failed comparison and not as an
// exception.
std::string ReadFile(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// One simulator serves the whole suite, so what one command writes is still there for the commands
// after it; a test added here starts from whatever the earlier ones left.
class TavrioSim : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The folder has to exist before the simulator puts its COM7 link there. TAVR_PORT_DIR is
        // set in this process for the programs it starts, which is how a bare COM7 on the command
        // line leads to that link.
        std::string ports = Folder.Path() + "/ports";
        ::mkdir(ports.c_str(), 0700);
        ::setenv("TAVR_PORT_DIR", ports.c_str(), 1);
        // Written before the simulator starts, because its --hex option names this file as the
        // initial parameter memory.
        WriteHexFile("start.hex", Bytes({0x11, 0x22, 0x33, 0x44, 0x55}));
        // Two addresses answer on this line: 1, which tavrio uses when no --address is given, and
        // 3. --steady holds the measured values still, and the fixed state and modification make
        // the first input registers predictable.
        Pty =
            new TDevSim(slPty, {"--link", ports + "/COM7", "--address", "1,3", "--steady",
                                "--state", "0x1234", "--modification", "3", "--hex", "start.hex"});
    }
    static void TearDownTestSuite() { delete Pty; }
    // Static because SetUpTestSuite runs before any fixture object exists.
    static TDevSim* Pty;
};

TDevSim* TavrioSim::Pty = nullptr;

// The rows depend on their order, since later ones read back what earlier ones wrote. Writing
// through address 3 and reading through address 1 also shows that both addresses share one
// parameter memory.
TEST_F(TavrioSim, RegistersAndRecordsThroughAPortName) {
    // Registers 4 to 7 hold two floats with the low byte first: 100.0 is 00 00 C8 42, so register
    // 5 reads 0xC842, or 51266, and 20.0 puts 0xA041 in register 7. Input register 1 is 0x0030
    // because modification 3 sits in the upper half of its low byte.
    struct {
        std::vector<std::string> Args;
        // The exact text expected on standard output. In the ft12 row 100.0 travels as mantissa
        // 0xC800 (51200) and exponent 0xF7 (-9), since 51200 / 512 = 100; the closing 99 is the
        // low byte of 0x299, the sum of the seven bytes before it.
        std::string Out;
    } cases[] = {
        {{"read-holding", "4", "4"},
         "4: 0 0x0000\n5: 51266 0xC842\n6: 0 0x0000\n7: 41025 0xA041\n"},
        {{"--ascii", "read-input", "0", "2"}, "0: 4660 0x1234\n1: 48 0x0030\n"},
        {{"write", "32", "0x4142", "17220"}, ""},
        {{"--ascii", "read-holding", "32", "2"}, "32: 16706 0x4142\n33: 17220 0x4344\n"},
        {{"read-record", "0", "5"}, "11 22 33 44 55\n"},
        {{"--address", "3", "write-record", "1", "0xAB", "205"}, ""},
        {{"read-record", "0", "5"}, "11 AB CD 44 55\n"},
        {{"diag", "2", "0x8001"}, ""},
        {{"--address", "3", "ft12", "145", "0"}, "03 91 12 34 00 C8 F7 99\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"--port", "COM7"};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        TProgramRun run = Tavrio(args);
        SCOPED_TRACE(c.Args[0]);
        // Expectations do not end the loop, so a bad row still lets the others report; rows that
        // read what it should have written may then fail as well.
        EXPECT_EQ(0, run.Status) << run.Err;
        EXPECT_EQ(c.Out, run.Out);
        EXPECT_EQ("", run.Err);
    }
}

// read-params saves 16-byte lines as the configurator does; write-params writes the file's
// first run of consecutive bytes.
TEST(Tavrio, ParameterFilesBothWays) {
    WriteHexFile("device.hex", Bytes({0x11, 0x22, 0x33, 0x44, 0x55}));
    TDevSim sim(slPty, {"--hex", "device.hex"});
    TProgramRun run = Tavrio({"--port", sim.Address(), "read-params", "21", "read.hex"});
    ASSERT_EQ(0, run.Status) << run.Err;
    // The 21 bytes asked for split into lines of 16 and 5. Bytes past the five loaded ones read as
    // zero, and each line ends in the two's complement of its byte sum: 10 + 11 + 22 + 33 + 44 +
    // 55 is 0x10F, so the second line closes with F1.
    EXPECT_EQ(":0200000480007A\r\n"
              ":1000000011223344550000000000000000000000F1\r\n"
              ":050010000000000000EB\r\n"
              ":00000001FF\r\n",
              ReadFile("read.hex"));

    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before tavrio opens it. The first two records join into bytes 0 to 5; the third puts 77
    // at 0x28, which is 40, beyond a gap.
    std::ofstream("write.hex") << ":04000000AABBCCDDEE\r\n:02000400EEFF0D\r\n:010028007760\r\n"
                                  ":00000001FF\r\n";
    run = Tavrio({"--port", sim.Address(), "--ascii", "write-params", "write.hex"});
    ASSERT_EQ(0, run.Status) << run.Err;
    EXPECT_EQ("", run.Out);
    // Six bytes were written, so positions 6 and 7 still show the zeros that were there before.
    run = Tavrio({"--port", sim.Address(), "read-record", "0", "8"});
    EXPECT_EQ("AA BB CC DD EE FF 00 00\n", run.Out);
    // Address 40 lies after the gap in write.hex, so its 77 must not have reached the device.
    run = Tavrio({"--port", sim.Address(), "read-record", "40", "1"});
    EXPECT_EQ("00\n", run.Out);
}

// write-params reads the area back: a device that stores one byte altered fails the write with
// that byte's address and both values, unless the read-back is turned off.
TEST(Tavrio, WriteParamsReadsTheAreaBack) {
    WriteHexFile("altered.hex", Bytes({0xAA, 0xBB, 0xCC}));
    // The fault applies to byte address 1 on all writes, so the BB sent there is stored as BC
    // while its neighbours stay intact.
    TDevSim sim(slPty, {"--fault", "alter:1/all"});
    TProgramRun run = Tavrio({"--port", sim.Address(), "write-params", "altered.hex"});
    EXPECT_EQ(1, run.Status);
    EXPECT_EQ("После записи прочитано другое значение: адрес 0001: записано BB, прочитано BC\n",
              run.Err);
    run = Tavrio({"--port", sim.Address(), "--no-read-back", "write-params", "altered.hex"});
    EXPECT_EQ(0, run.Status) << run.Err;
    // Shows that the success above came from leaving out the comparison and not from a good write:
    // the device still holds BC where BB was sent.
    run = Tavrio({"--port", sim.Address(), "read-record", "0", "3"});
    EXPECT_EQ("AA BC CC\n", run.Out);
}

// A parameter file as the configurator saves it (after its extended linear address record),
// served by the simulator and read back by tavrio, arrives byte for byte.
TEST(Tavrio, AParameterFileTheConfiguratorSavedRoundTrips) {
    TMemory image;
    TMemoryBlock* first = image.AddBlock(0, 16);
    for (int i = 0; i < 16; ++i)
        first->Data[i] = static_cast<uint8_t>(0xA0 + i);
    // Starts where the first block ends, so the image is 21 bytes without a gap and the read of 21
    // below covers exactly what was saved.
    TMemoryBlock* second = image.AddBlock(16, 5);
    // The length is given as 5 to leave out the terminating null of the string literal.
    std::memcpy(second->Data, "\x01\x02\x03\x04\x05", 5);
    image.SaveToHex("saved.hex", true);
    TDevSim sim(slPty, {"--hex", "saved.hex"});
    TProgramRun run = Tavrio({"--port", sim.Address(), "read-params", "21", "back.hex"});
    ASSERT_EQ(0, run.Status) << run.Err;
    // Compares the text of the files, so line lengths, record order and line ends must agree as
    // well as the data.
    EXPECT_EQ(ReadFile("saved.hex"), ReadFile("back.hex"));
}

// Keeps two kinds of failure apart: exit status 1 when the exchange with the device fails, and 2
// with the usage text when the command line is wrong. In both cases standard output stays empty,
// so a script cannot take an error for a value.
TEST(Tavrio, FailuresAndBadArguments) {
    // This simulator answers with Modbus exception 2, and the number has to appear in the message
    // on the error stream.
    TDevSim sim(slTcp, {"--fault", "exception:2/all"});
    TProgramRun failed = Tavrio({"--tcp", "127.0.0.1:" + sim.Address(), "read-holding", "0", "1"});
    EXPECT_EQ(1, failed.Status);
    EXPECT_EQ("", failed.Out);
    EXPECT_EQ("Ошибка 2 при чтении MODBUS\n", failed.Err);

    // Another device's reply, with a right CRC, is no value of this one.
    TDevSim other(slPty, {"--fault", "wrongaddress/all"});
    // tavrio asks address 1 by default, and the reply comes back marked as address 2. The message
    // must name both, along with the block that was being read.
    TProgramRun foreign = Tavrio({"--port", other.Address(), "read-holding", "4", "2"});
    EXPECT_EQ(1, foreign.Status);
    EXPECT_EQ("", foreign.Out);
    EXPECT_EQ("Получен ответ устройства 2 вместо 1 при чтении блока (адрес 4, длина 2)\n",
              foreign.Err);

    // Several rows sit just past a limit: 0x10000 is one more than a 16-bit register holds, 126 is
    // one more than the 125 registers of a single read, and 256 does not fit the one-byte address.
    // No device stands behind these ports and hosts, so the refusal has to come from the arguments
    // alone.
    const struct {
        std::vector<std::string> Args;
        const char* Error;
    } bad[] = {
        {{}, "give either --port or --tcp"},
        {{"--tcp", "127.0.0.1:1", "--timeout", "0", "read-input", "0", "1"},
         "bad --timeout value 0"},
        {{"--port", "COM7"}, "no operation"},
        {{"--port", "COM7", "read-holding", "1"}, "wrong number of arguments for read-holding"},
        {{"--port", "COM7", "--tcp", "localhost:1", "diag", "1", "2"},
         "give either --port or --tcp"},
        {{"--port", "COM7", "write", "1", "0x10000"}, "bad argument 0x10000"},
        {{"--port", "COM7", "read-input", "0", "126"}, "bad argument 126"},
        {{"--port", "COM7", "frobnicate"}, "unknown operation frobnicate"},
        {{"--tcp", "localhost", "read-input", "0", "1"}, "bad --tcp value localhost"},
        {{"--port", "COM7", "--address", "256", "read-input", "0", "1"}, "bad --address value 256"},
        {{"--port", "COM7", "read-params", "201", "x.hex"}, "bad argument 201"},
        {{"--port", "COM7", "--modbus-tcp", "read-input", "0", "1"}, "--modbus-tcp needs --tcp"},
        {{"--tcp", "h:502", "--rs485", "read-input", "0", "1"}, "--rs485 needs --port"},
        {{"--tcp", "h:502", "--modbus-tcp", "--ascii", "read-input", "0", "1"},
         "give either --ascii or --modbus-tcp"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.Error);
        TProgramRun run = Tavrio(c.Args);
        EXPECT_EQ(2, run.Status);
        // Compares the first line of the error stream by itself; the usage text follows it and
        // would break a comparison of the whole.
        EXPECT_EQ(std::string("tavrio: ") + c.Error, run.Err.substr(0, run.Err.find('\n')));
        // The leading line break in the search text requires the usage to start on a line of its
        // own.
        EXPECT_NE(std::string::npos, run.Err.find("\nИспользование: tavrio (--port COMn|ПУТЬ"));
        EXPECT_EQ("", run.Out);
    }
}

// A port that another program holds says so, with the program, instead of the system's text.
TEST(Tavrio, ABusyPortSaysWhoHoldsIt) {
    // The slave side is closed at once because only its name is needed. The master stays open
    // until the end, as the terminal behind that name would otherwise disappear before tavrio
    // tries it.
    int master = -1, slave = -1;
    char name[256];
    ASSERT_EQ(0, openpty(&master, &slave, name, nullptr, nullptr));
    ::close(slave);
    {
        // Lives in an inner block so that the holder is gone before the master is closed.
        TPortHolder holder(name);
        // Without a port that is really held, tavrio would fail for some other reason and the
        // message check would say nothing about the holder.
        ASSERT_TRUE(holder.Holding);
        TProgramRun run = Tavrio({"--port", name, "read-holding", "4", "2"});
        EXPECT_EQ(1, run.Status);
        EXPECT_EQ(std::string("Порт ") + name + " занят другой программой: " + holder.Named() +
                      "\n",
                  run.Err);
    }
    ::close(master);
}

// The traffic log's first line carries the date in the system's format: the C locale's here,
// where the built-in conventions would write dd.MM.yyyy.
TEST(Tavrio, TrafficLogFollowsTheSystemDateFormat) {
    // Started before LC_ALL is changed, so the setting below concerns the tavrio run and not the
    // simulator.
    TDevSim sim(slPty, {});
    ::setenv("LC_ALL", "C", 1);
    TProgramRun run = Tavrio({"--port", sim.Address(), "read-record", "0", "2"});
    ::unsetenv("LC_ALL");
    // Comes after unsetenv on purpose: a failed ASSERT returns from the test at once and would
    // leave LC_ALL set for the tests that follow.
    ASSERT_EQ(0, run.Status) << run.Err;
    std::string log = ReadFile("io_debug.txt");
    // Checks the shape of the line and not the moment, so the test does not depend on the clock.
    // The slashes and the two-digit year are what tell the C locale's format from the built-in
    // one.
    EXPECT_TRUE(
        std::regex_search(log, std::regex(R"(^Created on \d\d/\d\d/\d\d \d\d:\d\d:\d\d\r\n)")))
        << log;
}

// A host that takes no connection ends a command or a scan after the connect time-out, 1 s
// unless given.
TEST(Tavrio, ConnectTimeOutAndUnknownHosts) {
    TFullListener full;
    ASSERT_GT(full.Port, 0);
    std::string address = "127.0.0.1:" + std::to_string(full.Port);
    struct {
        std::vector<std::string> Args;
        // The least time the command may take, which is the connect time-out in force for that
        // row: 1000 ms by default, or the value given with --timeout.
        std::chrono::milliseconds AtLeast;
    } cases[] = {
        {{"--tcp", address, "read-input", "0", "1"}, std::chrono::milliseconds(1000)},
        {{"--timeout", "200", "--tcp", address, "read-input", "0", "1"},
         std::chrono::milliseconds(200)},
        {{"scan", "--tcp", address}, std::chrono::milliseconds(1000)},
        {{"scan", "--timeout", "200", "--tcp", address}, std::chrono::milliseconds(200)},
    };
    for (auto& c : cases) {
        // The first argument alone would not tell the rows apart, as two of them begin with scan;
        // the first two together do.
        SCOPED_TRACE(c.Args[0] + " " + c.Args[1]);
        auto start = std::chrono::steady_clock::now();
        TProgramRun run = Tavrio(c.Args);
        auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(1, run.Status);
        EXPECT_EQ("Соединение не установлено\n", run.Err);
        // The lower bound shows that the time-out was really waited for. The upper one leaves 3 s
        // for starting the program on a busy machine, so a 200 ms row passes from 200 ms to just
        // under 3.2 s.
        EXPECT_GE(took, c.AtLeast);
        EXPECT_LT(took, c.AtLeast + std::chrono::seconds(3));
    }
    // The .invalid domain is reserved and never resolves, so this reaches the name look-up failure
    // without depending on any real host.
    TProgramRun run = Tavrio({"--tcp", "nosuchhost.invalid:502", "read-input", "0", "1"});
    EXPECT_EQ(1, run.Status);
    EXPECT_EQ("Не удается найти узел nosuchhost.invalid\n", run.Err);
}

// A line with three devices, paced at a speed other than the default: each is found once,
// with its modification and user data, and no other address answers.
TEST(TavrioScan, FindsExactlyTheDevicesOnTheLine) {
    TDevSim sim(slPty, {"--address", "1,5,250", "--baud", "19200", "--modification", "3",
                        "--user-data", "PANEL 4"});
    // Both ends of the address range, with a probe long enough for a loaded machine; the silent
    // stretch between the devices stays well inside the helper's 20 s wait for output.
    TProgramRun run = Tavrio({"scan", "--port", sim.Address(), "--baud", "19200", "--address",
                              "1-60,200-250", "--probe", "150"});
    EXPECT_EQ(0, run.Status) << run.Err;
    // The columns are address, speed, protocol, model and user data, separated by tabs. At one 150
    // ms probe per address, the longest silent stretch is 6-60 and 200-249, 105 addresses or about
    // 15.8 s.
    EXPECT_EQ("1\t19200\tRTU\tПМ8613/2-4\tPANEL 4\n"
              "5\t19200\tRTU\tПМ8613/2-4\tPANEL 4\n"
              "250\t19200\tRTU\tПМ8613/2-4\tPANEL 4\n",
              run.Out);
    // Address 1 is on the line but outside the list 4-6,250, so it must not be printed.
    TProgramRun ascii = Tavrio(
        {"scan", "--port", sim.Address(), "--baud", "19200", "--address", "4-6,250", "--ascii"});
    EXPECT_EQ("5\t19200\tASCII\tПМ8613/2-4\tPANEL 4\n250\t19200\tASCII\tПМ8613/2-4\tPANEL 4\n",
              ascii.Out);
    // The line before the word, as the other operations take it.
    TProgramRun before =
        Tavrio({"--port", sim.Address(), "--baud", "19200", "scan", "--address", "5"});
    EXPECT_EQ(0, before.Status) << before.Err;
    EXPECT_EQ("5\t19200\tRTU\tПМ8613/2-4\tPANEL 4\n", before.Out);
}

// Modbus TCP: every kind of request in its own frames, and the scan asks the unit ids over the
// one connection.
TEST(TavrioModbusTCP, EveryOperationAgainstTheSimulator) {
    // Distinct values let the rows below tell which bytes were read: four bytes from address 2 are
    // 03 04 05 06.
    WriteHexFile("tcp.hex", Bytes({1, 2, 3, 4, 5, 6, 7, 8}));
    TDevSim sim(slTcp, {"--modbus-tcp", "--address", "1,3", "--steady", "--state", "0x1234",
                        "--modification", "3", "--hex", "tcp.hex", "--user-data", "GW"});
    const std::string tcp = "127.0.0.1:" + sim.Address();
    // Takes the arguments by value, so inserting the shared options leaves the table row as it
    // was. Everything sent through it goes to unit 3.
    auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"--tcp", tcp, "--modbus-tcp", "--address", "3"});
        return Tavrio(args);
    };
    // The order matters: the record write puts 9 and 8 at addresses 0 and 1 before read-params
    // saves the first four bytes.
    const struct {
        std::vector<std::string> Args;
        std::string Out;
    } cases[] = {
        {{"read-input", "0", "2"}, "0: 4660 0x1234\n1: 48 0x0030\n"},
        {{"write", "40", "0x4142"}, ""},
        {{"read-holding", "40", "1"}, "40: 16706 0x4142\n"},
        {{"diag", "2", "0x8001"}, ""},
        {{"read-record", "2", "4"}, "03 04 05 06\n"},
        {{"write-record", "0", "9", "8"}, ""},
        {{"read-params", "4", "tcp-out.hex"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args[0]);
        TProgramRun r = run(c.Args);
        EXPECT_EQ(0, r.Status) << r.Err;
        EXPECT_EQ(c.Out, r.Out);
    }
    // read-params prints nothing, so its result is checked by loading the file it saved. The block
    // count is asserted first because Blocks(0) is used right after.
    TMemory saved;
    saved.LoadFromHex("tcp-out.hex");
    ASSERT_EQ(1, saved.BlockCount());
    EXPECT_EQ(Bytes({9, 8, 3, 4}), TBytes(saved.Blocks(0)->Data, saved.Blocks(0)->Data + 4));
    // Proves that the requests arrived in Modbus TCP frames and not as RTU frames carried over the
    // same kind of connection.
    EXPECT_NE(std::string::npos, sim.Log().find("MBAP in: ")) << sim.Log();

    TProgramRun scan = Tavrio({"scan", "--tcp", tcp, "--modbus-tcp", "--address", "1-5"});
    EXPECT_EQ(0, scan.Status) << scan.Err;
    // Units 2, 4 and 5 must be absent, and the speed column holds a dash because a TCP connection
    // has no line speed.
    EXPECT_EQ("1\t-\tTCP\tПМ8613/2-4\tGW\n3\t-\tTCP\tПМ8613/2-4\tGW\n", scan.Out);
}

// A pseudo-terminal has no RS-485 mode: --rs485 ends the command with the driver's refusal and
// the device hears nothing.
TEST(Tavrio, RS485OnAPortWithoutTheModeIsRefusedBeforeAnythingIsSent) {
    TDevSim sim(slPty, {});
    TProgramRun run = Tavrio({"--port", sim.Address(), "--rs485", "read-input", "0", "1"});
    EXPECT_EQ(1, run.Status);
    EXPECT_EQ("Драйвер порта " + sim.Address() +
                  " не поддерживает режим RS-485: используйте преобразователь с автоматическим "
                  "переключением направления\n",
              run.Err);
    // The simulator's log marks incoming frames with " in: ", as in the "MBAP in: " looked for
    // above, so its absence means that no request arrived.
    EXPECT_EQ(std::string::npos, sim.Log().find(" in: ")) << sim.Log();
}

// The IPv6 loopback in brackets, and a host name, reach the same device.
TEST(TavrioModbusTCP, IPv6LoopbackAndHostNames) {
    // The brackets separate the address from the port, as an IPv6 address contains colons itself.
    TDevSim v6(slTcp, {"--modbus-tcp", "--ipv6", "--steady", "--state", "0x1234"});
    TProgramRun run =
        Tavrio({"--tcp", "[::1]:" + v6.Address(), "--modbus-tcp", "read-input", "0", "1"});
    EXPECT_EQ(0, run.Status) << run.Err;
    EXPECT_EQ("0: 4660 0x1234\n", run.Out);
    // Has a different state from the first simulator, 0x4321 or 17185, so the answer shows which
    // device was reached. It runs without --modbus-tcp, as does the command below.
    TDevSim v4(slTcp, {"--steady", "--state", "0x4321"});
    run = Tavrio({"--tcp", "localhost:" + v4.Address(), "read-input", "0", "1"});
    EXPECT_EQ(0, run.Status) << run.Err;
    EXPECT_EQ("0: 17185 0x4321\n", run.Out);
}

// pymodbus, an independent Modbus TCP server, plays the device's register map and parameter
// memory: every tavrio operation of the register map and the block loader works against it. (Its
// diagnostic subfunction 2 answers its own diagnostic register, not the transducer's echo.)
TEST(TavrioModbusTCP, EveryOperationAgainstPymodbus) {
    // A failed import gives a non-zero status and skips the test. The check uses the same
    // interpreter that runs the server below.
    if (::system("/usr/bin/python3 -c 'import pymodbus' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3-pymodbus is not installed (scripts/setup installs it)";
    TDevSimProcess server(
        {std::string(std::getenv("SUITE_SOURCE_DIR")) + "/tests/tools/peers/pymodbus_device.py"},
        "/usr/bin/python3", Folder.Path() + "/pymodbus.log");
    // The first line the server prints is its port number.
    const std::string tcp = "127.0.0.1:" + server.FirstLine;
    // The write goes to unit 7 and is read back from the default unit 1, so the server has to keep
    // one register map for both. The last row sends back the file saved by the row before it,
    // which leaves the memory as it was.
    const struct {
        std::vector<std::string> Args;
        std::string Out;
    } cases[] = {
        {{"read-holding", "0", "2"}, "0: 1000 0x03E8\n1: 1001 0x03E9\n"},
        {{"read-input", "0", "1"}, "0: 4660 0x1234\n"},
        {{"--address", "7", "write", "5", "0x4142"}, ""},
        {{"read-holding", "5", "1"}, "5: 16706 0x4142\n"},
        {{"read-record", "2", "4"}, "07 0A 0D 10\n"},
        {{"write-record", "0", "9", "8"}, ""},
        {{"read-params", "4", "py.hex"}, ""},
        {{"write-params", "py.hex"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args[0]);
        std::vector<std::string> args{"--tcp", tcp, "--modbus-tcp"};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        TProgramRun r = Tavrio(args);
        EXPECT_EQ(0, r.Status) << r.Err;
        EXPECT_EQ(c.Out, r.Out);
    }
    TMemory saved;
    saved.LoadFromHex("py.hex");
    ASSERT_EQ(1, saved.BlockCount());
    // The 9 and 8 come from write-record; 7 and 10 are the untouched bytes that read-record
    // printed as 07 0A.
    EXPECT_EQ(Bytes({9, 8, 7, 10}), TBytes(saved.Blocks(0)->Data, saved.Blocks(0)->Data + 4));
    TProgramRun scan = Tavrio({"scan", "--tcp", tcp, "--modbus-tcp", "--address", "1-8"});
    EXPECT_EQ(0, scan.Status) << scan.Err;
    // The line for unit 1 must come first. Only the beginnings of the lines are compared, up to
    // the protocol column.
    EXPECT_EQ(0u, scan.Out.find("1\t-\tTCP\t")) << scan.Out;
    EXPECT_NE(std::string::npos, scan.Out.find("\n7\t-\tTCP\t")) << scan.Out;
}

// mbpoll, an independent Modbus TCP client, reads the simulator: 1 and 125 registers, and an
// exception reply.
TEST(TavrioModbusTCP, MbpollReadsTheSimulator) {
    if (::access("/usr/bin/mbpoll", X_OK) != 0)
        GTEST_SKIP() << "mbpoll is not installed (scripts/setup installs it)";
    TDevSim sim(slTcp, {"--modbus-tcp", "--address", "7", "--steady", "--state", "0x1234"});
    // mbpoll counts registers from 1, so -r 1 is register 0 on the wire; -t 3 reads input
    // registers, -t 4 holding registers, and -1 polls once instead of repeating.
    auto mbpoll = [&](const std::string& count, const std::string& type) {
        return RunProgram("/usr/bin/mbpoll",
                          {"-m", "tcp", "-p", sim.Address(), "-a", "7", "-t", type, "-r", "1", "-c",
                           count, "-1", "127.0.0.1"},
                          20000);
    };
    TProgramRun one = mbpoll("1", "3");
    EXPECT_EQ(0, one.Status) << one.Err;
    EXPECT_NE(std::string::npos, one.Out.find("[1]: \t4660")) << one.Out;
    // 125 is the most one request may ask for; its 250 data bytes still fit the one-byte count in
    // the reply.
    TProgramRun many = mbpoll("125", "4:hex");
    EXPECT_EQ(0, many.Status) << many.Err;
    EXPECT_NE(std::string::npos, many.Out.find("[125]:")) << many.Out;
    EXPECT_EQ(std::string::npos, many.Out.find("[126]:"));

    TDevSim failing(slTcp, {"--modbus-tcp", "--address", "7", "--fault", "exception:2/all"});
    TProgramRun refused = RunProgram(
        "/usr/bin/mbpoll",
        {"-m", "tcp", "-p", failing.Address(), "-a", "7", "-r", "1", "-c", "1", "-1", "127.0.0.1"},
        20000);
    // Modbus exception 2 is "Illegal data address". Both streams are searched, so it does not
    // matter which one mbpoll uses for the text.
    EXPECT_NE(std::string::npos, (refused.Out + refused.Err).find("Illegal data address"))
        << refused.Out << refused.Err;
}

// The scan has its own usage text, and status 2 must come with it. The rows cover address 0, a
// descending range, a list ending in a comma, zero times and an option without its value.
TEST(TavrioScan, BadListsAreRefusedWithTheUsage) {
    const std::vector<std::string> bad[] = {
        {"scan"},
        {"scan", "--port", "COM7", "--address", "0-3"},
        {"scan", "--port", "COM7", "--address", "9-5"},
        {"scan", "--port", "COM7", "--baud", "9600,"},
        {"scan", "--port", "COM7", "--probe", "0"},
        {"scan", "--port", "COM7", "--parity"},
        {"scan", "--tcp", "localhost:1", "--timeout", "0"},
    };
    for (const auto& args : bad) {
        TProgramRun run = Tavrio(args);
        EXPECT_EQ(2, run.Status) << args.back();
        EXPECT_NE(std::string::npos, run.Err.find("Использование: tavrio scan")) << run.Err;
    }
    // The message has to repeat the list as it was typed, so the user can see which argument was
    // refused.
    EXPECT_NE(std::string::npos, Tavrio({"scan", "--port", "COM7", "--address", "0-3"})
                                     .Err.find("Неверный список адресов: 0-3"));
}

} // namespace

// tavrio provision against the simulator: a production line of devices, one of them silent, a
// device that alters a field as it stores it, the report, --resume and the refusals that come
// before anything is sent.
#include "ProgramRun.h"
#include "Shared/Protocols/ProtocolPeers.h"
#include "Shared/Units/Memory.h"
#include "Shared/Units/StrRoutines.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

namespace {

TTempFolder Folder;

const char* const AddressField = "Преобразователь ПМ8613/Связь/Адрес устройства";

std::string Bin(const std::string& program) {
    return std::string(std::getenv("SUITE_BIN_DIR")) + "/" + program;
}

TProgramRun Tavrio(const std::vector<std::string>& args) {
    return RunProgram(Bin("tavrio"), args, 30000);
}

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// The report's rows with the time column cut off (it is checked for its form).
std::vector<std::string> RowsWithoutTime(const std::string& report) {
    std::vector<std::string> rows;
    const std::regex time("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2},");
    for (const std::string& line : Lines(report)) {
        if (rows.empty()) {
            rows.push_back(line);
            continue;
        }
        EXPECT_TRUE(std::regex_search(line, time)) << line;
        rows.push_back(line.substr(line.find(',') + 1));
    }
    return rows;
}

// The output's lines with the device's time ("12 мс") cut off.
std::vector<std::string> OutputWithoutTimes(const std::string& out) {
    std::vector<std::string> lines;
    for (const std::string& line : Lines(out)) {
        EXPECT_TRUE(std::regex_search(line, std::regex("\t\\d+ мс$"))) << line;
        lines.push_back(line.substr(0, line.rfind('\t')));
    }
    return lines;
}

// The demo scheme's new parameter file, as the configurator makes it.
std::string DemoFile() {
    const std::string file = Folder.Path() + "/TAVR.hex";
    static const bool made = [&] {
        return RunProgram(Bin("configurator"), {"--new", Bin("TAVR.scm"), "-o", file}).Status == 0;
    }();
    EXPECT_TRUE(made);
    return file;
}

// The parameter area of one device, as tavrio reads it.
std::string DeviceArea(const TDevSim& sim, int address) {
    TProgramRun run = Tavrio(
        {"--port", sim.Address(), "--address", std::to_string(address), "read-record", "0", "52"});
    EXPECT_EQ(0, run.Status) << run.Err;
    return run.Out;
}

std::string FileArea() {
    TMemory image;
    image.LoadFromHex(DemoFile());
    std::vector<uint8_t> bytes(52);
    image.Transfer(0, 52, bytes.data(), false);
    return HexDump(bytes.data(), bytes.size()) + "\n";
}

std::vector<std::string> Provision(const TDevSim& sim, std::vector<std::string> more) {
    std::vector<std::string> args{"--port",   sim.Address(), "provision",    "--hex",
                                  DemoFile(), "--scheme",    Bin("TAVR.scm")};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

const char* const Header = "Время,Устройство,Адрес,Данные пользователя до,Данные пользователя "
                           "после,Результат,Различия или ошибка";

} // namespace

// Addresses 1, 5 and 250 on one line, 5 silent: two devices written with their own addresses,
// one failed with the time-out text, exit 1; --resume writes only address 5 and appends its row.
TEST(TavrioProvision, ALineOfDevicesWithOneSilentAndAResume) {
    TDevSim sim(slPty, {"--address", "1,250", "--separate"});
    const std::string report = Folder.Path() + "/line.csv";
    TProgramRun run =
        Tavrio(Provision(sim, {"--address", "1,5,250", "--set",
                               std::string(AddressField) + "={address}", "--report", report}));
    EXPECT_EQ(1, run.Status) << run.Err;
    EXPECT_EQ("", run.Err);
    const std::string silent = "Нет ответа от устройства при чтении блока (адрес 32, длина 16)";
    EXPECT_EQ((std::vector<std::string>{"1\tDEVSIM 8613\tуспешно", "5\t-\tошибка: " + silent,
                                        "250\tDEVSIM 8613\tуспешно"}),
              OutputWithoutTimes(run.Out));
    const std::string device = sim.Address();
    EXPECT_EQ((std::vector<std::string>{Header, device + ",1,DEVSIM 8613,DEVSIM 8613,успешно,",
                                        device + ",5,-,-,ошибка,\"" + silent + "\"",
                                        device + ",250,DEVSIM 8613,DEVSIM 8613,успешно,"}),
              RowsWithoutTime(ReadFile(report)));

    // The file's own address is 1: device 1 holds the file as it is, device 250 its address.
    const std::string file = FileArea();
    EXPECT_EQ("01", file.substr(0, 2));
    EXPECT_EQ(file, DeviceArea(sim, 1));
    EXPECT_EQ("FA" + file.substr(2), DeviceArea(sim, 250));

    run = Tavrio(
        Provision(sim, {"--address", "1,5,250", "--set", std::string(AddressField) + "={address}",
                        "--report", report, "--resume"}));
    EXPECT_EQ(1, run.Status);
    EXPECT_EQ((std::vector<std::string>{"5\t-\tошибка: " + silent}), OutputWithoutTimes(run.Out));
    const std::vector<std::string> rows = RowsWithoutTime(ReadFile(report));
    ASSERT_EQ(5u, rows.size());
    EXPECT_EQ(device + ",5,-,-,ошибка,\"" + silent + "\"", rows[4]);
}

// A device that stores the speed one higher fails with the field's path and both values; without
// the read-back the same write is taken.
TEST(TavrioProvision, ADeviceThatAltersAFieldIsReportedByItsPath) {
    TDevSim sim(slPty, {"--fault", "alter:1/all"});
    const std::string report = Folder.Path() + "/altered.csv";
    TProgramRun run = Tavrio(Provision(sim, {"--address", "1", "--report", report}));
    EXPECT_EQ(1, run.Status);
    const std::string altered = "После записи прочитано другое значение: Преобразователь "
                                "ПМ8613/Связь/Скорость обмена: записано 9600, прочитано 19200";
    EXPECT_EQ((std::vector<std::string>{"1\tDEVSIM 8613\tошибка: " + altered}),
              OutputWithoutTimes(run.Out));
    EXPECT_EQ((std::vector<std::string>{Header, sim.Address() + ",1,DEVSIM 8613,-,ошибка,\"" +
                                                    altered + "\""}),
              RowsWithoutTime(ReadFile(report)));

    run = Tavrio(Provision(sim, {"--address", "1", "--no-read-back"}));
    EXPECT_EQ(0, run.Status) << run.Out;
    EXPECT_EQ((std::vector<std::string>{"1\tDEVSIM 8613\tуспешно"}), OutputWithoutTimes(run.Out));
}

// The devices of a device list, each on its own line, chosen by name, with the line before the
// word or none at all.
TEST(TavrioProvision, TheDevicesOfADeviceListByName) {
    TDevSim sim(slTcp, {"--address", "3,7", "--separate"});
    const std::string list = Folder.Path() + "/TAVR.dvs";
    std::ofstream(list, std::ios::binary)
        << "ioType=iotTCP;Name=Left;TCPIP=127.0.0.1;TCPPort=" << sim.Address()
        << ";Address=3\nioType=iotTCP;Name=Right;TCPIP=127.0.0.1;TCPPort=" << sim.Address()
        << ";Address=7;ASCII=TRUE";
    TProgramRun run =
        Tavrio({"provision", "--hex", DemoFile(), "--scheme", Bin("TAVR.scm"), "--devices", list,
                "--names", "Right", "--set", std::string(AddressField) + "={address}"});
    EXPECT_EQ(0, run.Status) << run.Err;
    EXPECT_EQ((std::vector<std::string>{"7\tDEVSIM 8613\tуспешно"}), OutputWithoutTimes(run.Out));
    run =
        Tavrio({"--tcp", "127.0.0.1:" + sim.Address(), "--address", "7", "read-record", "0", "2"});
    EXPECT_EQ("07 " + FileArea().substr(3, 2) + "\n", run.Out);
    run =
        Tavrio({"--tcp", "127.0.0.1:" + sim.Address(), "--address", "3", "read-record", "0", "1"});
    EXPECT_EQ("00\n", run.Out); // Left was not chosen
}

// Refused before anything is sent, with exit 2: a path that names no field or more than one, a
// value the field cannot take, a name the list lacks, arguments that do not fit together.
TEST(TavrioProvision, RefusalsBeforeAnythingIsSent) {
    const std::string twins = Folder.Path() + "/Twins.scm";
    std::ofstream(twins) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<Object name=\"Прибор\"><UInt8 name=\"x\"/><UInt8 name=\"x\"/>"
                            "</Object>";
    const std::string twinsFile = Folder.Path() + "/Twins.hex";
    ASSERT_EQ(0, RunProgram(Bin("configurator"), {"--new", twins, "-o", twinsFile}).Status);
    TDevSim sim(slPty, {});
    struct {
        std::vector<std::string> Args;
        std::string Err;
    } cases[] = {
        {Provision(sim, {"--address", "1", "--set", "Преобразователь ПМ8613/Связь=1"}),
         "Поле Преобразователь ПМ8613/Связь не найдено в схеме\n"},
        {{"--port", sim.Address(), "provision", "--hex", twinsFile, "--scheme", twins, "--address",
          "1", "--set", "Прибор/x=1"},
         "Путь Прибор/x называет несколько полей\n"},
        {Provision(sim, {"--address", "1", "--set", std::string(AddressField) + "=300"}),
         "Неверное значение поля Преобразователь ПМ8613/Связь/Адрес устройства: 300. Значение "
         "300 вне допустимого диапазона. Допустимые значения: 0..255\n"},
        {{"provision", "--hex", DemoFile(), "--scheme", Bin("TAVR.scm"), "--devices",
          Folder.Path() + "/none.dvs"},
         "Файл " + Folder.Path() + "/none.dvs не найден\n"},
    };
    for (const auto& c : cases) {
        TProgramRun run = Tavrio(c.Args);
        EXPECT_EQ(2, run.Status);
        EXPECT_EQ(c.Err, run.Err);
        EXPECT_EQ("", run.Out);
    }
    EXPECT_EQ(std::string::npos, sim.Log().find("in:")) << sim.Log();

    const std::vector<std::string> misfits[] = {
        Provision(sim, {}),
        Provision(sim, {"--address", "1", "--resume"}),
        Provision(sim, {"--address", "1", "--names", "A"}),
        Provision(sim, {"--address", "1", "--set", "=1"}),
        {"provision", "--hex", DemoFile(), "--scheme", Bin("TAVR.scm"), "--address", "1"},
    };
    for (const auto& args : misfits) {
        TProgramRun run = Tavrio(args);
        EXPECT_EQ(2, run.Status) << run.Err;
        EXPECT_NE(std::string::npos, run.Err.find("Использование: tavrio")) << run.Err;
    }
}

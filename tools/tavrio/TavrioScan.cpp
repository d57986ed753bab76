/*
 * Turns the arguments after the scan word into a line description and a scan plan, then runs the
 * plan and prints a tab-separated row for each device found. ParseTavrioScan must succeed first,
 * since its closing steps adapt the plan to the kind of line. RunTavrioScan then hands ScanDevices
 * two callbacks, one opening the line at a given speed and one printing results. Parse failures
 * come back as false with a text, while line failures leave as exceptions.
 */
#include "tools/tavrio/TavrioScan.h"

#include "Shared/Units/SysUtils.h"
#include "plugin/TAVRShared.h"

#include <cstdlib>
#include <exception>
#include <ostream>

const char TavrioScanUsage[] =
    "Использование: tavrio scan (--port COMn|ПУТЬ [--rs485] | --tcp УЗЕЛ:ПОРТ [--modbus-tcp])\n"
    "                           [--timeout МС] [--baud СПИСОК] [--address СПИСОК]\n"
    "                           [--rtu|--ascii|--both] [--probe МС] [--answer-delay МС]\n"
    "Ищет устройства на линии: по строке на найденное устройство.\n"
    "  --modbus-tcp             кадры Modbus TCP: номера устройств по одному соединению\n"
    "  --timeout МС             сколько ждать соединения TCP (по умолчанию 1000)\n"
    "  --baud 9600,19200        скорости последовательной линии (по умолчанию 57600)\n"
    "  --address 1-247          опрашиваемые адреса, диапазоны и отдельные (по умолчанию 1-247)\n"
    "  --rtu, --ascii, --both   кадры Modbus RTU, ASCII или оба (по умолчанию --rtu)\n"
    "  --probe 100              сколько миллисекунд ждать ответа каждого адреса (по\n"
    "                           умолчанию: время ответа на линии с задержкой ответа)\n"
    "  --answer-delay 5         наибольшая задержка ответа устройств, мс (по умолчанию 255)\n";

namespace {

// Success is judged by an empty error, so the caller must pass it in empty: text left from earlier
// would reject a good value.
bool ParseOption(const std::string& option, const std::string& value, TTavrioScan& scan,
                 std::string& error) {
    try {
        if (IsLineOption(option))
            ParseLineOption(option, value, scan.Line, error);
        else if (option == "--baud")
            scan.Plan.BaudRates = ParseBaudList(value);
        else if (option == "--address")
            scan.Plan.Addresses = ParseAddressList(value);
        else if (option == "--probe" || option == "--answer-delay") {
            const int low = option == "--probe" ? 1 : 0;
            // Digits only, so signs and spaces are refused, and at most five of them, so atoi sees
            // no more than 99999 and cannot overflow. A value of 0 passes for --answer-delay but
            // not for --probe.
            if (value.empty() || value.size() > 5 ||
                value.find_first_not_of("0123456789") != std::string::npos ||
                std::atoi(value.c_str()) < low)
                error = "bad " + option + " value " + value;
            else
                (option == "--probe" ? scan.Plan.ProbeTimeout : scan.Plan.AnswerDelay) =
                    std::atoi(value.c_str());
        }
    } catch (const std::exception& e) {
        // A list parser that throws leaves its plan field as it was, because the assignment has
        // not happened yet.
        error = e.what();
    }
    return error.empty();
}

std::unique_ptr<TIODevice> OpenLine(const TTavrioScan& scan, int baud) {
    // If Open throws, the unique_ptr frees the device before the exception reaches the caller.
    std::unique_ptr<TIODevice> line = CreateLineDevice(scan.Line, baud);
    line->Open();
    return line;
}

} // namespace

bool ParseTavrioScan(const std::vector<std::string>& args, TTavrioScan& scan, std::string& error) {
    // Set before the loop so that --address replaces the default instead of adding to it.
    scan.Plan.Addresses = ParseAddressList("1-247");
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& option = args[i];
        if (option == "--rtu" || option == "--ascii" || option == "--both") {
            // Each framing flag replaces the whole list, so the last one given wins.
            scan.Plan.Framings = option == "--rtu" ? std::vector<TModbusFraming>{mmRTU}
                                 : option == "--ascii"
                                     ? std::vector<TModbusFraming>{mmASCII}
                                     : std::vector<TModbusFraming>{mmRTU, mmASCII};
            continue;
        }
        if (TakeLineFlag(option, scan.Line))
            continue;
        if (!IsLineOption(option) && option != "--baud" && option != "--address" &&
            option != "--probe" && option != "--answer-delay") {
            error = "unknown option " + option;
            return false;
        }
        if (i + 1 >= args.size()) {
            error = "missing value for " + option;
            return false;
        }
        // Steps past the value, so even one starting with "--" is consumed here and not read as an
        // option.
        if (!ParseOption(option, args[++i], scan, error))
            return false;
    }
    if (!CheckLine(scan.Line, error))
        return false;
    // Runs after the loop to override --baud wherever it stood. The single 0 leaves one speed
    // entry in the plan, and FoundDeviceLine prints a speed of 0 as "-".
    if (!scan.Line.Host.empty())
        scan.Plan.BaudRates = {0};
    // Unit ids over the one connection.
    if (scan.Line.ModbusTCP)
        scan.Plan.Framings = {mmTCP};
    return true;
}

static const char* FramingName(TModbusFraming framing) {
    return framing.Mode == mmTCP ? "TCP" : framing.Ascii() ? "ASCII" : "RTU";
}

std::string FoundDeviceLine(const TFoundDevice& device) {
    // Absent values become "-" to keep five columns: address 5, speed 0, RTU, modification -1 and
    // no user data give "5", "-", "RTU", "-", "-".
    const std::string speed = device.BaudRate > 0 ? std::to_string(device.BaudRate) : "-";
    const std::string modification =
        device.Modification >= 0 ? HardwareModificationText(device.Modification) : "-";
    const std::string userData = device.HasUserData ? UserDataLine(device.UserData) : "-";
    return Format("%d\t%s\t%s\t%s\t%s", device.Address, speed.c_str(), FramingName(device.Framing),
                  modification.c_str(), userData.c_str());
}

void RunTavrioScan(const TTavrioScan& scan, std::ostream& out) {
    ScanDevices(
        scan.Plan, [&scan](int baud) { return OpenLine(scan, baud); },
        [&out](int, int, const TFoundDevice* found) {
            // A null result prints nothing. The endl flushes each row, so devices show up while
            // the scan is still running.
            if (found)
                out << FoundDeviceLine(*found) << std::endl;
            return true;
        });
}

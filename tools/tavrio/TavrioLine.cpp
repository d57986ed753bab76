/*
 * Turns the line options of a command line into a TTavrioLine, and that into a device that is not
 * yet open. A caller passes each option to TakeLineFlag, or to IsLineOption and then
 * ParseLineOption, and calls CheckLine once the options are all in, because they may come in any
 * order. CreateLineDevice relies on that check: it takes a non-empty Port as serial and otherwise
 * uses Host.
 */
#include "tools/tavrio/TavrioLine.h"

#include "io/IOSerial.h"
#include "io/IOSocketTCP.h"

#include <cstdlib>

namespace {

// Decimal digits only, low to high.
bool ParseDecimal(const std::string& text, long low, long high, long& value) {
    // Nine digits at most keep strtol within a 32-bit long: 999999999 is below 2147483647. A sign
    // or a space is refused as well.
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::strtol(text.c_str(), nullptr, 10);
    return value >= low && value <= high;
}

} // namespace

bool IsLineOption(const std::string& option) {
    return option == "--port" || option == "--tcp" || option == "--timeout";
}

bool ParseLineOption(const std::string& option, const std::string& value, TTavrioLine& line,
                     std::string& error) {
    long number = 0;
    if (option == "--port") {
        line.Port = value;
    } else if (option == "--tcp") {
        // The last colon splits the value, so the host may hold colons itself: "::1:502" gives
        // host "::1" and port 502.
        const size_t colon = value.rfind(':');
        if (colon == std::string::npos || colon == 0 ||
            !ParseDecimal(value.substr(colon + 1), 1, 65535, number)) {
            error = "bad --tcp value " + value;
            return false;
        }
        line.Host = value.substr(0, colon);
        line.TcpPort = static_cast<int>(number);
    } else if (option == "--timeout") {
        if (!ParseDecimal(value, 1, 600000, number)) {
            error = "bad --timeout value " + value;
            return false;
        }
        line.Timeout = static_cast<int>(number);
    }
    return true;
}

bool TakeLineFlag(const std::string& option, TTavrioLine& line) {
    if (option == "--modbus-tcp")
        line.ModbusTCP = true;
    else if (option == "--rs485")
        line.RS485 = true;
    else
        return false;
    return true;
}

bool CheckLine(const TTavrioLine& line, std::string& error) {
    // Equal emptiness means that both or neither were given. The error must be empty on entry,
    // since the result is read from it.
    if (line.Port.empty() == line.Host.empty())
        error = "give either --port or --tcp";
    else if (line.ModbusTCP && line.Host.empty())
        error = "--modbus-tcp needs --tcp";
    else if (line.RS485 && line.Port.empty())
        error = "--rs485 needs --port";
    return error.empty();
}

std::unique_ptr<TIODevice> CreateLineDevice(const TTavrioLine& line, int baud) {
    if (!line.Port.empty()) {
        auto serial = std::make_unique<TIOSerial>();
        serial->SetPortName(line.Port);
        serial->SetBaudRate(baud);
        serial->SetRS485(line.RS485);
        return serial;
    }
    auto socket = std::make_unique<TIOSocketTCP>();
    socket->SetHost(line.Host);
    socket->SetPort(line.TcpPort);
    socket->SetConnectTimeout(line.Timeout);
    return socket;
}

#pragma once

// The line that tavrio talks over, as its commands and its scan take it from the command line.

#include "io/IODevice.h"

#include <memory>
#include <string>

struct TTavrioLine {
    std::string Port; // COMn or a device path
    std::string Host; // TCP host, with Port empty
    int TcpPort = 0;
    int Timeout = 1000;     // connect time-out of --tcp in milliseconds, as the plug-in's
    bool ModbusTCP = false; // --modbus-tcp: Modbus TCP frames over --tcp
    bool RS485 = false;     // --rs485: the --port in the kernel's RS-485 mode
};

// True for the line's flags, which take no value: --modbus-tcp and --rs485.
bool TakeLineFlag(const std::string& option, TTavrioLine& line);

// True for the options that name the line: --port, --tcp and --timeout.
bool IsLineOption(const std::string& option);

// Takes one of the line options with its value; false with the reason when the value is bad
// ("bad --tcp value localhost").
bool ParseLineOption(const std::string& option, const std::string& value, TTavrioLine& line,
                     std::string& error);

// After the options: false with the reason unless exactly one of --port and --tcp was given,
// --modbus-tcp only with --tcp and --rs485 only with --port.
bool CheckLine(const TTavrioLine& line, std::string& error);

// The device of the line, not yet open: the serial port at `baud`, or the TCP socket with the
// line's connect time-out.
std::unique_ptr<TIODevice> CreateLineDevice(const TTavrioLine& line, int baud);

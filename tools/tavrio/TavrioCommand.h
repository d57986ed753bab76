#pragma once

#include "Shared/Protocols/Modbus.h"
#include "tools/tavrio/TavrioLine.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

// One command line of tavrio: where the device is, how it is framed, and what to do.
struct TTavrioCommand {
    TTavrioLine Line;
    uint8_t DeviceAddress = 1;
    bool Ascii = false;
    bool Echo = false; // the line hands back every request before the reply
    // The framing of the requests: Modbus TCP under --modbus-tcp, else RTU or ASCII.
    TModbusFraming Framing() const { return Line.ModbusTCP ? TModbusFraming(mmTCP) : Ascii; }
    int Baud = 57600;
    std::string Operation;
    std::vector<long> Numbers; // the operation's numeric arguments
    std::string File;          // the parameter file of read-params and write-params
    bool ReadBack = true;      // write-params reads the area back and compares it
};

extern const char TavrioUsage[];

// Parses the arguments after the program name; false with the reason when they are not a
// command.
bool ParseTavrioCommand(const std::vector<std::string>& args, TTavrioCommand& command,
                        std::string& error);

// Runs the command, printing its results to `out`; raises the system's exceptions on failure.
void RunTavrioCommand(const TTavrioCommand& command, std::ostream& out);

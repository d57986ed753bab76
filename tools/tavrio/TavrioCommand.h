#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

// One command line of tavrio: where the device is, how it is framed, and what to do.
struct TTavrioCommand {
    std::string Port; // COMn or a device path
    std::string Host; // TCP host, with Port empty
    int TcpPort = 0;
    uint8_t DeviceAddress = 1;
    bool Ascii = false;
    int Baud = 57600;
    int Timeout = 1000; // connect time-out of --tcp in milliseconds, as the plug-in's
    std::string Operation;
    std::vector<long> Numbers; // the operation's numeric arguments
    std::string File;          // the parameter file of read-params and write-params
};

extern const char TavrioUsage[];

// Parses the arguments after the program name; false with the reason when they are not a
// command.
bool ParseTavrioCommand(const std::vector<std::string>& args, TTavrioCommand& command,
                        std::string& error);

// Runs the command, printing its results to `out`; raises the system's exceptions on failure.
void RunTavrioCommand(const TTavrioCommand& command, std::ostream& out);

#pragma once

#include "tools/devsim/SimDevice.h"
#include "tools/devsim/SimFaults.h"

#include <set>
#include <string>

struct TSimOptions {
    bool Tcp = false;
    int Port = 0;            // TCP port on 127.0.0.1; 0 picks a free one
    std::string Link;        // symbolic link to the pseudo-terminal
    std::set<int> Addresses; // served device addresses
    int Baud = 0;            // paces the wire at 10 bits a byte; 0 does not pace
    bool Log = false;        // each served request on stderr
    bool LowerCase = false;  // ASCII replies in lower-case hexadecimal
    bool Echo = false;       // the line hands back every request before any reply
    bool ModbusTCP = false;  // Modbus TCP frames (MBAP header) on the TCP port
    bool IPv6 = false;       // the TCP port on ::1 instead of 127.0.0.1
    bool Separate = false;   // each address a transducer of its own, all starting alike
};

// Serves requests until SIGINT or SIGTERM; prints the pseudo-terminal's path or the TCP port on
// stdout first. Returns the exit status.
int SimServe(const TSimOptions& options, TSimDevice& device, TSimFaultQueue& faults);

#pragma once

// tavrio scan: finding the transducers on a line.
//
//   tavrio scan (--port COMn|PATH | --tcp HOST:PORT) [--timeout MS] [--baud LIST]
//               [--address LIST] [--rtu|--ascii|--both] [--probe MS]
//
// One line a device found: address, speed ("-" over TCP), framing, modification, user data,
// separated by tabs.

#include "Shared/Protocols/DeviceScan.h"
#include "tools/tavrio/TavrioLine.h"

#include <iosfwd>
#include <string>
#include <vector>

extern const char TavrioScanUsage[];

struct TTavrioScan {
    TTavrioLine Line;
    TScanPlan Plan;
};

// Parses the arguments after "scan"; false with the reason when they are not a scan.
bool ParseTavrioScan(const std::vector<std::string>& args, TTavrioScan& scan, std::string& error);

// Runs the scan, one line a device on `out`; raises the system's exceptions when the line fails.
void RunTavrioScan(const TTavrioScan& scan, std::ostream& out);

// The line printed for a device.
std::string FoundDeviceLine(const TFoundDevice& device);

#pragma once

// tavrio provision: one parameter file written into many devices in turn, each read back,
// compared and recorded in a report.
//
//   tavrio (--port P | --tcp H:P) [--baud N] [--ascii] provision --hex FILE --scheme S.scm
//          --address LIST [--set PATH=VALUE]... [--report REPORT.csv] [--resume] [--no-read-back]
//   tavrio provision --hex FILE --scheme S.scm --devices TAVR.dvs [--names LIST] ...
//
// One line a device on the output (address, user data, result, time); one report row a device,
// written as the device ends.

#include "tools/tavrio/TavrioLine.h"

#include <iosfwd>
#include <string>
#include <vector>

extern const char TavrioProvisionUsage[];

// A field of the image changed for every device: PATH as --dump prints it, VALUE as the editor
// takes it or an enumeration name; "{address}" is the device's own address.
struct TProvisionSet {
    std::string Path;
    std::string Value;
};

struct TTavrioProvision {
    TTavrioLine Line; // the common line of --address
    int Baud = 57600;
    bool Ascii = false;
    std::string HexFile;
    std::string SchemeFile;
    std::vector<int> Addresses;
    std::string DevicesFile;        // a device list: each entry brings its own line
    std::vector<std::string> Names; // the entries of the device list written, by name
    std::vector<TProvisionSet> Sets;
    std::string ReportFile;
    bool Resume = false;
    bool ReadBack = true;
};

// Parses the arguments around the word "provision" (the word left out); false with the reason.
bool ParseTavrioProvision(const std::vector<std::string>& args, TTavrioProvision& provision,
                          std::string& error);

// Writes every device; 0 when each succeeded, 1 when any failed, 2 when the file, the scheme, a
// --set or the report cannot be used (nothing is sent then), with the reason on `err`.
int RunTavrioProvision(const TTavrioProvision& provision, std::ostream& out, std::ostream& err);

// One row of the report, and its CSV text (with the line break).
struct TProvisionRow {
    std::string Time;
    std::string Device;
    int Address = 0;
    std::string UserDataBefore;
    std::string UserDataAfter;
    bool Succeeded = false;
    std::string Details; // the differing fields or the error text
};
std::string ProvisionReportHeader();
std::string ProvisionReportLine(const TProvisionRow& row);
// The rows of a report's text, the header left out; fields quoted as CSV quotes them.
std::vector<TProvisionRow> ParseProvisionReport(const std::string& text);

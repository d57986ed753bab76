#pragma once

// The serial ports that exist on this machine, as the port pickers list them, and the hint
// that a port refused for want of rights gets. Free of Qt.

#include <set>
#include <string>
#include <vector>

struct TPortName {
    std::string Name;   // what is stored and opened: "COM3", "/dev/ttyUSB0"
    std::string Target; // the device a COM name or a stable name points to; else empty
    int ComNumber = 0;  // n of the name "COMn" that opens this port, 0 when none does
};

// The folder of COM names, links that a name COMn opens: $TAVR_PORT_DIR when set and not empty,
// else the user's configuration folder's "tavr/ports" (~/.config/tavr/ports by default).
std::string PortFolder();

// n of a port name "COMn" (any letter case, n from 1 to 255), else 0.
int ComNumber(const std::string& name);
// The entry of the port folder that the name COMn opens.
std::string ComLinkPath(const std::string& portFolder, int n);
// The serial port that COMn opens when the port folder has no entry for it: /dev/ttyS{n-1}.
std::string ComDevicePath(const std::string& devFolder, int n);

// Where ListPorts looks; tests put fake folders in their place.
struct TPortFolders {
    std::string Ports;                     // the COM names: PortFolder()
    std::string Dev = "/dev";              // the device nodes
    std::string SysTty = "/sys/class/tty"; // what the drivers report about them
};
TPortFolders SystemPortFolders();

// The COM names of the port folder whose target exists, in number order; then /dev/ttyS* whose
// driver reports a real port (a "type" other than 0), /dev/ttyUSB* and /dev/ttyACM* in number
// order; then the stable names under /dev/serial/by-id. A device that a COM name points to
// carries that name's number; /dev/ttyS{n-1} carries n unless a COM name takes n.
std::vector<TPortName> ListPorts(const TPortFolders& folders);

// "COM3 (/dev/ttyUSB0)" for a name with a target, else the name.
std::string PortCaption(const TPortName& port);

// Gives the device the first COM number that neither a COM name nor a listed /dev/ttyS* takes,
// by a link in the port folder (made when missing); returns the number. A device that a COM
// name already points to keeps that name's number. Raises EOSError when the link cannot be made.
int MapPortToComNumber(const TPortFolders& folders, const std::string& device);

// The number MapPortToComNumber would give the device, without making the link; the numbers of
// `reserved` (links planned but not made yet) count as taken.
int PlanComNumber(const TPortFolders& folders, const std::string& device,
                  const std::set<int>& reserved);
// Makes the link COMn -> device in the port folder (the folder too when missing). A link that
// already points to the device is kept; one that points elsewhere raises "Имя COM%d уже
// занято: ..." and a link that cannot be made EOSError.
void MakeComLink(const TPortFolders& folders, int n, const std::string& device);

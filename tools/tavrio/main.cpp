// tavrio: one device exchange from the command line, through the system's own device, protocol
// and memory units.
#include "tools/tavrio/TavrioCommand.h"
#include "tools/tavrio/TavrioScan.h"

#include "Shared/Units/TextLocale.h"

#include <exception>
#include <iostream>
#include <string>

namespace {

int Scan(const std::vector<std::string>& args) {
    if (args.size() == 1 && args[0] == "--help") {
        std::cout << TavrioScanUsage;
        return 0;
    }
    TTavrioScan scan;
    std::string error;
    if (!ParseTavrioScan(args, scan, error)) {
        std::cerr << "tavrio: " << error << "\n" << TavrioScanUsage;
        return 2;
    }
    try {
        RunTavrioScan(scan, std::cout);
    } catch (const std::exception& e) {
        std::cout.flush();
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // The user's conventions: a printed real takes the user's decimal separator, the traffic
    // log's date and time the system's formats. Arguments read the same in every locale.
    LoadSystemFormatSettings();
    if (argc > 1 && std::string(argv[1]) == "scan")
        return Scan(std::vector<std::string>(argv + 2, argv + argc));
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::cout << TavrioUsage;
        return 0;
    }
    if (argc == 2 && std::string(argv[1]) == "--version") {
        std::cout << "tavrio " SUITE_VERSION "\n";
        return 0;
    }
    TTavrioCommand command;
    std::string error;
    if (!ParseTavrioCommand(std::vector<std::string>(argv + 1, argv + argc), command, error)) {
        std::cerr << "tavrio: " << error << "\n" << TavrioUsage;
        return 2;
    }
    try {
        RunTavrioCommand(command, std::cout);
    } catch (const std::exception& e) {
        std::cout.flush();
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}

// tavrio: one device exchange from the command line, through the system's own device, protocol
// and memory units.
#include "tools/tavrio/TavrioCommand.h"
#include "tools/tavrio/TavrioProvision.h"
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

int Provision(const std::vector<std::string>& args) {
    if (args.size() == 1 && args[0] == "--help") {
        std::cout << TavrioProvisionUsage;
        return 0;
    }
    TTavrioProvision provision;
    std::string error;
    if (!ParseTavrioProvision(args, provision, error)) {
        std::cerr << "tavrio: " << error << "\n" << TavrioProvisionUsage;
        return 2;
    }
    return RunTavrioProvision(provision, std::cout, std::cerr);
}

// Where the operation's word stands: the first argument that is neither an option nor the
// value of one.
size_t OperationWord(const std::vector<std::string>& args) {
    size_t i = 0;
    while (i < args.size() && args[i].rfind("--", 0) == 0) {
        const std::string& option = args[i];
        i += IsLineOption(option) || option == "--address" || option == "--baud" ? 2 : 1;
    }
    return i;
}

} // namespace

int main(int argc, char** argv) {
    // The user's conventions: a printed real takes the user's decimal separator, the traffic
    // log's date and time the system's formats. Arguments read the same in every locale.
    LoadSystemFormatSettings();
    // scan and provision take the line before their word as well as after it.
    std::vector<std::string> args(argv + 1, argv + argc);
    const size_t word = OperationWord(args);
    if (word < args.size() && (args[word] == "scan" || args[word] == "provision")) {
        const bool scan = args[word] == "scan";
        args.erase(args.begin() + static_cast<long>(word));
        return scan ? Scan(args) : Provision(args);
    }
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

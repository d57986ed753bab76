// tavrio: one device exchange from the command line, through the system's own device, protocol
// and memory units.
#include "tools/tavrio/TavrioCommand.h"

#include <exception>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::cout << TavrioUsage;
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

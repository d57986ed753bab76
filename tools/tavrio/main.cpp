// tavrio: one device exchange from the command line, through the system's own device, protocol
// and memory units.
#include "tools/tavrio/TavrioCommand.h"

#include "Shared/Units/TextLocale.h"

#include <exception>
#include <iostream>

int main(int argc, char** argv) {
    LoadSystemFormatSettings(); // the traffic log's date and time as the system writes them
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

#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

// The configurator's command-line modes. Each runs without a window, needs no display and ends
// the program. args are the program's arguments without the program name; the first one names
// the mode. Returns nullopt when no mode is named (the program then starts its window),
// otherwise the exit status: 0 done, 1 the mode failed, 2 wrong arguments. "--help" prints the
// usage; arguments that name no mode and are no options of Qt print it on `err` and give 2.
std::optional<int> RunCommandLine(const std::vector<std::string>& args, std::ostream& out,
                                  std::ostream& err);

#pragma once

// One run of a command-line scheme mode with what it printed.

#include "configurator/SchemeModes.h"

#include <optional>
#include <sstream>
#include <string>
#include <vector>

struct TRun {
    std::optional<int> Status;
    std::string Out;
    std::string Err;
};

inline TRun RunMode(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    TRun run;
    run.Status = RunSchemeMode(args, out, err);
    run.Out = out.str();
    run.Err = err.str();
    return run;
}

#pragma once

// The simulator as the far end of a benchmark: the build's own, from bin beside bench-bin.

#include "tests/DevSimProcess.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

inline std::string SimulatorProgram() {
    auto self = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    return (self.parent_path() / "bin" / "devsim").string();
}

// The simulator started with `options`; none, with the benchmark marked as skipped, when it
// does not start.
inline std::unique_ptr<TDevSimProcess> StartSimulator(benchmark::State& state,
                                                      std::vector<std::string> options) {
    try {
        return std::make_unique<TDevSimProcess>(std::move(options), SimulatorProgram());
    } catch (const std::runtime_error&) {
        state.SkipWithError("devsim did not start");
        return nullptr;
    }
}

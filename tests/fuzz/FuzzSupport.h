#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Helpers shared by the fuzz targets. The readers under test take file names, so each input is
// written to a scratch file of the fuzzing process first.

// A path in this process's scratch folder (created on first use, under TMPDIR or /tmp).
std::string ScratchPath(const std::string& name);
// Writes the bytes to the scratch file `name` and returns its path.
std::string WriteScratch(const std::string& name, const uint8_t* data, size_t size);
std::string ReadWholeFile(const std::string& path);
// Reports a finding: prints what differs and aborts, so that libFuzzer keeps the input.
[[noreturn]] void Finding(const std::string& what);
// The source tree (for the example scheme), from SUITE_SOURCE_DIR or the build's own path.
std::string SourceDir();

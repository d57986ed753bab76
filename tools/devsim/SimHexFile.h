#pragma once

#include <array>
#include <cstdint>
#include <string>

// Reads an Intel HEX file (data, end, extended segment and linear address records) into the
// parameter memory. Returns an empty text on success, else what is wrong.
std::string SimLoadHex(const std::string& path, std::array<uint8_t, 65536>& memory);

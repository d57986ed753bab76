/*
 * Reads an Intel HEX file line by line and stores its data bytes straight into the memory image.
 * Each record is checked for form, checksum and length before its type is looked at. The first
 * failure ends the reading with a text that names the file and line, and records stored before it
 * stay in the memory; an end record, or the end of the file, means success.
 */
#include "tools/devsim/SimHexFile.h"

#include <fstream>
#include <vector>

static int HexValue(const std::string& line, size_t at) {
    if (at + 2 > line.size())
        return -1;
    int value = 0;
    for (size_t i = at; i < at + 2; ++i) {
        char c = line[i];
        int d = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                       : -1;
        if (d < 0)
            return -1;
        value = value * 16 + d;
    }
    return value;
}

std::string SimLoadHex(const std::string& path, std::array<uint8_t, 65536>& memory) {
    std::ifstream file(path);
    if (!file)
        return "cannot open " + path;
    std::string line;
    int number = 0;
    while (std::getline(file, line)) {
        ++number;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (line.empty())
            continue;
        std::string where = path + ":" + std::to_string(number) + ": ";
        // The shortest record, ":00000001FF", has 11 characters; a colon and whole pairs make the
        // size odd.
        if (line[0] != ':' || line.size() < 11 || line.size() % 2 == 0)
            return where + "not a HEX record";
        std::vector<int> bytes;
        uint8_t sum = 0;
        for (size_t i = 1; i < line.size(); i += 2) {
            int b = HexValue(line, i);
            if (b < 0)
                return where + "not a HEX record";
            bytes.push_back(b);
            sum += b;
        }
        // The checksum byte is part of the sum, so a good record wraps to zero: 01 + FF = 100h.
        if (sum != 0)
            return where + "bad checksum";
        size_t count = bytes[0];
        // Besides the data come the count, two address bytes, the type and the checksum.
        if (bytes.size() != count + 5)
            return where + "wrong record length";
        uint32_t offset = bytes[1] << 8 | bytes[2];
        switch (bytes[3]) {
        case 0:
            for (size_t i = 0; i < count; ++i) {
                // An address past FFFFh does not wrap: two bytes at FFFFh store the first and fail
                // on the second.
                uint32_t address = offset + i;
                if (address >= memory.size())
                    return where + "address beyond 64 KiB";
                memory[address] = static_cast<uint8_t>(bytes[4 + i]);
            }
            break;
        case 1:
            return "";
        case 2:
        case 4:
            // Extended addresses do not move later data: the suite's parameter files carry
            // 8000h here and mean the 16-bit addresses of their data records, as the suite
            // reads them. A record without its two bytes of address is malformed.
            if (count != 2)
                return where + "wrong record length";
            break;
        default:
            break; // start addresses mean nothing here
        }
    }
    return "";
}

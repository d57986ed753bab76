#pragma once

#include "../io/IOTestFolder.h"

#include <fstream>
#include <string>

// Runs each test in a fresh temporary folder, which is also the current directory (the traffic
// log and scheme files are found there).
class TPluginFolderTest : public TTempFolderTest {
protected:
    static void WriteFile(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
};

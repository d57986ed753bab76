#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <unistd.h>

// Runs each test in a fresh temporary folder, so that the traffic log of one test program never
// meets another's (ctest runs programs in parallel). The folder is entered in the constructor,
// before the devices that derived fixtures hold are made.
class TTempFolderTest : public ::testing::Test {
protected:
    TTempFolderTest() {
        char pattern[] = "/tmp/io-test-XXXXXX";
        if (!mkdtemp(pattern))
            throw std::runtime_error("mkdtemp failed");
        Folder = pattern;
        Previous = std::filesystem::current_path();
        std::filesystem::current_path(Folder);
    }
    ~TTempFolderTest() override {
        std::filesystem::current_path(Previous);
        std::filesystem::remove_all(Folder);
    }
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string TrafficLog() const { return ReadFile(Folder + "/io_debug.txt"); }

    std::string Folder;
    std::filesystem::path Previous;
};

#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <stdlib.h>

// Runs each test in a fresh temporary folder, which is also the current directory (the traffic
// log and scheme files are found there).
class TPluginFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/plugin-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Folder = pattern;
        Previous = std::filesystem::current_path();
        std::filesystem::current_path(Folder);
    }
    void TearDown() override {
        std::filesystem::current_path(Previous);
        std::filesystem::remove_all(Folder);
    }

    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static void WriteFile(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }

    std::string Folder;
    std::filesystem::path Previous;
};

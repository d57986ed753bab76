/*
 * Checks reading, changing and saving an ini file in a temporary folder made for the test. Saved
 * files are compared as whole texts, so key order, line ends and the blank line after each section
 * count too.
 */
#include "configurator/IniFiles.h"

#include "Shared/Units/SysUtils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

class IniFilesTest : public ::testing::Test {
protected:
    // The process id and the test's name keep apart the folders of tests that run in parallel.
    void SetUp() override {
        Dir = fs::temp_directory_path() /
              ("ini-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(Dir);
        File = (Dir / "configurator.ini").string();
    }
    void TearDown() override { fs::remove_all(Dir); }
    // The stream is a temporary that closes at the end of the statement, so the text is in the
    // file before a TIniFile reads it.
    void Write(const std::string& text) { std::ofstream(File, std::ios::binary) << text; }
    std::string Read() {
        std::ifstream in(File, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path Dir;
    std::string File;
};

TEST_F(IniFilesTest, MissingFileReadsDefaultsAndIsCreatedOnUpdate) {
    TIniFile ini(File);
    EXPECT_EQ("none", ini.ReadString("Autosave", "LastSchema", "none"));
    EXPECT_EQ(-1, ini.ReadInteger("Autosave", "LastDevice", -1));
    EXPECT_FALSE(ini.ReadBool("Autosave", "Maximized", false));
    ini.WriteString("Autosave", "LastSchema", "/opt/p/TAVR.scm");
    ini.WriteBool("Autosave", "Maximized", true);
    ini.WriteInteger("Autosave", "Top", -12);
    ini.UpdateFile();
    EXPECT_EQ("[Autosave]\nLastSchema=/opt/p/TAVR.scm\nMaximized=1\nTop=-12\n\n", Read());
}

TEST_F(IniFilesTest, ReadsKeysWithoutRegardToCaseAndBadNumbersAsDefaults) {
    // "x12" is no number and gives the caller's default 7, not 12. Spaces around a value are
    // dropped, those inside it are kept.
    Write("; comment\r\n[autosave]\r\nmaximized = 1\r\nTOP=x12\r\nLeft=  30 \r\n"
          "LastSchema=/a b/Схема.scm\r\n[Other]\r\nTop=5\r\n");
    TIniFile ini(File);
    EXPECT_TRUE(ini.ReadBool("Autosave", "Maximized", false));
    EXPECT_EQ(7, ini.ReadInteger("Autosave", "Top", 7));
    EXPECT_EQ(30, ini.ReadInteger("AUTOSAVE", "left", 0));
    EXPECT_EQ("/a b/Схема.scm", ini.ReadString("Autosave", "LastSchema", ""));
    EXPECT_EQ(5, ini.ReadInteger("Other", "Top", 0));
    EXPECT_FALSE(ini.ValueExists("Autosave", "Width"));
}

TEST_F(IniFilesTest, WritingKeepsOtherKeysAndSectionsInTheirOrder) {
    Write("[Other]\nA=1\n[Autosave]\nTop=1\nLeft=2\n");
    TIniFile ini(File);
    // The names match without regard to case, and the file keeps its own spelling, Top. Width is
    // new and goes to the end of its section.
    ini.WriteInteger("autosave", "TOP", 9);
    ini.WriteInteger("Autosave", "Width", 3);
    ini.UpdateFile();
    EXPECT_EQ("[Other]\nA=1\n\n[Autosave]\nTop=9\nLeft=2\nWidth=3\n\n", Read());
}

TEST_F(IniFilesTest, UnwritableFolderRaisesTheSystemError) {
    // Making the object and writing to it stay outside the try below: the missing folder may raise
    // no error before UpdateFile.
    TIniFile ini((Dir / "missing" / "x.ini").string());
    ini.WriteBool("Autosave", "Maximized", false);
    try {
        ini.UpdateFile();
        FAIL() << "nothing thrown";
    } catch (const EOSError& e) {
        EXPECT_EQ(ENOENT, e.ErrorCode);
    }
}

/*
 * Checks where the settings file is read and written, and which folder supplies the schemes, for
 * different layouts of folders around the program. Each test builds its layout in a temporary
 * folder, with XDG_CONFIG_HOME pointing inside it, so the user's real settings are not involved.
 * Locations are plain results of a call: after files change, the tests ask again.
 */
#include "configurator/SettingsFile.h"

#include "SchemeTestHelpers.h"
#include "ScopedEnv.h"
#include "Shared/Units/SysUtils.h"
#include "configurator/ProgramPath.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

class SettingsFileTest : public ::testing::Test {
protected:
    TTempDir Dir;
    // Dir has to be declared before this member, whose initializer uses it. The config folder
    // itself is not created here, so saving has to make it.
    TScopedEnv Config{"XDG_CONFIG_HOME", Dir.File("config")};
};

TEST_F(SettingsFileTest, AWritableProgramFolderKeepsTheSettingsBesideTheProgram) {
    TSettingsLocation at = SettingsLocation(Dir.Path, "configurator");
    EXPECT_EQ(Dir.File("configurator.ini"), at.FileName);
    EXPECT_EQ(at.FileName, at.ReadFileName);
}

// An installed program (its folder lies beside share/transducer-suite) keeps its settings in the
// user's folder, which is made on the first save, although root or the prefix's owner could write
// the program's folder; settings laid out beside the program are read until the user has his own.
TEST_F(SettingsFileTest, AnInstalledProgramKeepsThemInTheUsersConfigFolder) {
    // The bin folder is writable here, so only the neighbouring share folder can send the settings
    // to the user's folder.
    const std::string bin = Dir.File("bin");
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(Dir.File("share/transducer-suite"));
    WriteFile(bin + "/configurator.ini", "[Autosave]\nTop=41\n");
    TSettingsLocation at = SettingsLocation(bin, "configurator");
    EXPECT_EQ(Dir.File("config/configurator.ini"), at.FileName);
    EXPECT_EQ(bin + "/configurator.ini", at.ReadFileName);

    TIniFile ini = OpenSettings(at);
    EXPECT_EQ(41, ini.ReadInteger("Autosave", "Top", 0));
    ini.WriteInteger("Autosave", "Left", 7);
    StoreSettings(ini);
    // The value read from beside the program is carried into the user's file together with the new
    // one, while the program's copy stays as it was.
    EXPECT_EQ("[Autosave]\nTop=41\nLeft=7\n\n", ReadFile(Dir.File("config/configurator.ini")));
    EXPECT_EQ("[Autosave]\nTop=41\n", ReadFile(bin + "/configurator.ini"));

    at = SettingsLocation(bin, "configurator");
    EXPECT_EQ(at.FileName, at.ReadFileName);
}

TEST_F(SettingsFileTest, AMissingProgramFolderCountsAsReadOnly) {
    TSettingsLocation at = SettingsLocation(Dir.File("gone"), "configurator");
    EXPECT_EQ(Dir.File("config/configurator.ini"), at.FileName);
    // With no settings file in either place, the read name still points beside the program.
    EXPECT_EQ(Dir.File("gone/configurator.ini"), at.ReadFileName);
}

TEST_F(SettingsFileTest, StoreSettingsRaisesWhenTheFolderCannotBeMade) {
    // A plain file in the folder's place makes its creation fail even for root, which missing
    // permissions would not.
    WriteFile(Dir.File("config"), "a file where the folder would be");
    TIniFile ini(Dir.File("config/configurator.ini"));
    ini.WriteInteger("Autosave", "Top", 1);
    EXPECT_THROW(StoreSettings(ini), EOSError);
}

TEST_F(SettingsFileTest, SchemesComeFromTheProgramsFolderElseFromTheInstalledDemoFolder) {
    const std::string bin = Dir.File("bin");
    const std::string share = Dir.File("share/transducer-suite");
    std::filesystem::create_directories(bin);
    // The steps build on each other: with no scheme anywhere the program's folder is the answer, a
    // demo scheme in share wins while bin has none, and a scheme in bin then takes precedence over
    // it.
    EXPECT_EQ(bin, SchemeDirectory(bin));
    std::filesystem::create_directories(share);
    WriteFile(share + "/TAVR.scm", "<Object/>");
    EXPECT_EQ(share, SchemeDirectory(bin));
    WriteFile(bin + "/Own.scm", "<Object/>");
    EXPECT_EQ(bin, SchemeDirectory(bin));
}

} // namespace

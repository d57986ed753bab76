/*
 * Checks where a suite program puts its user's files: the configuration, state and documents
 * folders, the creation of folder paths, and the choice between the current folder and the
 * documents folder for relative names. The functions under test read process-wide state, namely
 * environment variables and the current folder, so each test sets these itself and a scoped object
 * or the fixture puts them back. Real folders are made under /tmp, because the answers depend on
 * what exists and what can be written. The fixture's tests share one temporary root with a home
 * folder inside it.
 */
#include "Shared/Units/UserFolders.h"

#include "Shared/Units/SysUtils.h"

#include "ScopedEnv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

// Only an absolute value is taken as it stands: "/srv/x" comes back unchanged for both folders.
// Unset, empty and relative values all fall back to the paths under HOME.
TEST(UserFoldersTest, XdgVariablesAndTheirFallbacks) {
    TScopedEnv home("HOME", "/home/op");
    struct {
        const char* Value;
        std::string Config, State;
    } cases[] = {
        {nullptr, "/home/op/.config", "/home/op/.local/state"},
        {"", "/home/op/.config", "/home/op/.local/state"},
        {"relative/dir", "/home/op/.config", "/home/op/.local/state"},
        {"/srv/x", "/srv/x", "/srv/x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Value ? c.Value : "(unset)");
        TScopedEnv config("XDG_CONFIG_HOME", c.Value);
        TScopedEnv state("XDG_STATE_HOME", c.Value);
        EXPECT_EQ(c.Config, UserConfigFolder());
        EXPECT_EQ(c.State, UserStateFolder());
    }
}

TEST(UserFoldersTest, ForceFoldersMakesTheWholePathOrRaises) {
    // mkdtemp overwrites the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/user-folders-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    std::filesystem::path root = pattern;
    std::string deep = (root / "a" / "b" / "c").string();
    ForceFolders(deep);
    EXPECT_TRUE(std::filesystem::is_directory(deep));
    ForceFolders(deep); // already there
    EXPECT_TRUE(FolderWritable(deep));

    // The temporary stream is closed at the end of this statement, so a regular file stands in the
    // path before the next calls. It can be neither a parent folder nor accepted as the folder
    // itself.
    std::ofstream(root / "file") << "x";
    EXPECT_THROW(ForceFolders((root / "file" / "sub").string()), EOSError);
    EXPECT_THROW(ForceFolders((root / "file").string()), EOSError);

    // Read and execute without write: the folder can still be entered and listed, but nothing can
    // be created in it.
    std::filesystem::permissions(root / "a", std::filesystem::perms::owner_read |
                                                 std::filesystem::perms::owner_exec);
    // Root passes over permission bits, so both expectations would fail when the tests run as
    // root.
    if (geteuid() != 0) {
        EXPECT_FALSE(FolderWritable((root / "a").string()));
        EXPECT_THROW(ForceFolders((root / "a" / "new").string()), EOSError);
    }
    // Write permission has to return first: without it an ordinary user cannot remove "b" from
    // "a", and remove_all would throw.
    std::filesystem::permissions(root / "a", std::filesystem::perms::owner_all);
    std::filesystem::remove_all(root);
}

// Gives each test a fresh root with "home/.config" and "job" in it, and remembers the current
// folder because a test may change it for the whole process.
class UserFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/user-files-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        Root = pattern;
        Home = Root + "/home";
        std::filesystem::create_directories(Home + "/.config");
        std::filesystem::create_directories(Root + "/job");
        Previous = std::filesystem::current_path();
    }
    void TearDown() override {
        // Leaving comes before deleting; otherwise the process would stay in a removed folder and
        // later tests would start there.
        std::filesystem::current_path(Previous);
        std::filesystem::remove_all(Root);
    }
    // Opening for output truncates, so each call replaces the earlier text. The stream closes
    // before the function returns, which lets the next lookup read the complete file.
    void UserDirs(const std::string& text) {
        std::ofstream(Home + "/.config/user-dirs.dirs") << text;
    }
    std::string Root, Home;
    std::filesystem::path Previous;
};

TEST_F(UserFilesTest, TheDocumentsFolderIsTheOneUserDirsNamesElseHome) {
    TScopedEnv home("HOME", Home);
    // With this unset the configuration folder is HOME/.config, the place UserDirs writes to.
    TScopedEnv config("XDG_CONFIG_HOME", nullptr);
    // No user-dirs.dirs exists yet, which also leads to the home folder.
    EXPECT_EQ(Home, UserDocumentsFolder());
    // The folder must exist to be chosen: the "Missing" case below differs only in that and yields
    // the home folder.
    std::filesystem::create_directories(Home + "/Документы");
    struct {
        std::string Dirs, Documents;
    } cases[] = {
        {"# a comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Документы\"\n",
         Home + "/Документы"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/Missing\"\n", Home},
        {"XDG_DOCUMENTS_DIR=\"relative\"\n", Home},
        {"XDG_DOCUMENTS_DIR=\"" + Root + "/job\"\n", Root + "/job"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Dirs);
        UserDirs(c.Dirs);
        EXPECT_EQ(c.Documents, UserDocumentsFolder());
    }
}

TEST_F(UserFilesTest, AProgramFolderBesideTheSuitesDataFolderIsInstalled) {
    std::filesystem::create_directories(Root + "/prefix/bin");
    // The same bin folder is asked before and after "share/transducer-suite" appears beside it;
    // that folder alone turns the answer from not installed to installed.
    EXPECT_FALSE(InstalledProgramFolder(Root + "/prefix/bin"));
    EXPECT_TRUE(KeepsFilesBesideProgram(Root + "/prefix/bin"));
    std::filesystem::create_directories(Root + "/prefix/share/transducer-suite");
    EXPECT_TRUE(InstalledProgramFolder(Root + "/prefix/bin"));
    // Writable, yet never written: root and the prefix's owner run it too.
    EXPECT_TRUE(FolderWritable(Root + "/prefix/bin"));
    EXPECT_FALSE(KeepsFilesBesideProgram(Root + "/prefix/bin"));
    // This folder has no data folder beside it either, but it does not exist, so no files can be
    // kept there.
    EXPECT_FALSE(KeepsFilesBesideProgram(Root + "/gone"));
}

// Relative names of the user's files follow the current folder where the user started the
// program; an installed program started in the home folder (from the menu) or in its own folder,
// or any program in a folder it cannot write (/proc/self, which root cannot write either), puts
// them into the documents folder, under their full path.
TEST_F(UserFilesTest, RelativeNamesFollowAChosenFolderElseTheDocumentsFolder) {
    TScopedEnv home("HOME", Home);
    TScopedEnv config("XDG_CONFIG_HOME", nullptr);
    std::filesystem::create_directories(Home + "/Docs");
    UserDirs("XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
    // The two program folders differ in one thing: "prefix" has the share folder that marks an
    // installation, "build" has none.
    const std::string installed = Root + "/prefix/bin", built = Root + "/build/bin";
    std::filesystem::create_directories(Root + "/prefix/share/transducer-suite");
    std::filesystem::create_directories(installed);
    std::filesystem::create_directories(built);
    const std::string locked = "/proc/self";
    struct {
        std::string Current, Program, Name, Expected;
    } cases[] = {
        {Root + "/job", installed, "Мetrology.xls", "Мetrology.xls"},
        {Root + "/job", built, "ADC.txt", "ADC.txt"},
        {Home, built, "ADC.txt", "ADC.txt"},
        {built, built, "ADC.txt", "ADC.txt"},
        {Home, installed, "Мetrology.xls", Home + "/Docs/Мetrology.xls"},
        {Home, installed, "logs/ADC.txt", Home + "/Docs/logs/ADC.txt"},
        {Home, installed, "/tmp/ADC.txt", "/tmp/ADC.txt"},
        {installed, installed, "ADC.txt", Home + "/Docs/ADC.txt"},
        {locked, built, "ADC.txt", Home + "/Docs/ADC.txt"},
        {locked, installed, "ADC.txt", Home + "/Docs/ADC.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Current + " " + c.Program + " " + c.Name);
        std::filesystem::current_path(c.Current);
        // An unchanged relative name means the current folder was taken. An absolute name is
        // unchanged in either case and proves nothing, so it is excluded: "/tmp/ADC.txt" from the
        // home folder with the installed program expects false here, yet keeps its name below.
        EXPECT_EQ(c.Expected == c.Name && c.Name[0] != '/', CurrentFolderTakesUserFiles(c.Program));
        EXPECT_EQ(c.Expected, UserFileName(c.Name, c.Program));
    }
}

} // namespace

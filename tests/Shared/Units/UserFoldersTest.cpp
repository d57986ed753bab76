#include "Shared/Units/UserFolders.h"

#include "Shared/Units/SysUtils.h"

#include "ScopedEnv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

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
    char pattern[] = "/tmp/user-folders-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    std::filesystem::path root = pattern;
    std::string deep = (root / "a" / "b" / "c").string();
    ForceFolders(deep);
    EXPECT_TRUE(std::filesystem::is_directory(deep));
    ForceFolders(deep); // already there
    EXPECT_TRUE(FolderWritable(deep));

    std::ofstream(root / "file") << "x";
    EXPECT_THROW(ForceFolders((root / "file" / "sub").string()), EOSError);
    EXPECT_THROW(ForceFolders((root / "file").string()), EOSError);

    std::filesystem::permissions(root / "a", std::filesystem::perms::owner_read |
                                                 std::filesystem::perms::owner_exec);
    if (geteuid() != 0) {
        EXPECT_FALSE(FolderWritable((root / "a").string()));
        EXPECT_THROW(ForceFolders((root / "a" / "new").string()), EOSError);
    }
    std::filesystem::permissions(root / "a", std::filesystem::perms::owner_all);
    std::filesystem::remove_all(root);
}

} // namespace

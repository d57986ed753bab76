// The operator's guide and the README: every picture the guide shows exists and is a small
// PNG, every picture of docs/images is shown, and the README leads to the documents.

#include "DocTestHelpers.h"

#include <filesystem>
#include <regex>
#include <set>

namespace {

constexpr uintmax_t MaxPictureBytes = 120 * 1024;

std::set<std::string> ShownPictures(const std::string& text) {
    static const std::regex picture(R"(!\[[^\]]*\]\((images/[^)]+)\))");
    std::set<std::string> shown;
    for (std::sregex_iterator i(text.begin(), text.end(), picture), end; i != end; ++i)
        shown.insert((*i)[1].str());
    return shown;
}

TEST(GuideTest, ShowsEveryPictureAndOnlyPicturesThatExist) {
    const std::string docs = SourceDir() + "/docs/";
    const std::set<std::string> shown = ShownPictures(ReadFile(docs + "guide.ru.md"));
    EXPECT_GE(shown.size(), 4u);
    for (const std::string& picture : shown) {
        ASSERT_TRUE(std::filesystem::exists(docs + picture)) << picture;
        EXPECT_EQ("\x89PNG", ReadFile(docs + picture).substr(0, 4)) << picture;
        EXPECT_LE(std::filesystem::file_size(docs + picture), MaxPictureBytes) << picture;
    }
    for (const auto& entry : std::filesystem::directory_iterator(docs + "images")) {
        const std::string picture = "images/" + entry.path().filename().string();
        EXPECT_TRUE(shown.count(picture)) << picture << " is not shown in the guide";
    }
}

TEST(GuideTest, TheReadmeLinksTheDocuments) {
    const std::string readme = ReadFile(SourceDir() + "/README.md");
    for (const char* link : {"](docs/guide.ru.md)", "](docs/scheme-format.md)", "](docs/man/)"})
        EXPECT_NE(std::string::npos, readme.find(link)) << link;
}

} // namespace

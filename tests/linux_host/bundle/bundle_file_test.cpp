// The bundle serves regular files whose real path stays inside it, whatever
// links lie on the way.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "linux_host/bundle/bundle_file.h"
#include "tests/support/temporary_directory.h"

namespace {

namespace fs = std::filesystem;
using test_support::writeFile;

class BundleFile : public ::testing::Test {
protected:
    // web/ is the bundle; outside/ lies beside it.
    void SetUp() override {
        fs::create_directories(web / "js" / "deep");
        fs::create_directories(outside / "nested");
        writeFile(web / "index.html", "<p>index");
        writeFile(web / "js" / "app.js", "app");
        writeFile(web / "js" / "deep" / "more.js", "more");
        writeFile(outside / "secret.txt", "secret");
        writeFile(outside / "nested" / "secret.txt", "nested secret");
    }

    test_support::TemporaryDirectory folder;
    const fs::path web = folder.path() / "web";
    const fs::path outside = folder.path() / "outside";
};

TEST_F(BundleFile, FollowsOnlyLinksThatStayInsideTheBundle) {
    fs::create_symlink("js/app.js", web / "relative-link.js");
    fs::create_symlink(web / "js" / "app.js", web / "absolute-link.js");
    fs::create_directory_symlink("js", web / "js-link");
    fs::create_directory_symlink("../outside", web / "outside-link");
    fs::create_symlink(outside / "secret.txt", web / "secret-link.txt");
    fs::create_symlink("missing.js", web / "dangling.js");
    fs::create_symlink("/etc/passwd", web / "passwd");
    fs::create_directory_symlink("..", web / "up");
    fs::create_directory_symlink(".", web / "self");
    ASSERT_EQ(::mkfifo((web / "pipe").c_str(), 0600), 0);

    struct Case {
        fs::path file;
        std::optional<std::string> content;
    };
    const std::vector<Case> cases = {
        {web / "index.html", "<p>index"},
        {web / "js" / "deep" / "more.js", "more"},
        {web / "relative-link.js", "app"},
        {web / "absolute-link.js", "app"},
        {web / "js-link" / "deep" / "more.js", "more"},
        {web / "self" / "index.html", "<p>index"},
        {web / "outside-link" / "secret.txt", std::nullopt},
        {web / "outside-link" / "nested" / "secret.txt", std::nullopt},
        {web / "secret-link.txt", std::nullopt},
        {web / "passwd", std::nullopt},
        {web / "up" / "outside" / "secret.txt", std::nullopt},
        {web / "dangling.js", std::nullopt},
        {web / "missing.html", std::nullopt},
        {web / "js", std::nullopt},
        {web / "js-link", std::nullopt},
        {web / "self", std::nullopt},
        {web / "pipe", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto content = linux_host::readBundleFile(web, c.file);
        EXPECT_EQ(content, c.content) << c.file;
        EXPECT_EQ(linux_host::realBundleFile(web, c.file).has_value(), c.content.has_value()) << c.file;
    }
    EXPECT_EQ(linux_host::realBundleFile(web, web / "js-link" / "app.js"), web / "js" / "app.js");
}

TEST_F(BundleFile, ABundleReachedThroughALinkServesItsOwnFilesOnly) {
    const fs::path linkedRoot = folder.path() / "linked-web";
    fs::create_directory_symlink(web, linkedRoot);
    EXPECT_EQ(linux_host::readBundleFile(linkedRoot, linkedRoot / "js" / "app.js"), "app");
    // The root's own link does not count as inside it.
    EXPECT_EQ(linux_host::readBundleFile(linkedRoot, linkedRoot), std::nullopt);
    // A sibling whose name starts like the bundle's is not inside it.
    fs::create_directory(folder.path() / "web2");
    writeFile(folder.path() / "web2" / "x.js", "x");
    fs::create_symlink("../web2/x.js", web / "sibling.js");
    EXPECT_EQ(linux_host::readBundleFile(web, web / "sibling.js"), std::nullopt);
}

}  // namespace

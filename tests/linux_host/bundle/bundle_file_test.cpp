// The bundle serves regular files whose real path stays inside it, whatever
// links lie on the way, and tells a missing file from one outside it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "linux_host/bundle/bundle_file.h"
#include "tests/support/temporary_directory.h"

namespace {

namespace fs = std::filesystem;
using linux_host::BundleFileRefusal;
using test_support::writeFile;

// What opening gives, read whole from the descriptor: the content, or why not.
std::variant<std::string, BundleFileRefusal> opened(const fs::path& root, const fs::path& file) {
    // This gives either a refusal or an open descriptor with a size; the test reads the content
    // through the descriptor itself, not by the path again.
    auto result = linux_host::openBundleFile(root, file);
    if (auto* refusal = std::get_if<BundleFileRefusal>(&result)) return *refusal;
    const auto& open = std::get<linux_host::OpenedBundleFile>(result);
    std::string content(open.size(), '\0');
    const ssize_t got = ::pread(open.descriptor(), content.data(), content.size(), 0);
    // A failed read leaves an empty string, and a short read keeps only the bytes that arrived, so
    // either one fails the comparison with the expected content.
    content.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    return content;
}

// These are shorthands for the two refusals used in the case tables.
constexpr auto missing = BundleFileRefusal::missing;
constexpr auto outsideBundle = BundleFileRefusal::outsideBundle;

class BundleFile : public ::testing::Test {
protected:
    // web/ is the bundle; outside/ lies beside it.
    void SetUp() override {
        fs::create_directories(web / "js" / "deep");
        fs::create_directories(outside / "nested");
        writeFile(web / "index.html", "<p>index");
        writeFile(web / "js" / "app.js", "app");
        writeFile(web / "js" / "deep" / "more.js", "more");
        // outside/ holds files that links from the bundle point to; none of them may ever be
        // served.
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
    // Relative targets are resolved from the link's own folder, so ../outside leaves the bundle.
    fs::create_directory_symlink("../outside", web / "outside-link");
    fs::create_symlink(outside / "secret.txt", web / "secret-link.txt");
    fs::create_symlink("missing.js", web / "dangling.js");
    fs::create_symlink("/etc/passwd", web / "passwd");
    fs::create_directory_symlink("..", web / "up");
    fs::create_directory_symlink(".", web / "self");
    // A named pipe is not a regular file, so the bundle must treat it like a missing one rather
    // than open it.
    ASSERT_EQ(::mkfifo((web / "pipe").c_str(), 0600), 0);

    struct Case {
        fs::path file;
        std::variant<std::string, BundleFileRefusal> served;
    };
    const std::vector<Case> cases = {
        {web / "index.html", "<p>index"},
        {web / "js" / "deep" / "more.js", "more"},
        {web / "relative-link.js", "app"},
        {web / "absolute-link.js", "app"},
        {web / "js-link" / "deep" / "more.js", "more"},
        {web / "self" / "index.html", "<p>index"},
        {web / "outside-link" / "secret.txt", outsideBundle},
        {web / "outside-link" / "nested" / "secret.txt", outsideBundle},
        {web / "outside-link", outsideBundle},
        {web / "secret-link.txt", outsideBundle},
        {web / "passwd", outsideBundle},
        {web / "up" / "outside" / "secret.txt", outsideBundle},
        {web / "dangling.js", missing},
        {web / "missing.html", missing},
        {web / "missing" / "deeper.html", missing},
        {web / "js", missing},
        {web / "js-link", missing},
        {web / "self", missing},
        {web / "pipe", missing},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(opened(web, c.file), c.served) << c.file;
        // realBundleFile must find a path exactly when opening would serve content, so the two
        // functions never disagree.
        EXPECT_EQ(linux_host::realBundleFile(web, c.file).has_value(), std::holds_alternative<std::string>(c.served))
            << c.file;
    }
    // The path returned is the resolved one inside the real bundle, with the directory link
    // js-link replaced by js.
    EXPECT_EQ(linux_host::realBundleFile(web, web / "js-link" / "app.js"), web / "js" / "app.js");
}

TEST_F(BundleFile, ABundleReachedThroughALinkServesItsOwnFilesOnly) {
    const fs::path linkedRoot = folder.path() / "linked-web";
    // The root is resolved too, so files reached through its link count as inside the bundle.
    fs::create_directory_symlink(web, linkedRoot);
    EXPECT_EQ(opened(linkedRoot, linkedRoot / "js" / "app.js"), (std::variant<std::string, BundleFileRefusal>("app")));
    // The root's own link does not count as a file in it.
    EXPECT_EQ(opened(linkedRoot, linkedRoot), (std::variant<std::string, BundleFileRefusal>(missing)));
    // A sibling whose name starts like the bundle's is not inside it.
    fs::create_directory(folder.path() / "web2");
    writeFile(folder.path() / "web2" / "x.js", "x");
    // The link resolves into web2, whose path starts with the bundle's path as text; the case
    // fails if containment is checked as a plain string prefix.
    fs::create_symlink("../web2/x.js", web / "sibling.js");
    EXPECT_EQ(opened(web, web / "sibling.js"), (std::variant<std::string, BundleFileRefusal>(outsideBundle)));
}

}  // namespace

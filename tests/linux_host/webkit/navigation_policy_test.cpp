// Where the web view's frames may go, and which top documents may stay.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "linux_host/webkit/navigation_policy.h"
#include "tests/support/temporary_directory.h"

namespace {

namespace fs = std::filesystem;
using linux_host::NavigationVerdict;

class NavigationPolicy : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(web / "sub");
        fs::create_directories(folder.path() / "outside");
        test_support::writeFile(web / "index.html", "<p>index");
        test_support::writeFile(web / "sub" / "index.html", "<p>sub");
        test_support::writeFile(web / "app.js", "app");
        test_support::writeFile(folder.path() / "outside" / "page.html", "<p>outside");
        fs::create_directory_symlink("../outside", web / "outside-link");
    }

    test_support::TemporaryDirectory folder;
    const fs::path web = folder.path() / "web";
};

TEST_F(NavigationPolicy, OpensOnlyFilesOfTheBundleAndInlineFrames) {
    struct Case {
        std::string uri;
        NavigationVerdict verdict;
        bool page;  // may be a top document
    };
    const std::vector<Case> cases = {
        {"app://bundle/index.html", NavigationVerdict::open, true},
        {"app://bundle/", NavigationVerdict::open, true},
        {"app://bundle/index.html?visit=2#top", NavigationVerdict::open, true},
        {"app://bundle/sub/", NavigationVerdict::open, true},
        {"app://bundle/app.js", NavigationVerdict::open, false},
        {"about:srcdoc", NavigationVerdict::open, false},
        {"app://bundle/missing.html", NavigationVerdict::missingFromBundle, false},
        {"app://bundle/missing/gone.css", NavigationVerdict::missingFromBundle, false},
        // History routes of the app: a top document there gets index.html.
        {"app://bundle/calls/42", NavigationVerdict::open, true},
        {"app://bundle/missing/", NavigationVerdict::open, true},
        {"app://bundle/sub", NavigationVerdict::open, true},
        {"app://bundle/outside-link/page.html", NavigationVerdict::missingFromBundle, false},
        {"app://bundle/../outside/page.html", NavigationVerdict::outsideBundle, false},
        {"about:blank", NavigationVerdict::outsideBundle, false},
        {"about:blank#top", NavigationVerdict::outsideBundle, false},
        {"about:srcdoc#x", NavigationVerdict::outsideBundle, false},
        {"data:text/html,<p>away", NavigationVerdict::outsideBundle, false},
        {"blob:app://bundle/0b8c5e2a-2d1e-4a8e-9d55-0b4ab1e5c6a1", NavigationVerdict::outsideBundle, false},
        {"https://example.com/", NavigationVerdict::outsideBundle, false},
        {"file://" + (web / "index.html").string(), NavigationVerdict::outsideBundle, false},
        {"", NavigationVerdict::outsideBundle, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(linux_host::navigationVerdict(web, c.uri), c.verdict) << c.uri;
        EXPECT_EQ(linux_host::isBundlePage(web, c.uri), c.page) << c.uri;
    }
}

TEST_F(NavigationPolicy, OnlyATopDocumentGetsTheIndexForAHistoryRoute) {
    EXPECT_EQ(linux_host::frameDocumentRefusal(web, "app://bundle/calls/42"),
              "⚡️  Not opening app://bundle/calls/42: there is no such file in the application bundle");
    for (const std::string uri :
         {"app://bundle/index.html", "app://bundle/sub/", "app://bundle/app.js", "about:srcdoc"})
        EXPECT_EQ(linux_host::frameDocumentRefusal(web, uri), std::nullopt) << uri;
}

TEST_F(NavigationPolicy, EveryRefusalHasItsLine) {
    EXPECT_EQ(linux_host::refusalLine("app://bundle/", NavigationVerdict::open), std::nullopt);
    EXPECT_EQ(linux_host::refusalLine("about:blank", NavigationVerdict::outsideBundle),
              "⚡️  Not opening about:blank: it is outside the application bundle");
    EXPECT_EQ(linux_host::refusalLine("app://bundle/gone.html", NavigationVerdict::missingFromBundle),
              "⚡️  Not opening app://bundle/gone.html: there is no such file in the application bundle");
}

}  // namespace

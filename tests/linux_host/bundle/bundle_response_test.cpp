// What the bundle answers each request: status, headers, the bytes sent, and
// index.html for a document's history route.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "linux_host/bundle/bundle_response.h"
#include "tests/support/temporary_directory.h"

namespace {

namespace fs = std::filesystem;
using test_support::writeFile;

// The body as the scheme sends it: the file's slice, or the text.
std::string bodyOf(const linux_host::BundleResponse& response) {
    // With no open file, the body travels as text. Otherwise the body is `length` bytes from
    // `offset` of the descriptor, and pread leaves the file position alone, so reading again gives
    // the same slice.
    if (!response.file) return response.text;
    std::string bytes(response.length, '\0');
    // For "bytes=4-7" on tone.wav (offset 4, length 4), this reads "0123". A short read keeps only
    // what came back, and a failed read (negative result) gives an empty body, so the comparison
    // fails.
    const ssize_t got = ::pread(response.file->descriptor(), bytes.data(), bytes.size(),
                                static_cast<off_t>(response.offset));
    bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    return bytes;
}

// Content-Type has its own field, so it is merged in here to compare every header as one map,
// ignoring order. If a name appears twice in `headers`, only the first is kept.
std::map<std::string, std::string> headersOf(const linux_host::BundleResponse& response) {
    std::map<std::string, std::string> headers(response.headers.begin(), response.headers.end());
    headers["Content-Type"] = response.contentType;
    return headers;
}

// Builds a bundle rooted at `web`, with a sibling folder `outside` that holds a file the bundle
// must refuse to serve.
class BundleResponse : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(web / "assets");
        fs::create_directories(web / "sub");
        fs::create_directories(folder.path() / "outside");
        writeFile(web / "index.html", "<p>index");
        writeFile(web / "sub" / "index.html", "<p>sub");
        // Fourteen bytes: "RIFF" at offsets 0-3, then the digits at 4-13. The range cases below
        // are worked on this size.
        writeFile(web / "assets" / "tone.wav", "RIFF0123456789");
        writeFile(web / "assets" / "app.mjs", "export {}");
        // An empty file must still be a 200 with Content-Length 0, not a 404 or a 416.
        writeFile(web / "assets" / "empty.txt", "");
        // An unrecognised extension is expected to be served as application/octet-stream.
        writeFile(web / "data.unknown", "??");
        writeFile(folder.path() / "outside" / "secret.txt", "secret");
        // The link is relative to `web`, so its real path is the sibling `outside`, even though
        // its address stays inside the bundle.
        fs::create_directory_symlink("../outside", web / "outside-link");
    }

    // `web` is built from folder.path(), and members initialise in declaration order, so `folder`
    // must stay declared first.
    test_support::TemporaryDirectory folder;
    const fs::path web = folder.path() / "web";
};

TEST_F(BundleResponse, AnswersAsAWebServerServingTheBundle) {
    // One request: the address, whether a document asked for it, the optional Range value, and the
    // status, body and complete header set that must come back.
    struct Case {
        std::string uri;
        bool forDocument;
        std::optional<std::string> range;
        int status;
        std::string body;
        std::map<std::string, std::string> headers;
    };
    const std::string html = "text/html";
    // Error bodies carry a charset. empty.txt is served as text/plain without one.
    const std::string text = "text/plain; charset=utf-8";
    const std::vector<Case> cases = {
        {"app://bundle/", true, std::nullopt, 200, "<p>index",
         {{"Content-Type", html}, {"Content-Length", "8"}, {"Accept-Ranges", "bytes"}}},
        {"app://bundle/assets/tone.wav", false, std::nullopt, 200, "RIFF0123456789",
         {{"Content-Type", "audio/wav"}, {"Content-Length", "14"}, {"Accept-Ranges", "bytes"}}},
        {"app://bundle/assets/app.mjs?v=2#x", false, std::nullopt, 200, "export {}",
         {{"Content-Type", "text/javascript"}, {"Content-Length", "9"}, {"Accept-Ranges", "bytes"}}},
        {"app://bundle/data.unknown", false, std::nullopt, 200, "??",
         {{"Content-Type", "application/octet-stream"}, {"Content-Length", "2"}, {"Accept-Ranges", "bytes"}}},
        {"app://bundle/assets/empty.txt", false, std::nullopt, 200, "",
         {{"Content-Type", "text/plain"}, {"Content-Length", "0"}, {"Accept-Ranges", "bytes"}}},
        {"app://bundle/sub/", true, std::nullopt, 200, "<p>sub",
         {{"Content-Type", html}, {"Content-Length", "6"}, {"Accept-Ranges", "bytes"}}},
        // Ranges, as media players ask for them.
        {"app://bundle/assets/tone.wav", false, "bytes=4-7", 206, "0123",
         {{"Content-Type", "audio/wav"}, {"Content-Length", "4"}, {"Accept-Ranges", "bytes"},
          {"Content-Range", "bytes 4-7/14"}}},
        {"app://bundle/assets/tone.wav", false, "bytes=10-", 206, "6789",
         {{"Content-Type", "audio/wav"}, {"Content-Length", "4"}, {"Accept-Ranges", "bytes"},
          {"Content-Range", "bytes 10-13/14"}}},
        {"app://bundle/assets/tone.wav", false, "bytes=-2", 206, "89",
         {{"Content-Type", "audio/wav"}, {"Content-Length", "2"}, {"Accept-Ranges", "bytes"},
          {"Content-Range", "bytes 12-13/14"}}},
        {"app://bundle/assets/tone.wav", false, "bytes=14-", 416, "Range Not Satisfiable\n",
         {{"Content-Type", text}, {"Content-Length", "22"}, {"Content-Range", "bytes */14"}}},
        {"app://bundle/assets/tone.wav", false, "bytes=0-1,4-5", 200, "RIFF0123456789",
         {{"Content-Type", "audio/wav"}, {"Content-Length", "14"}, {"Accept-Ranges", "bytes"}}},
        // Missing files.
        {"app://bundle/missing.js", false, std::nullopt, 404, "Not Found\n",
         {{"Content-Type", text}, {"Content-Length", "10"}}},
        {"app://bundle/calls/42", false, std::nullopt, 404, "Not Found\n",
         {{"Content-Type", text}, {"Content-Length", "10"}}},
        {"app://bundle/assets/ring.png", true, std::nullopt, 404, "Not Found\n",
         {{"Content-Type", text}, {"Content-Length", "10"}}},
        // A document's history route: index.html at that address.
        {"app://bundle/calls/42", true, std::nullopt, 200, "<p>index",
         {{"Content-Type", html}, {"Content-Length", "8"}, {"Accept-Ranges", "bytes"}}},
        {"app://bundle/calls/42/?tab=notes#top", true, std::nullopt, 200, "<p>index",
         {{"Content-Type", html}, {"Content-Length", "8"}, {"Accept-Ranges", "bytes"}}},
        {"app://bundle/assets", true, std::nullopt, 200, "<p>index",
         {{"Content-Type", html}, {"Content-Length", "8"}, {"Accept-Ranges", "bytes"}}},
        // Outside the bundle, by address or by a link's real path.
        {"app://bundle/%2e%2e/outside/secret.txt", false, std::nullopt, 403, "Forbidden\n",
         {{"Content-Type", text}, {"Content-Length", "10"}}},
        {"app://bundle/outside-link/secret.txt", false, std::nullopt, 403, "Forbidden\n",
         {{"Content-Type", text}, {"Content-Length", "10"}}},
        {"app://bundle/outside-link", true, std::nullopt, 403, "Forbidden\n",
         {{"Content-Type", text}, {"Content-Length", "10"}}},
        {"app://bundle/a%00b", false, std::nullopt, 403, "Forbidden\n",
         {{"Content-Type", text}, {"Content-Length", "10"}}},
    };
    // The failure name joins the address, a document marker and the range, so each failing case
    // can be told apart.
    for (const auto& c : cases) {
        const auto response = linux_host::respondFromBundle(web, {c.uri, c.forDocument, c.range});
        const std::string name = c.uri + (c.forDocument ? " (document)" : "") + " " + c.range.value_or("");
        EXPECT_EQ(response.status, c.status) << name;
        EXPECT_EQ(bodyOf(response), c.body) << name;
        EXPECT_EQ(headersOf(response), c.headers) << name;
        // `length` must equal the body size whether the body comes from the file or from the text.
        EXPECT_EQ(response.length, c.body.size()) << name;
        EXPECT_FALSE(response.reason.empty()) << name;
    }
}

// The fourth request field marks a HEAD request. Each case also makes the matching GET, so the
// headers, including Content-Length, can be compared.
TEST_F(BundleResponse, AHeadRequestGetsTheHeadersAndNoBody) {
    for (const auto& [uri, range, status] : std::vector<std::tuple<std::string, std::optional<std::string>, int>>{
             {"app://bundle/assets/tone.wav", std::nullopt, 200},
             {"app://bundle/assets/tone.wav", "bytes=4-7", 206},
             {"app://bundle/missing.js", std::nullopt, 404}}) {
        const auto withBody = linux_host::respondFromBundle(web, {uri, false, range});
        const auto head = linux_host::respondFromBundle(web, {uri, false, range, true});
        EXPECT_EQ(head.status, status) << uri;
        EXPECT_EQ(headersOf(head), headersOf(withBody)) << uri;
        // A HEAD response holds no open file and a zero length, while its Content-Length still
        // gives the size of the full or partial body.
        EXPECT_FALSE(head.file) << uri;
        EXPECT_EQ(head.length, 0u) << uri;
        EXPECT_EQ(bodyOf(head), "") << uri;
    }
}

// A history route is answered only with the root index.html. Without it, the route is neither
// recognised nor served.
TEST_F(BundleResponse, WithoutAnIndexAHistoryRouteIsMissingToo) {
    fs::remove(web / "index.html");
    EXPECT_EQ(linux_host::respondFromBundle(web, {"app://bundle/calls/42", true, std::nullopt}).status, 404);
    EXPECT_FALSE(linux_host::isHistoryRoute(web, "app://bundle/calls/42"));
}

TEST_F(BundleResponse, HistoryRoutesAreAddressesWithNothingBehindThemAndNoExtension) {
    // "v1.2/calls" and ".well-known" count as routes, so dots elsewhere in the address do not make
    // them files. Existing files, the root, the symlink, a "../" address and another origin are
    // not routes.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"app://bundle/calls/42", true},
        {"app://bundle/calls/", true},
        {"app://bundle/v1.2/calls", true},
        {"app://bundle/sub", true},
        {"app://bundle/.well-known", true},
        {"app://bundle/calls/42.html", false},
        {"app://bundle/assets/ring.png", false},
        {"app://bundle/", false},
        {"app://bundle/index.html", false},
        {"app://bundle/assets/tone.wav", false},
        {"app://bundle/outside-link", false},
        {"app://bundle/../calls", false},
        {"https://example.com/calls/42", false},
    };
    for (const auto& [uri, route] : cases) EXPECT_EQ(linux_host::isHistoryRoute(web, uri), route) << uri;
}

TEST(AcceptHeader, OnlyHtmlFirstAsksForADocument) {
    // Only a first media type of exactly text/html asks for a document. Leading blanks and
    // parameters are allowed, but "text/htmlx", wildcards and html later in the list are not.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8", true},
        {"text/html", true},
        {" text/html;q=1", true},
        {"*/*", false},
        {"", false},
        {"application/json, text/html", false},
        {"text/htmlx", false},
        {"image/webp,*/*", false},
    };
    for (const auto& [accept, document] : cases) EXPECT_EQ(linux_host::acceptsDocument(accept), document) << accept;
}

}  // namespace

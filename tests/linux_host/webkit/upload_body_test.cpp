// Uploads as the bundle scheme's handler hands them over: a request from the
// top document with the key and a body of the size it gives becomes the
// body's base64 text; anything else is refused with its reason and leaves
// nothing behind.
#include "linux_host/webkit/upload_body.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "linux_host/gobject/gobject_ptr.h"
#include "linux_host/page_channel/call_limits.h"
#include "recordings/base64.h"

namespace {

using namespace linux_host;

const std::string key = "00112233445566778899aabbccddeeff";

std::string randomBytes(std::size_t size) {
    std::mt19937 engine(static_cast<unsigned>(size));
    std::string bytes(size, '\0');
    for (auto& byte : bytes) byte = static_cast<char>(engine());
    return bytes;
}

// A request as a page of the bundle with the key would send it, changed as a case says.
struct Sent {
    std::string method = "POST";
    std::optional<std::string> key = ::key;
    std::string query;
    bool fromBundleDocument = true;
    std::optional<std::string> body;
};

// What the scheme's handler does with it: admitted, its body read into text
// (on the body queue in the program), then kept or its place given up.
std::optional<std::string> take(const Sent& sent, ChannelUploads& uploads) {
    const auto body = GObjectPtr<GInputStream>::adopt(
        sent.body
            ? g_memory_input_stream_new_from_data(sent.body->data(), static_cast<gssize>(sent.body->size()), nullptr)
            : nullptr);
    UploadRequest request{sent.method, std::nullopt, sent.query, sent.fromBundleDocument};
    if (sent.key) request.key = *sent.key;
    auto admitted = admitUpload(request, key, uploads);
    if (auto* refusal = std::get_if<std::string>(&admitted)) return *refusal;
    const auto parameters = std::get<UploadParameters>(admitted);
    std::string text;
    if (auto refusal = readUpload(body.get(), static_cast<std::size_t>(parameters.size), text)) {
        EXPECT_TRUE(text.empty());
        uploads.abandon(parameters.id);
        return refusal;
    }
    uploads.keep(parameters.id, std::move(text));
    return std::nullopt;
}

TEST(UploadBody, TheBodyBecomesItsBase64Text) {
    ChannelUploads uploads;
    std::uint64_t id = 1;
    for (const std::size_t size : {0, 1, 2, 3, 4, 100000, 1000001}) {
        const std::string bytes = randomBytes(size);
        const Sent sent{.query = "id=" + std::to_string(id) + "&size=" + std::to_string(size), .body = bytes};
        ASSERT_EQ(take(sent, uploads), std::nullopt) << size;
        std::string expected;
        recordings::appendBase64({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, expected);
        EXPECT_TRUE(uploads.claim(id) == expected) << size;
        ++id;
    }
}

TEST(UploadBody, HostileUploadsAreRefusedAndTheNextOneIsTaken) {
    const std::string notFromTheTop = "it did not come from the application's top document";
    const std::string wrongSize = "its body is not the size it gave";
    struct Case {
        std::string name;
        Sent sent;
        std::string refusal;
    };
    const std::vector<Case> cases = {
        {"GET", {.method = "GET", .query = "id=10&size=3", .body = "abc"}, "only a POST carries an upload"},
        {"no key", {.key = std::nullopt, .query = "id=10&size=3", .body = "abc"}, notFromTheTop},
        {"wrong key", {.key = "00112233445566778899aabbccddeefe", .query = "id=10&size=3", .body = "abc"},
         notFromTheTop},
        {"key cut short", {.key = key.substr(1), .query = "id=10&size=3", .body = "abc"}, notFromTheTop},
        {"not the bundle", {.query = "id=10&size=3", .fromBundleDocument = false, .body = "abc"}, notFromTheTop},
        {"no size", {.query = "id=10", .body = "abc"}, "its address is not ?id=N&size=S"},
        {"over the limit",
         {.query = "id=11&size=" + std::to_string(calllimits::maxUploadBytes + 1), .body = "abc"},
         calllimits::uploadSizeRefusal()},
        {"used number", {.query = "id=11&size=3", .body = "abc"}, "its number was used before"},
        {"body too short", {.query = "id=12&size=4", .body = "abc"}, wrongSize},
        {"body too long", {.query = "id=13&size=2", .body = "abc"}, wrongSize},
        {"no body", {.query = "id=14&size=3", .body = std::nullopt}, "it has no body"},
    };
    ChannelUploads uploads;
    for (const auto& test : cases) {
        EXPECT_EQ(take(test.sent, uploads), test.refusal) << test.name;
        EXPECT_EQ(uploads.pending(), 0u) << test.name;
    }
    // Four may wait for their calls, not a fifth.
    for (int id = 20; id < 24; ++id) {
        ASSERT_EQ(take({.query = "id=" + std::to_string(id) + "&size=3", .body = "abc"}, uploads), std::nullopt);
    }
    EXPECT_EQ(take({.query = "id=24&size=3", .body = "abc"}, uploads), "4 uploads are already waiting for their calls");
    ASSERT_EQ(uploads.claim(20), "YWJj");
    EXPECT_EQ(take({.query = "id=25&size=3", .body = "abc"}, uploads), std::nullopt);
    EXPECT_EQ(uploads.claim(25), "YWJj");
}

}  // namespace

// Long base64 text saved through the real page script: whichever way it
// travels, the file holds exactly what the store's own decoder makes of the
// text, and text the store refuses is refused. Text that is exactly the
// base64 of its bytes travels as those bytes, and only such text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "linux_host/page_channel/call_limits.h"
#include "recordings/base64.h"
#include "recordings/data_url.h"
#include "tests/end_to_end/program_run.h"
#include "tests/end_to_end/upload_log.h"
#include "tests/support/temporary_directory.h"

namespace {

using test_support::describe;
using test_support::hasLine;

const std::filesystem::path pages = SOFTPHONE_TEST_PAGES;

// Where a case's awkward part stands in the random text.
enum class Where { start, middle, end, alone };

// One awkward part the page adds to the body. `script` is written into cases.js verbatim, while
// `utf8` feeds textOf's expectation, so the two must denote the same text. hijack is passed to the
// page as a flag.
struct Case {
    std::string name;
    Where where;
    std::string script;  // the part as a script literal
    std::string utf8;    // the same part as native code reads it
    bool hijack = false;
};

// Names written into cases.js for the page; Where::alone falls through to the return after the
// switch.
const char* whereName(Where where) {
    switch (where) {
        case Where::start:
            return "start";
        case Where::middle:
            return "middle";
        case Where::end:
            return "end";
        case Where::alone:
            break;
    }
    return "alone";
}

// Base64 of `size` random bytes: no block of it repeats.
std::string randomBase64(std::size_t size) {
    // A fixed seed makes the body the same on every run, so a failure repeats.
    std::mt19937 generator(20261215);
    std::vector<std::uint8_t> bytes(size);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(generator());
    std::string text;
    recordings::appendBase64(bytes, text);
    return text;
}

// Places the part where the page does: middle splits the body at half its length, and alone uses
// the part without any body.
std::string textOf(const std::string& body, const Case& test) {
    const std::size_t middle = body.size() / 2;
    switch (test.where) {
        case Where::start:
            return test.utf8 + body;
        case Where::middle:
            return body.substr(0, middle) + test.utf8 + body.substr(middle);
        case Where::end:
            return body + test.utf8;
        case Where::alone:
            break;
    }
    return test.utf8;
}

// What the store saves of `text`, or nothing when it refuses it.
std::optional<std::string> storeDecoding(const std::string& text) {
    // The data URL header is stripped first, and text that decodedBase64Size refuses is rejected
    // before decoding. The callback never fails, so only the decoder's own error rejects.
    const std::string_view payload = recordings::withoutDataUrlHeader(text);
    if (!recordings::decodedBase64Size(payload)) return std::nullopt;
    std::string bytes;
    const auto error = recordings::decodeBase64(payload, [&](std::span<const std::uint8_t> piece) {
        bytes.append(reinterpret_cast<const char*>(piece.data()), piece.size());
        return std::optional<platform::Error>();
    });
    if (error) return std::nullopt;
    return bytes;
}

std::optional<std::string> fileBytes(const std::filesystem::path& path) {
    // Empty when there is no file, which the rejected cases expect.
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST(RecordingBytes, SavedFilesHoldWhatTheStoreDecodesFromTheText) {
    // 2,400,000 characters: long enough to travel apart, as a recording does.
    const std::string body = randomBase64(1800000);
    // The UTF-8 bytes of U+FFFD, the expected native reading of the lone-half case's unpaired
    // surrogate.
    const std::string replacement = "\xEF\xBF\xBD";
    const std::vector<Case> cases = {
        {"clean", Where::end, "''", ""},
        {"one-byte", Where::end, "'QQ=='", "QQ=="},
        {"two-bytes", Where::end, "'QUI='", "QUI="},
        {"space", Where::middle, "' '", " "},
        {"four-spaces", Where::middle, "'    '", "    "},
        {"line-breaks", Where::end, "'\\r\\n\\r\\n'", "\r\n\r\n"},
        {"tab-first", Where::start, "'\\t\\t\\t\\t'", "\t\t\t\t"},
        {"space-after-padding", Where::end, "'QQ==    '", "QQ==    "},
        {"space-inside-padding", Where::end, "'QQ= =   '", "QQ= =   "},
        {"data-url", Where::start, "'data:audio/mp4;base64,'", "data:audio/mp4;base64,"},
        {"outside-alphabet", Where::middle, "'*!*!'", "*!*!"},
        {"base64url", Where::middle, "'-_-_'", "-_-_"},
        {"padding-inside", Where::middle, "'QQ=='", "QQ=="},
        {"no-padding", Where::end, "'QQ'", "QQ"},
        {"three-padding", Where::end, "'Q==='", "Q==="},
        {"leftover-bits", Where::end, "'QR=='", "QR=="},
        {"lone-half", Where::middle, "'\\ud800ABC'", replacement + "ABC"},
        {"non-ascii", Where::end, "'éééé'", "éééé"},
        {"empty", Where::alone, "''", ""},
        {"hijacked-clean", Where::end, "'QUI='", "QUI=", true},
        {"hijacked-base64url", Where::middle, "'-_-_'", "-_-_", true},
    };

    test_support::TemporaryDirectory bundle;
    const auto web = bundle.path() / "web";
    std::filesystem::create_directory(web);
    std::filesystem::copy_file(pages / "base64_bytes.html", web / "index.html");
    std::filesystem::copy_file(pages / "harness.js", web / "harness.js");
    {
        std::ofstream script(web / "cases.js");
        // The body goes straight between single quotes; base64 holds no quote or backslash, so it
        // needs no escaping.
        script << "'use strict';\nconst body = '" << body << "';\nconst cases = [\n";
        for (const auto& test : cases) {
            script << "  {name: '" << test.name << "', where: '" << whereName(test.where) << "', part: " << test.script
                   << ", hijack: " << (test.hijack ? "true" : "false") << "},\n";
        }
        script << "];\n";
    }
    const test_support::UploadLog log;
    const auto result = test_support::runProgram(
        {.program = SOFTPHONE_PROGRAM,
         .arguments = {"--headless", "--automation", "--web-dir", web.string(), "--data-dir",
                       (bundle.path() / "data").string()},
         .timeout = std::chrono::seconds(90),
         .terminateAfterLine = std::nullopt,
         .display = std::nullopt});
    // These two are asserts because every check per case below assumes the page got through all
    // the cases.
    ASSERT_FALSE(result.timedOut) << describe(result);
    EXPECT_EQ(result.exitStatus, 0) << describe(result);
    ASSERT_TRUE(hasLine(result, "DONE passed=" + std::to_string(cases.size()) + " failed=0")) << describe(result);

    const auto folder = bundle.path() / "data" / "CallRecordings";
    int saved = 0;
    std::vector<std::size_t> asBytes;
    for (const auto& test : cases) {
        const std::string text = textOf(body, test);
        // Whether the store decodes the text decides whether the case must be saved or rejected.
        const auto expected = storeDecoding(text);
        std::string again;
        // Re-encoding reproduces the text only when the text is the canonical base64 of its bytes.
        // "clean" is the body itself, which appendBase64 produced, so it matches.
        if (expected) recordings::appendBase64({reinterpret_cast<const std::uint8_t*>(expected->data()),
                                                expected->size()}, again);
        // A case counts as travelling as bytes only when its text is long enough for the channel's
        // long-string handling, decodes, and is canonical.
        const bool bytes = text.size() >= linux_host::calllimits::longStringLength && expected && again == text;
        // Decoded sizes are kept in case order, so the upload log has to list the uploads in that
        // same order.
        if (bytes) asBytes.push_back(expected->size());
        const auto file = fileBytes(folder / (test.name + ".m4a"));
        if (expected) {
            ++saved;
            EXPECT_TRUE(hasLine(result, "OUTCOME " + test.name + " saved")) << test.name;
            ASSERT_TRUE(file) << test.name;
            EXPECT_EQ(file->size(), expected->size()) << test.name;
            // EXPECT_TRUE is used rather than EXPECT_EQ, which would print both multi-megabyte
            // strings on failure.
            EXPECT_TRUE(*file == *expected) << test.name << ": the saved bytes differ from the store's decoding";
        } else {
            EXPECT_TRUE(hasLine(result, "OUTCOME " + test.name + " rejected Invalid base64 data")) << test.name;
            EXPECT_FALSE(file) << test.name;
        }
    }
    // Both kinds are among the cases, and both ways.
    EXPECT_GT(saved, 10);
    // At least one case has to be rejected, so refusal is exercised as well as saving.
    EXPECT_LT(saved, static_cast<int>(cases.size()));
    // The native channel's recorded upload sizes must equal, in order, the cases expected to
    // travel as bytes.
    EXPECT_EQ(test_support::uploadSizes(result), asBytes) << describe(result);
    EXPECT_GE(asBytes.size(), 4u);
    // The program must not refuse any upload to the native channel along the way.
    EXPECT_TRUE(std::none_of(result.output.begin(), result.output.end(), [](const std::string& line) {
        return line.starts_with("⚡️  Refused an upload to the native channel");
    })) << describe(result);
}

}  // namespace

// The bundle as the web app sees it, end to end in WebKit: what fetch() and
// import() get from it, a history route reloaded, a missing file as the top
// document, and media files of the bundle played by the page's own elements.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "tests/end_to_end/program_run.h"
#include "tests/support/temporary_directory.h"

namespace {

namespace fs = std::filesystem;
using test_support::ProgramRun;
using test_support::describe;
using test_support::hasLine;

// The directory of test pages, fixed when the test is built.
const fs::path pages = SOFTPHONE_TEST_PAGES;

// Appends the lowest size bytes of value, least significant first; for example, 0x12345678 with
// size 2 appends 0x78 and then 0x56.
void appendLittleEndian(std::string& bytes, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// 2.5 s of a 440 Hz tone, 8 kHz mono 16-bit PCM.
std::string toneWav() {
    constexpr std::uint32_t rate = 8000;
    // 8000 * 5 / 2 = 20000 samples, which is 2.5 s at 8000 a second.
    constexpr std::uint32_t samples = rate * 5 / 2;
    std::string data;
    for (std::uint32_t i = 0; i < samples; ++i) {
        // The amplitude is 8000 of a possible 32767, and the tone has 440 cycles for every rate
        // samples.
        const double value = 8000 * std::sin(2 * std::numbers::pi * 440 * i / rate);
        // Going through int16_t and masking keeps the two's complement bits, so -1 is written as
        // 0xffff.
        appendLittleEndian(data, static_cast<std::uint32_t>(static_cast<std::int16_t>(value)) & 0xffff, 2);
    }
    std::string wav = "RIFF";
    // The RIFF size is the file size less 8: "WAVE" (4), the fmt chunk (24) and the data header
    // (8) make 36, plus 40000 bytes of data, giving 40036.
    appendLittleEndian(wav, 36 + static_cast<std::uint32_t>(data.size()), 4);
    wav += "WAVEfmt ";
    // The fmt chunk's body is 16 bytes long.
    appendLittleEndian(wav, 16, 4);
    appendLittleEndian(wav, 1, 2);         // PCM
    appendLittleEndian(wav, 1, 2);         // mono
    appendLittleEndian(wav, rate, 4);
    appendLittleEndian(wav, rate * 2, 4);  // bytes a second
    appendLittleEndian(wav, 2, 2);         // bytes a frame
    appendLittleEndian(wav, 16, 2);        // bits a sample
    wav += "data";
    appendLittleEndian(wav, static_cast<std::uint32_t>(data.size()), 4);
    return wav + data;
}

class BundleServing : public ::testing::Test {
protected:
    // Each test starts with an empty web/assets under its own temporary bundle.
    BundleServing() { fs::create_directories(web / "assets"); }

    void addPage(const std::string& page, const fs::path& nameInBundle) {
        fs::create_directories((web / nameInBundle).parent_path());
        // copy_file throws if the destination already exists, so each name in the bundle is added
        // once.
        fs::copy_file(pages / page, web / nameInBundle);
    }

    // When terminateAfterLine is given, the run is ended once that line is printed; any run is
    // bounded at 60 s, and a timeout fails the test.
    ProgramRun run(std::optional<std::string> terminateAfterLine = std::nullopt) {
        const std::vector<std::string> arguments = {"--headless", "--automation", "--web-dir", web.string(),
                                                    "--data-dir", (bundle.path() / "data").string()};
        auto result = test_support::runProgram(
            {SOFTPHONE_PROGRAM, arguments, std::chrono::seconds(60), std::move(terminateAfterLine), std::nullopt});
        EXPECT_FALSE(result.timedOut) << describe(result);
        return result;
    }

    test_support::TemporaryDirectory bundle;
    const fs::path web = bundle.path() / "web";
};

TEST_F(BundleServing, AnswersAsAWebServerAndGivesAReloadedHistoryRouteTheApp) {
    addPage("bundle_serving.html", "index.html");
    addPage("harness.js", "harness.js");
    test_support::writeFile(web / "assets" / "data.json", R"({"calls":[42]})");
    test_support::writeFile(web / "assets" / "module.mjs", "export const answer = 42;\n");
    std::string bytes;
    // Bytes 0 to 15, including a NUL, which a text path could alter.
    for (char i = 0; i < 16; ++i) bytes.push_back(i);
    test_support::writeFile(web / "assets" / "bytes.bin", bytes);
    fs::create_directory(bundle.path() / "outside");
    test_support::writeFile(bundle.path() / "outside" / "secret.txt", "secret");
    // The bundle gets a link that resolves to a directory outside it, holding secret.txt.
    fs::create_directory_symlink("../outside", web / "outside-link");

    const std::string frameRefusal =
        "⚡️  Not opening app://bundle/frames/7: there is no such file in the application bundle";
    // The run is ended once the frame's refusal is printed, which is why the exit status below is
    // 128 + 15 (SIGTERM) and not 0.
    const auto result = run(frameRefusal);
    EXPECT_TRUE(hasLine(result, "DONE passed=21 failed=0")) << describe(result);
    const std::string noSuchFile = ": there is no such file in the application bundle";
    EXPECT_TRUE(hasLine(result, "⚡️  Not opening app://bundle/assets/gone.png" + noSuchFile)) << describe(result);
    // A history route such as /calls/42 is given the app, not refused as a missing file.
    EXPECT_FALSE(hasLine(result, "⚡️  Not opening app://bundle/calls/42" + noSuchFile)) << describe(result);
    EXPECT_TRUE(hasLine(result, frameRefusal)) << describe(result);
    EXPECT_EQ(result.exitStatus, 128 + 15) << describe(result);
}

TEST_F(BundleServing, TheBundlesWavAndMp3PlayInThePagesOwnMediaElements) {
    addPage("bundle_media.html", "index.html");
    addPage("bundle_media.js", "bundle_media.js");
    addPage("bundle_media_frame.html", fs::path("frame") / "media.html");
    addPage("harness.js", "harness.js");
    addPage("bundle_tone.mp3", fs::path("assets") / "tone.mp3");
    test_support::writeFile(web / "assets" / "tone.wav", toneWav());
    const auto result = run();
    // This run is not ended from outside, so the program must exit by itself with 0.
    EXPECT_EQ(result.exitStatus, 0) << describe(result);
    EXPECT_TRUE(hasLine(result, "DONE passed=9 failed=0")) << describe(result);
}

}  // namespace

// systemCallScreen.screenshot() end to end: the picture shows each window as
// it is when asked, whole, just after the system call screen opened over the
// page and just after a small part of the page changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "tests/end_to_end/png_picture.h"
#include "tests/end_to_end/program_run.h"
#include "tests/support/temporary_directory.h"

namespace {

namespace fs = std::filesystem;
using test_support::describe;
using test_support::Picture;
using test_support::Rgb;

const fs::path pages = SOFTPHONE_TEST_PAGES;

// screenshot_window.html's colours and squares.
const Rgb pageColour{250, 220, 40};
const Rgb blue{30, 60, 220};
const Rgb red{220, 30, 30};
struct Square {
    int x, y;
};
const Square upperSquare{48, 24}, lowerSquare{200, 500};
constexpr int squareSide = 24;

// The page's window as it should be, `width` × `height`.
Picture expectedPage(int width, int height, Rgb upper, Rgb lower) {
    Picture picture{width, height, std::vector<Rgb>(static_cast<std::size_t>(width) * height, pageColour)};
    for (const auto& [square, colour] : {std::pair{upperSquare, upper}, std::pair{lowerSquare, lower}}) {
        for (int y = square.y; y < std::min(height, square.y + squareSide); ++y) {
            for (int x = square.x; x < std::min(width, square.x + squareSide); ++x) {
                picture.pixels[static_cast<std::size_t>(y) * width + x] = colour;
            }
        }
    }
    return picture;
}

long distinctColours(const Picture& picture) {
    std::vector<Rgb> colours(picture.pixels);
    const auto order = [](Rgb a, Rgb b) { return std::tie(a.red, a.green, a.blue) < std::tie(b.red, b.green, b.blue); };
    std::sort(colours.begin(), colours.end(), order);
    return std::unique(colours.begin(), colours.end()) - colours.begin();
}

TEST(WindowScreenshot, ShowsEveryWindowWholeJustAfterTheCallScreenOpensAndAfterThePageChanges) {
    test_support::TemporaryDirectory directory;
    const auto web = directory.path() / "web";
    fs::create_directories(web);
    fs::copy_file(pages / "screenshot_window.html", web / "index.html");
    const auto run = test_support::runProgram(
        {SOFTPHONE_PROGRAM,
         {"--headless", "--automation", "--web-dir", web.string(), "--data-dir", (directory.path() / "data").string()},
         std::chrono::seconds(60), std::nullopt, std::nullopt});
    ASSERT_EQ(run.exitStatus, 0) << describe(run);

    int pageWidth = 0, pageHeight = 0;
    std::map<std::string, std::string> shots;
    for (const auto& line : run.output) {
        std::istringstream words(line);
        std::string mark, when, path;
        words >> mark;
        if (mark == "PAGE") words >> pageWidth >> pageHeight;
        if (mark == "SHOT" && words >> when >> path) shots[when] = path;
    }
    ASSERT_GT(pageWidth, 0) << describe(run);

    const struct {
        std::string when;
        Rgb upper;
    } cases[] = {{"call-screen-opened", blue}, {"square-changed", red}};
    for (const auto& [when, upper] : cases) {
        SCOPED_TRACE(when);
        ASSERT_TRUE(shots.count(when)) << describe(run);
        const auto picture = test_support::readPng(shots[when]);
        ASSERT_TRUE(picture) << shots[when];
        // The page's window at the left, as tall as the screen lets it be;
        // the call screen beside it, drawn (its text and buttons), not blank.
        ASSERT_GT(picture->width, pageWidth);
        const int shownHeight = std::min(pageHeight, picture->height);
        EXPECT_EQ(test_support::pictureDifferences(picture->crop(0, 0, pageWidth, shownHeight),
                                                   expectedPage(pageWidth, shownHeight, upper, blue)),
                  "");
        EXPECT_GT(distinctColours(picture->crop(pageWidth, 0, picture->width - pageWidth, picture->height)), 10);
    }
}

}  // namespace

#pragma once

// The pictures the program and its driver hand out (PNG), as pixels a test
// can compare.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

struct Rgb {
    std::uint8_t red = 0, green = 0, blue = 0;
    bool operator==(const Rgb&) const = default;
};
std::string describe(Rgb colour);

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;  // row by row, alpha dropped

    Rgb at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    // The part of the picture at (x, y), `width` × `height`, within it.
    Picture crop(int x, int y, int width, int height) const;
};

std::optional<Picture> decodePng(std::string_view bytes);
std::optional<Picture> readPng(const std::string& path);

// Where `actual` differs from `expected` (the first few places and the
// count), empty when they are the same size and alike pixel for pixel.
std::string pictureDifferences(const Picture& actual, const Picture& expected);

}  // namespace test_support

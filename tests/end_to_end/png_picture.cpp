/*
 * Decodes PNG data through cairo into a Picture of plain RGB pixels, then crops pictures and
 * compares them for tests. decodePng feeds cairo from memory through readMore and a Reading
 * cursor, and readPng loads a whole file and hands it to decodePng. crop and pictureDifferences
 * both index the row-major pixels through Picture::at, and describe(Rgb) formats colours for
 * failure messages.
 */
#include "tests/end_to_end/png_picture.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace test_support {
namespace {

// Cursor over the PNG data that cairo pulls from; offset counts the bytes already handed out.
struct Reading {
    std::string_view bytes;
    std::size_t offset = 0;
};

// Cairo's read callback: it copies exactly `length` bytes or reports a read error when fewer
// remain, so truncated data fails the surface instead of being read past its end.
cairo_status_t readMore(void* closure, unsigned char* data, unsigned int length) {
    auto* reading = static_cast<Reading*>(closure);
    if (reading->bytes.size() - reading->offset < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, reading->bytes.data() + reading->offset, length);
    reading->offset += length;
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::string describe(Rgb colour) {
    return "rgb(" + std::to_string(colour.red) + ", " + std::to_string(colour.green) + ", " +
           std::to_string(colour.blue) + ")";
}

// Clamps the origin into the picture, then the size to what is left of it, so an oversized request
// yields a smaller or empty picture: width 100, left 90, cropWidth 20 gives part.width 10.
Picture Picture::crop(int left, int top, int cropWidth, int cropHeight) const {
    Picture part;
    left = std::clamp(left, 0, width);
    top = std::clamp(top, 0, height);
    part.width = std::clamp(cropWidth, 0, width - left);
    part.height = std::clamp(cropHeight, 0, height - top);
    for (int y = top; y < top + part.height; ++y) {
        for (int x = left; x < left + part.width; ++x) part.pixels.push_back(at(x, y));
    }
    return part;
}

std::optional<Picture> decodePng(std::string_view bytes) {
    Reading reading{bytes};
    // Cairo hands back a surface even when decoding fails, so its status decides, and the failed
    // surface must still be destroyed.
    cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(&readMore, &reading);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return std::nullopt;
    }
    // ARGB32 or RGB24, one native-endian 32-bit word a pixel. PNGs here are
    // opaque, so premultiplied colours are the colours themselves.
    cairo_surface_flush(surface);
    Picture picture;
    picture.width = cairo_image_surface_get_width(surface);
    picture.height = cairo_image_surface_get_height(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    picture.pixels.reserve(static_cast<std::size_t>(picture.width) * picture.height);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            std::uint32_t word;
            // The byte offset is y × stride + x × 4, because stride may exceed width × 4. Red is
            // taken from bits 16–23, green from 8–15 and blue from 0–7, and the top byte is
            // dropped.
            std::memcpy(&word, data + static_cast<std::ptrdiff_t>(y) * stride + x * 4, 4);
            picture.pixels.push_back({static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 8),
                                      static_cast<std::uint8_t>(word)});
        }
    }
    // Destroyed only after the copy, because `data` belongs to the surface.
    cairo_surface_destroy(surface);
    return picture;
}

std::optional<Picture> readPng(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    // An empty or unreadable file body makes readMore fail on the first read, so decodePng returns
    // nothing.
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return decodePng(bytes);
}

std::string pictureDifferences(const Picture& actual, const Picture& expected) {
    // A size mismatch is reported on its own; pixels are compared only when the sizes agree.
    if (actual.width != expected.width || actual.height != expected.height) {
        return std::to_string(actual.width) + "×" + std::to_string(actual.height) + " instead of " +
               std::to_string(expected.width) + "×" + std::to_string(expected.height);
    }
    std::string places;
    long count = 0;
    for (int y = 0; y < actual.height; ++y) {
        for (int x = 0; x < actual.width; ++x) {
            if (actual.at(x, y) == expected.at(x, y)) continue;
            // Every differing pixel is counted, but only the first five in row order are listed,
            // giving for example "3 of 100 pixels differ: (4, 0): … instead of …;".
            if (++count <= 5) {
                places += " (" + std::to_string(x) + ", " + std::to_string(y) + "): " + describe(actual.at(x, y)) +
                          " instead of " + describe(expected.at(x, y)) + ";";
            }
        }
    }
    // Callers treat an empty result as a match.
    if (count == 0) return {};
    return std::to_string(count) + " of " + std::to_string(actual.pixels.size()) + " pixels differ:" + places;
}

}  // namespace test_support

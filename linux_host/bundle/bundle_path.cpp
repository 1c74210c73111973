#include "linux_host/bundle/bundle_path.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace linux_host {
namespace {

const std::string bundlePrefix = std::string(bundleOrigin) + "/";

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Refuses a % that lacks two hex digits after it: "a%2Fb" gives "a/b", while "50%" and "%zz" give
// nothing. A "+" stays a "+".
std::optional<std::string> percentDecoded(const std::string& text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        decoded.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return decoded;
}

}  // namespace

bool isBundleURI(const std::string& uri) { return uri.rfind(bundlePrefix, 0) == 0; }

std::optional<std::filesystem::path> bundleFileForURI(const std::filesystem::path& root, const std::string& uri) {
    if (!isBundleURI(uri)) return std::nullopt;
    std::string path = uri.substr(bundlePrefix.size());
    // The query and fragment are cut before decoding, so an encoded %3F stays part of the file
    // name.
    path = path.substr(0, path.find_first_of("?#"));
    const auto decoded = percentDecoded(path);
    // A decoded NUL byte is refused, since it would cut the path short when passed to C file
    // calls.
    if (!decoded || decoded->find('\0') != std::string::npos) return std::nullopt;
    // Normalization folds "a/./b" and "a/x/../b" to "a/b". A path like "../etc" keeps its "..",
    // which the loop below rejects, and "%2Fetc" decodes to an absolute path, which is also
    // rejected.
    std::filesystem::path relative = std::filesystem::path(*decoded).lexically_normal();
    if (relative.empty() || relative == ".") relative = "index.html";
    if (relative.is_absolute()) return std::nullopt;
    for (const auto& part : relative) {
        if (part == "..") return std::nullopt;
    }
    // "docs/" normalizes to "docs/", whose filename is empty, so it becomes docs/index.html.
    if (!relative.has_filename()) relative /= "index.html";
    return root / relative;
}

bool hasNoFileExtension(const std::string& uri) {
    // A URI that is not a bundle URI, or whose path cannot be decoded, gives false.
    if (!isBundleURI(uri)) return false;
    std::string path = uri.substr(bundlePrefix.size());
    path = path.substr(0, path.find_first_of("?#"));
    const auto decoded = percentDecoded(path);
    if (!decoded) return false;
    const auto slash = decoded->rfind('/');
    // "/calls/" yields an empty last segment, which counts as extensionless. So does "/.env",
    // whose leading dot is not an extension.
    const std::string last = slash == std::string::npos ? *decoded : decoded->substr(slash + 1);
    return std::filesystem::path(last).extension().empty();
}

std::string contentTypeForPath(const std::filesystem::path& path) {
    static const std::map<std::string, std::string> types = {
        {".html", "text/html"},
        {".htm", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".cjs", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".map", "application/json"},
        {".webmanifest", "application/manifest+json"},
        {".xml", "application/xml"},
        {".txt", "text/plain"},
        {".csv", "text/csv"},
        {".wasm", "application/wasm"},
        {".pdf", "application/pdf"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".avif", "image/avif"},
        {".bmp", "image/bmp"},
        {".ico", "image/x-icon"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".ttf", "font/ttf"},
        {".otf", "font/otf"},
        {".wav", "audio/wav"},
        {".mp3", "audio/mpeg"},
        {".m4a", "audio/mp4"},
        {".aac", "audio/aac"},
        {".oga", "audio/ogg"},
        {".ogg", "audio/ogg"},
        {".opus", "audio/ogg"},
        {".flac", "audio/flac"},
        {".weba", "audio/webm"},
        {".mp4", "video/mp4"},
        {".m4v", "video/mp4"},
        {".webm", "video/webm"},
        {".ogv", "video/ogg"},
        {".vtt", "text/vtt"},
    };
    // Lowercasing makes "LOGO.PNG" map like "logo.png". Only the last extension counts, so
    // "a.min.js" is looked up as ".js".
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto it = types.find(extension);
    return it == types.end() ? "application/octet-stream" : it->second;
}

}  // namespace linux_host

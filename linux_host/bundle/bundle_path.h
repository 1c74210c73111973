#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace linux_host {

// The origin under which the web application bundle is served. Only its
// documents reach native services.
inline constexpr const char* bundleScheme = "app";
inline constexpr const char* bundleOrigin = "app://bundle";

// True for URIs of documents inside the bundle.
bool isBundleURI(const std::string& uri);

// The file inside `root` that a bundle URI names ("/" names index.html), or
// nothing when the URI is not a bundle URI or would leave the bundle.
std::optional<std::filesystem::path> bundleFileForURI(const std::filesystem::path& root, const std::string& uri);

// The content type the bundle serves a file with.
std::string contentTypeForPath(const std::filesystem::path& path);

}  // namespace linux_host

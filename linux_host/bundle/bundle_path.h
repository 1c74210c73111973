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

// True for a bundle URI whose path ends in a segment without a file
// extension ("/calls/42", "/calls/", "/"): an address that a single-page
// app's router may own rather than a file.
bool hasNoFileExtension(const std::string& uri);

// The content type the bundle serves a file with, by its extension (one
// table for every response); application/octet-stream for the rest.
std::string contentTypeForPath(const std::filesystem::path& path);

}  // namespace linux_host

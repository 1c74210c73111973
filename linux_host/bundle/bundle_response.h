#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "linux_host/bundle/bundle_file.h"

namespace linux_host {

// A request to the bundle's address, as its scheme's handler reads it.
struct BundleRequest {
    std::string uri;
    // Made by a frame's load (see `acceptsDocument`): a history route of the
    // app is answered with index.html.
    bool forDocument = false;
    std::optional<std::string> range;  // the Range header
    // A HEAD request: the same status and headers, and no body.
    bool headOnly = false;
};

// The answer, as a web server serving the bundle's folder gives it.
struct BundleResponse {
    int status = 404;
    std::string reason;
    std::string contentType;
    // Every header but Content-Type, in order.
    std::vector<std::pair<std::string, std::string>> headers;
    // The body: `length` bytes of `file` from `offset`, or else `text`.
    std::optional<OpenedBundleFile> file;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::string text;
};

// Answers a request from the bundle under `root`: 200 with the file, 206 or
// 416 for a Range, 404 when no file is there, 403 when the address or the
// file's real path leaves the bundle; a document's load of a history route
// gets index.html. Opens the file it serves (openBundleFile) and reads
// nothing of it; a HEAD request gets no body. On the thread of the caller; touches only the file system.
BundleResponse respondFromBundle(const std::filesystem::path& root, const BundleRequest& request);

// A history route of a single-page app: a bundle address with nothing to
// serve behind it and no file extension in its last segment, in a bundle that
// has an index.html. A top document loaded there gets index.html at that
// address, as single-page apps get from their web server, so its router sees
// the path; a missing "x.png" stays missing.
bool isHistoryRoute(const std::filesystem::path& root, const std::string& uri);

// True for an Accept header that puts HTML first, as WebKit's loads of top
// documents and frames send (fetch and subresources send */* or their own
// types).
bool acceptsDocument(std::string_view accept);

}  // namespace linux_host

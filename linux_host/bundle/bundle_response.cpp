/*
 * Turns a bundle request into a response. respondWithBody maps the URI, opens the file and answers
 * the Range header through answerRange. For a document load of an extensionless path with nothing
 * behind it, it serves index.html instead. respondFromBundle then strips the body for HEAD while
 * keeping the headers. The open file travels inside the response, and error statuses get short
 * plain-text bodies. isHistoryRoute applies the same fallback test without building a response.
 */
#include "linux_host/bundle/bundle_response.h"

#include <variant>

#include "linux_host/bundle/bundle_path.h"
#include "linux_host/bundle/byte_range.h"

namespace linux_host {
namespace {

BundleResponse textResponse(int status, std::string reason, std::string text,
                            std::vector<std::pair<std::string, std::string>> extraHeaders = {}) {
    BundleResponse response;
    response.status = status;
    response.reason = std::move(reason);
    response.contentType = "text/plain; charset=utf-8";
    response.text = std::move(text);
    response.length = response.text.size();
    // Content-Length is always the first header, and any extra headers follow it.
    response.headers = {{"Content-Length", std::to_string(response.length)}};
    for (auto& header : extraHeaders) response.headers.push_back(std::move(header));
    return response;
}

BundleResponse fileResponse(OpenedBundleFile file, const std::filesystem::path& path,
                            const std::optional<std::string>& rangeHeader) {
    const std::uint64_t size = file.size();
    const auto range = answerRange(rangeHeader, size);
    if (range.kind == RangeAnswer::Kind::unsatisfiable) {
        return textResponse(416, "Range Not Satisfiable", "Range Not Satisfiable\n",
                            {{"Content-Range", "bytes */" + std::to_string(size)}});
    }
    BundleResponse response;
    response.contentType = contentTypeForPath(path);
    // For a whole-file answer, answerRange gives {0, size}, so the same fields also serve a 200.
    response.offset = range.range.first;
    response.length = range.range.length;
    response.file.emplace(std::move(file));
    response.headers = {{"Content-Length", std::to_string(response.length)}, {"Accept-Ranges", "bytes"}};
    if (range.kind == RangeAnswer::Kind::part) {
        response.status = 206;
        response.reason = "Partial Content";
        // The end in Content-Range is inclusive: offset 100 and length 50 of a 1000-byte file give
        // bytes 100-149/1000. A part always has a length of at least 1, so this never wraps.
        const std::uint64_t last = response.offset + response.length - 1;
        response.headers.emplace_back("Content-Range", "bytes " + std::to_string(response.offset) + "-" +
                                                           std::to_string(last) + "/" + std::to_string(size));
    } else {
        response.status = 200;
        response.reason = "OK";
    }
    return response;
}

BundleResponse notFound() { return textResponse(404, "Not Found", "Not Found\n"); }
BundleResponse forbidden() { return textResponse(403, "Forbidden", "Forbidden\n"); }

std::filesystem::path indexFile(const std::filesystem::path& root) { return root / "index.html"; }

BundleResponse respondWithBody(const std::filesystem::path& root, const BundleRequest& request) {
    const auto path = bundleFileForURI(root, request.uri);
    // A URI that is not a bundle URI, or that climbs out of the bundle, gets 403 rather than 404.
    if (!path) return forbidden();
    auto opened = openBundleFile(root, *path);
    if (auto* file = std::get_if<OpenedBundleFile>(&opened))
        return fileResponse(std::move(*file), *path, request.range);
    // A file whose real path leaves the bundle gets 403 and never falls back to index.html.
    if (std::get<BundleFileRefusal>(opened) == BundleFileRefusal::outsideBundle) return forbidden();
    // Only document loads of extensionless paths fall back, so "x.png" or a fetch of "/calls/42"
    // stays a 404.
    if (!request.forDocument || !hasNoFileExtension(request.uri)) return notFound();
    auto index = openBundleFile(root, indexFile(root));
    if (auto* file = std::get_if<OpenedBundleFile>(&index))
        return fileResponse(std::move(*file), indexFile(root), request.range);
    return notFound();
}

}  // namespace

BundleResponse respondFromBundle(const std::filesystem::path& root, const BundleRequest& request) {
    auto response = respondWithBody(root, request);
    if (request.headOnly) {
        // Status and headers, including the full Content-Length, stay as they were. Resetting file
        // closes its descriptor.
        response.file.reset();
        response.text.clear();
        response.offset = 0;
        response.length = 0;
    }
    return response;
}

bool isHistoryRoute(const std::filesystem::path& root, const std::string& uri) {
    if (!hasNoFileExtension(uri)) return false;
    const auto path = bundleFileForURI(root, uri);
    if (!path) return false;
    const auto opened = openBundleFile(root, *path);
    const auto* refusal = std::get_if<BundleFileRefusal>(&opened);
    // Only a missing file makes a route; a path that leads outside the bundle does not.
    if (!refusal || *refusal != BundleFileRefusal::missing) return false;
    return std::holds_alternative<OpenedBundleFile>(openBundleFile(root, indexFile(root)));
}

bool acceptsDocument(std::string_view accept) {
    constexpr std::string_view html = "text/html";
    while (!accept.empty() && accept.front() == ' ') accept.remove_prefix(1);
    if (accept.substr(0, html.size()) != html) return false;
    accept.remove_prefix(html.size());
    return accept.empty() || accept.front() == ',' || accept.front() == ';' || accept.front() == ' ';
}

}  // namespace linux_host

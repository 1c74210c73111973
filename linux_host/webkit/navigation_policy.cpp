/*
 * Decides whether the web view may go to an address, and words the console lines for refusals. The
 * bundle helpers map an app address to a file under `root` and recognise history routes.
 * `navigationVerdict` and `frameDocumentRefusal` feed `refusalLine`, which gives nothing for an
 * open verdict.
 */
#include "linux_host/webkit/navigation_policy.h"

#include "linux_host/bundle/bundle_file.h"
#include "linux_host/bundle/bundle_path.h"
#include "linux_host/bundle/bundle_response.h"

namespace linux_host {

NavigationVerdict navigationVerdict(const std::filesystem::path& root, const std::string& uri) {
    // about:srcdoc is checked first because it is not a bundle address and would otherwise count
    // as outside the bundle.
    if (uri == "about:srcdoc") return NavigationVerdict::open;
    if (!isBundleURI(uri)) return NavigationVerdict::outsideBundle;
    const auto file = bundleFileForURI(root, uri);
    // A bundle address that maps to no file under `root` counts as outside the bundle, not as
    // missing from it.
    if (!file) return NavigationVerdict::outsideBundle;
    // A history route opens even though no file exists for it.
    if (realBundleFile(root, *file) || isHistoryRoute(root, uri)) return NavigationVerdict::open;
    return NavigationVerdict::missingFromBundle;
}

bool isBundlePage(const std::filesystem::path& root, const std::string& uri) {
    if (!isBundleURI(uri)) return false;
    // An existing file is a page only when its content type is text/html; a style sheet, for
    // example, is not. The history-route check is reached only when no real file exists.
    if (const auto file = bundleFileForURI(root, uri); file && realBundleFile(root, *file))
        return contentTypeForPath(*file) == "text/html";
    return isHistoryRoute(root, uri);
}

std::optional<std::string> frameDocumentRefusal(const std::filesystem::path& root, const std::string& uri) {
    if (!isHistoryRoute(root, uri)) return std::nullopt;
    return refusalLine(uri, NavigationVerdict::missingFromBundle);
}

std::optional<std::string> refusalLine(const std::string& uri, NavigationVerdict verdict) {
    switch (verdict) {
        case NavigationVerdict::open:
            return std::nullopt;
        case NavigationVerdict::outsideBundle:
            return "⚡️  Not opening " + uri + ": it is outside the application bundle";
        case NavigationVerdict::missingFromBundle:
            return "⚡️  Not opening " + uri + ": there is no such file in the application bundle";
    }
    // Reached only for a value outside the enum's three.
    return std::nullopt;
}

std::string notAPageLine(const std::string& uri) {
    return "⚡️  Not opening " + uri + ": it is not a page of the application bundle";
}

std::string leftTheBundleLine(const std::string& uri) {
    return "⚡️  The web view left the application bundle for " + uri + "; loading the web application again";
}

}  // namespace linux_host

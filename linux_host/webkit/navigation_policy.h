#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace linux_host {

// Where the frames of the app's web view may go. A top document that leaves
// the bundle strands the app: no script of the bundle runs again.
//
// WebKitGTK does not tell which frame a navigation is for, so one rule serves
// all frames: files of the bundle that exist, the app's history routes
// (isHistoryRoute in bundle_response.h), and about:srcdoc, which frames
// with inline content need (a top document that gets there anyway is caught
// when it commits, see `isBundlePage`). Everything else is refused,
// about:blank included: a frame without a source keeps its initial blank
// document all the same.
enum class NavigationVerdict { open, outsideBundle, missingFromBundle };

NavigationVerdict navigationVerdict(const std::filesystem::path& root, const std::string& uri);

// A top document may only be a page of the bundle: an HTML file that exists
// in it, or a history route of the app, which is served its index.html.
// Checked on the top frame's response, before the document it would replace
// is gone, and again once a new top document is in.
bool isBundlePage(const std::filesystem::path& root, const std::string& uri);

// Only a top document gets index.html for a history route: a frame's
// document there is refused on its response, with the line for a missing
// file; nothing for other addresses.
std::optional<std::string> frameDocumentRefusal(const std::filesystem::path& root, const std::string& uri);

// The console line for a refused navigation; nothing when it is not refused.
std::optional<std::string> refusalLine(const std::string& uri, NavigationVerdict verdict);
// For a top document refused on its response, and for one that left the bundle.
std::string notAPageLine(const std::string& uri);
std::string leftTheBundleLine(const std::string& uri);

}  // namespace linux_host

#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "linux_host/webkit/webkit_bridged_web_view.h"

namespace linux_host {

// Run by root, bubblewrap leaves WebKit's web process root's ids and
// capabilities on the host: a page that broke out of the engine would be
// root. Such a run's web processes become `nobody` before their first page,
// through the host's extension, from the first of `extensionFolders` that
// holds it; the program itself stays root and keeps its data folder as
// before. Nothing for a program that is not root (`effectiveUid`); a problem
// when the extension or the user cannot be found, for the program to refuse
// to start with.
std::variant<std::monostate, WebProcessUser, std::string> webProcessUser(
    uid_t effectiveUid, const std::vector<std::filesystem::path>& extensionFolders);

// The extension's file name.
extern const char* const webProcessExtensionFile;

// Where `program` looks for the extension: lib/softphone/web-process beside
// its bin/, installed or built (the build puts app/softphone and lib/ side
// by side), then the build's own folder, for the build's other programs.
std::vector<std::filesystem::path> webProcessExtensionFolders(const std::filesystem::path& program);

}  // namespace linux_host

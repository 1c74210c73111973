#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "linux_host/webkit/webkit_bridged_web_view.h"

namespace linux_host {

// Run by root, bubblewrap leaves WebKit's web process root's ids and
// capabilities on the host: a page that broke out of the engine would be
// root. Such a run's web processes become `nobody` before their first page,
// through the host's extension; the program itself stays root and keeps its
// data folder as before. `effectiveUid` and `program` are the program's own.
// Nothing for a program that is not root; a problem when the extension or
// the user cannot be found, for the program to refuse to start with.
std::variant<std::monostate, WebProcessUser, std::string> webProcessUser(uid_t effectiveUid,
                                                                         const std::filesystem::path& program);

}  // namespace linux_host

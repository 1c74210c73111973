// The extension WebKit loads into each web process of a run as root, before
// any page: the process gives up root for the user the program named, or
// ends. bubblewrap, started by root, leaves the sandbox root's ids and
// capabilities in the host's user namespace.
#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "linux_host/toolkit/web_process_extension_entry.h"
#include "linux_host/web_process_extension/privilege_drop.h"
#include "linux_host/web_process_extension/sandbox_folders.h"

namespace {

// The sandbox's own folders first, while the process may still change them.
std::optional<std::string> leaveRoot(linux_host::UnprivilegedUser user) {
    std::ifstream file("/proc/self/mountinfo");
    const std::string mountInfo{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (mountInfo.empty()) return "cannot read the sandbox's mounts";
    if (auto problem = linux_host::openFoldersAboveMounts("/", linux_host::mountPoints(mountInfo))) return problem;
    return linux_host::dropPrivileges(user);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void SOFTPHONE_WEB_PROCESS_EXTENSION_ENTRY(
    SoftphoneWebProcessExtension*, const GVariant* data) {
    auto* given = const_cast<GVariant*>(data);
    guint32 uid = 0;
    guint32 gid = 0;
    if (given && g_variant_is_of_type(given, G_VARIANT_TYPE("(uu)"))) g_variant_get(given, "(uu)", &uid, &gid);
    const auto problem = leaveRoot({uid, gid});
    if (!problem) return;
    // A web process that kept root's power must not run a page.
    std::fprintf(stderr, "softphone: the web process cannot give up root (%s)\n", problem->c_str());
    _exit(126);
}

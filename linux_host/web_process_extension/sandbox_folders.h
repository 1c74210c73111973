#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace linux_host {

// The mount points in a /proc/PID/mountinfo text, unescaped.
std::vector<std::filesystem::path> mountPoints(const std::string& mountInfo);

// bubblewrap makes the folders it needs above the paths it binds (/usr for
// /usr/lib, /root for /root/.cache) on the sandbox's own root file system,
// 0700 for whoever started it: a web process that has left root could not
// reach its own libraries through them. Each folder above a mount point
// that lies on `root`'s own file system (not a mount of anything else)
// becomes passable and readable by all (0755 at least); they hold nothing
// but the mounts. Paths are inside `root`. Empty when done; else what failed.
std::optional<std::string> openFoldersAboveMounts(const std::filesystem::path& root,
                                                  const std::vector<std::filesystem::path>& mounts);

}  // namespace linux_host

#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "linux_host/descriptor/file_descriptor.h"

namespace linux_host {

// The folders a run keeps its data in, and whom they must belong to: a
// folder someone else owns, or may write into, could hold links or files
// put there to lead the run's writes (and the page's) anywhere.

// A folder as a reason names it: "the data folder " and its path.
struct ShownFolder {
    std::string label;
    std::string path;
    std::string text() const { return label + path; }
};

// Why a folder with `status` cannot be trusted by the user `user`, or
// nothing: it must be a directory of that user's, writable by no one else.
std::optional<std::string> untrustedFolderReason(const struct stat& status, uid_t user, const ShownFolder& shown);

// The data folder `path` open (O_DIRECTORY | O_NOFOLLOW), made with its
// parents (0700) when missing, checked as above for the effective user, and
// closed to group and others (0700) when it was open to them; then each of
// `keptFolders` inside it that is there already checked the same, and never
// followed through a link. On success `folder` holds the open folder
// (close-on-exec); else the reason, one line.
std::optional<std::string> openDataFolder(const std::filesystem::path& path, std::span<const std::string_view> keptFolders,
                                          FileDescriptor& folder);

// The folder `name` directly inside the one open as `parentFd`, made 0700
// when missing, never followed through a link, and checked as above; the
// reason when it cannot be had.
std::optional<std::string> privateSubfolder(int parentFd, std::string_view name, const ShownFolder& shown);

}  // namespace linux_host

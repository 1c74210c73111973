/*
 * Opens and checks the folders a run keeps its data in. It refuses any folder that is not a
 * directory, is owned by a user other than the effective one, or can be written by group or
 * others. openDataFolder creates the folder if needed and opens it without following a link. It
 * then checks the folder, checks each listed subfolder that already exists, and narrows a folder
 * readable by others to 0700 before handing over the descriptor. privateSubfolder does the same
 * create, open and check steps for one entry under an open parent. Each failure comes back as a
 * one-line reason.
 */
#include "linux_host/system/private_folders.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace linux_host {
namespace {

// O_DIRECTORY refuses anything but a directory and O_NOFOLLOW refuses a final symbolic link.
// O_CLOEXEC keeps the descriptor from processes the program starts.
constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr mode_t privateMode = 0700;

// The result is always "uid N", with the account name added in parentheses when the lookup
// succeeds; an unknown uid, or an entry too large for the 4096-byte buffer, leaves just the
// number.
std::string userName(uid_t user) {
    std::array<char, 4096> buffer{};
    passwd entry{};
    passwd* found = nullptr;
    std::string name = "uid " + std::to_string(user);
    if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        name += " (" + std::string(found->pw_name) + ")";
    return name;
}

std::string octal(mode_t mode) {
    std::array<char, 8> text{};
    // Keeps only the permission and special bits, so a directory with st_mode 040775 prints as
    // "0775".
    std::snprintf(text.data(), text.size(), "%04o", static_cast<unsigned>(mode & 07777));
    return text.data();
}

// Why opening the folder failed, as a reason.
std::string openFailure(int failure, const ShownFolder& shown) {
    // O_DIRECTORY answers a link with ENOTDIR, O_NOFOLLOW alone with ELOOP.
    struct stat status {};
    // The lstat runs before the ENOTDIR test, so a link that O_DIRECTORY reported as ENOTDIR still
    // gets the link message.
    const bool link = failure == ELOOP || (::lstat(shown.path.c_str(), &status) == 0 && S_ISLNK(status.st_mode));
    if (link) return shown.text() + " is a symbolic link; give the folder itself";
    if (failure == ENOTDIR) return shown.text() + " is not a folder";
    return "cannot open " + shown.text() + ": " + std::strerror(failure);
}

std::optional<std::string> checkOpenFolder(int fd, const ShownFolder& shown) {
    struct stat status {};
    // fstat on the descriptor checks the folder actually opened, not whatever the path names by
    // now.
    if (::fstat(fd, &status) != 0) return "cannot look at " + shown.text() + ": " + std::strerror(errno);
    // The effective uid is the one whose permissions the run's writes use.
    return untrustedFolderReason(status, ::geteuid(), shown);
}

}  // namespace

std::optional<std::string> untrustedFolderReason(const struct stat& status, uid_t user, const ShownFolder& shown) {
    if (!S_ISDIR(status.st_mode)) return shown.text() + " is not a folder";
    if (status.st_uid != user)
        return shown.text() + " belongs to " + userName(status.st_uid) + ", not to the user running the program (" +
               userName(user) + "); give a folder of your own";
    // Only write bits matter here; a folder with mode 0775 is refused with "(mode 0775)", while
    // 0755 passes.
    if (status.st_mode & (S_IWGRP | S_IWOTH))
        return shown.text() + " may be written by others (mode " + octal(status.st_mode) +
               "); make it private (chmod 700 " + shown.path + ") or give another folder";
    return std::nullopt;
}

std::optional<std::string> privateSubfolder(int parentFd, std::string_view name, const ShownFolder& shown) {
    const std::string entry(name);
    // An existing entry is accepted; whether it is a usable folder is decided by the open and
    // check below.
    if (::mkdirat(parentFd, entry.c_str(), privateMode) != 0 && errno != EEXIST)
        return "cannot make " + shown.text() + ": " + std::strerror(errno);
    // Opening relative to the parent descriptor means a renamed or replaced parent path cannot
    // redirect this entry.
    const FileDescriptor folder(::openat(parentFd, entry.c_str(), folderFlags));
    if (!folder.valid()) return openFailure(errno, shown);
    return checkOpenFolder(folder.get(), shown);
}

std::optional<std::string> openDataFolder(const std::filesystem::path& path, std::span<const std::string_view> keptFolders,
                                          FileDescriptor& folder) {
    const ShownFolder shown{"the data folder ", path.string()};
    std::error_code error;
    // Missing parents come out private too (the run's umask), as does the folder.
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), error);
    if (::mkdir(path.c_str(), privateMode) != 0 && errno != EEXIST)
        return "cannot make " + shown.text() + ": " + std::strerror(errno);
    // O_NOFOLLOW applies to the last component only; the earlier components of the path are
    // followed.
    FileDescriptor opened(::open(path.c_str(), folderFlags));
    if (!opened.valid()) return openFailure(errno, shown);
    if (auto problem = checkOpenFolder(opened.get(), shown)) return problem;
    // Made when first needed (the recordings folder); one already there must
    // be as private as the data folder.
    for (const auto name : keptFolders) {
        const std::string entry(name);
        const ShownFolder shownFolder{"", (path / entry).string()};
        const FileDescriptor kept(::openat(opened.get(), entry.c_str(), folderFlags));
        // ENOENT means the subfolder is not made yet, which is fine. Any other failure, a link or
        // a non-folder included, stops here.
        if (!kept.valid() && errno != ENOENT) return openFailure(errno, shownFolder);
        if (kept.valid()) {
            if (auto problem = checkOpenFolder(kept.get(), shownFolder)) return problem;
        }
    }
    // A folder of earlier runs made before they were private: what is in it
    // is hidden once the folder is.
    struct stat status {};
    // Write bits were already refused above, so only group or other read and search bits can
    // remain; 0755 gives 055 and is narrowed to 0700.
    if (::fstat(opened.get(), &status) == 0 && (status.st_mode & 077) && ::fchmod(opened.get(), privateMode) != 0)
        return "cannot make " + shown.text() + " private: " + std::strerror(errno);
    // The caller's `folder` receives the descriptor only after every check passed; every earlier
    // return leaves it untouched.
    folder.adopt(opened.release());
    return std::nullopt;
}

}  // namespace linux_host

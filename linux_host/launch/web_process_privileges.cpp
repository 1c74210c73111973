/*
 * Decides whether a root run's web process can be made to drop to `nobody`: the candidate folders
 * are tried in order for one that is root's alone and holds a root-only extension file, then
 * `nobody` is looked up; the result is nothing for a run that is not root, the folder and ids on
 * success, or a message to refuse to start with.
 */
#include "linux_host/launch/web_process_privileges.h"

#include <pwd.h>
#include <sys/stat.h>

namespace linux_host {

const char* const webProcessExtensionFile = SOFTPHONE_WEB_PROCESS_EXTENSION;

namespace {

// The extension runs as root until it has dropped root: it and its folder
// must be root's alone, or another user could put code of theirs there.
bool ownedByRootAlone(const std::filesystem::path& path, bool directory) {
    struct stat status {};
    // lstat judges a link as itself, never its target, so a link fails the type test below.
    if (lstat(path.c_str(), &status) != 0) return false;
    if ((directory ? !S_ISDIR(status.st_mode) : !S_ISREG(status.st_mode))) return false;
    // Any group or other write bit fails the test; read and execute bits for others are allowed.
    return status.st_uid == 0 && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::optional<std::filesystem::path> extensionDirectory(const std::vector<std::filesystem::path>& folders) {
    for (const auto& folder : folders) {
        // Empty paths are skipped, and each folder is checked before the extension file inside it.
        if (!folder.empty() && ownedByRootAlone(folder, true) && ownedByRootAlone(folder / webProcessExtensionFile, false))
            return folder;
    }
    return std::nullopt;
}

}  // namespace

std::variant<std::monostate, WebProcessUser, std::string> webProcessUser(
    uid_t effectiveUid, const std::vector<std::filesystem::path>& extensionFolders) {
    if (effectiveUid != 0) return std::monostate{};
    const auto directory = extensionDirectory(extensionFolders);
    if (!directory)
        return "running as root, but " + std::string(webProcessExtensionFile) +
               " (which takes root's power from the web process) is not in " +
               (extensionFolders.empty() ? std::string("any folder") : extensionFolders.front().string()) +
               ", owned by root and writable by root alone; reinstall the package";
    const passwd* nobody = getpwnam("nobody");
    // A `nobody` with uid or gid 0 would keep root's power, so it counts as absent.
    if (!nobody || nobody->pw_uid == 0 || nobody->pw_gid == 0)
        return "running as root, but there is no user 'nobody' for the web process to run as; add one (useradd --system nobody)";
    return WebProcessUser{*directory, nobody->pw_uid, nobody->pw_gid};
}

std::vector<std::filesystem::path> webProcessExtensionFolders(const std::filesystem::path& program) {
    // Two parent_path steps climb from the program past its bin/ folder, e.g. /usr/bin/softphone
    // gives /usr.
    return {program.parent_path().parent_path() / SOFTPHONE_WEB_PROCESS_EXTENSION_FOLDER,
            SOFTPHONE_BUILT_WEB_PROCESS_EXTENSIONS};
}

}  // namespace linux_host

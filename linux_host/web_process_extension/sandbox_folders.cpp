/*
 * Helps make the sandbox's mount points reachable. mountPoints takes the fifth field of each
 * mountinfo line and unescapes it, and openFoldersAboveMounts uses those paths to open the folders
 * above them.
 */
#include "linux_host/web_process_extension/sandbox_folders.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <sstream>

namespace linux_host {
namespace {

// mountinfo writes space, tab, newline and backslash as \ooo.
std::string unescaped(const std::string& field) {
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // Only a backslash followed by three octal digits is decoded, so "my\040disk" becomes "my
        // disk"; any other backslash is kept as it is.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits = field.substr(i + 1, 3);
            if (digits.size() == 3 && digits.find_first_not_of("01234567") == std::string::npos) {
                text += static_cast<char>(std::stoi(digits, nullptr, 8));
                i += 3;
                continue;
            }
        }
        text += field[i];
    }
    return text;
}

}  // namespace

std::vector<std::filesystem::path> mountPoints(const std::string& mountInfo) {
    std::vector<std::filesystem::path> points;
    std::istringstream lines(mountInfo);
    for (std::string line; std::getline(lines, line);) {
        // id, parent id, major:minor, root, mount point, ...
        std::istringstream fields(line);
        std::string field;
        // A line with fewer than five fields gives no point.
        for (int index = 0; index < 5 && fields >> field; ++index) {
            if (index == 4) points.emplace_back(unescaped(field));
        }
    }
    return points;
}

std::optional<std::string> openFoldersAboveMounts(const std::filesystem::path& root,
                                                  const std::vector<std::filesystem::path>& mounts) {
    struct stat rootStatus {};
    if (lstat(root.c_str(), &rootStatus) != 0) return "cannot read " + root.string() + ": " + std::strerror(errno);
    std::set<std::filesystem::path> folders;
    for (const auto& mount : mounts) {
        if (!mount.is_absolute()) continue;
        // Every folder from the root down to the mount point's parent.
        std::filesystem::path folder = root;
        // A mount at /usr/lib under root "/" adds "/usr"; a mount at "/" adds nothing, leaving
        // only root.
        const std::filesystem::path relative = mount.relative_path().parent_path();
        for (const auto& part : relative) {
            folder /= part;
            folders.insert(folder);
        }
    }
    folders.insert(root);
    for (const auto& folder : folders) {
        struct stat status {};
        if (lstat(folder.c_str(), &status) != 0) continue;  // gone, or behind a mount of something else
        // lstat does not follow links, so symbolic links are skipped too.
        if (!S_ISDIR(status.st_mode) || status.st_dev != rootStatus.st_dev) continue;
        // Only bits are added: 0700 becomes 0755 and 01700 becomes 01755, while 0775 is left
        // unchanged.
        const mode_t wanted = (status.st_mode & 07777) | 0755;
        if (wanted == (status.st_mode & 07777)) continue;
        // Stops at the first failure, and folders already changed stay changed.
        if (chmod(folder.c_str(), wanted) != 0) return "cannot open up " + folder.string() + ": " + std::strerror(errno);
    }
    return std::nullopt;
}

}  // namespace linux_host

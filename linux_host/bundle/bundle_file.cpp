/*
 * Resolves a path under a bundle root to a regular file whose real path stays inside the real
 * root. resolve canonicalizes both paths with realpath and compares them component by component;
 * realBundleFile returns just that path. openBundleFile opens the resolved path without following
 * a final link and confirms with fstat that it is still a regular file. It then asks /proc/self/fd
 * where the descriptor actually leads, and only then hands the descriptor over together with the
 * file size.
 */
#include "linux_host/bundle/bundle_file.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <utility>

namespace linux_host {
namespace {

std::optional<std::filesystem::path> realPath(const std::filesystem::path& path) {
    // realpath with a null buffer allocates the result, which unique_ptr frees. It fails for
    // missing entries and for dangling links.
    std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), &::free);
    if (!resolved) return std::nullopt;
    return std::filesystem::path(resolved.get());
}

// `path` lies strictly below `folder`; both are real paths.
bool isBelow(const std::filesystem::path& folder, const std::filesystem::path& path) {
    // Compares components, not characters: with folder /srv/app, /srv/app/a.js is below it,
    // /srv/apple/a.js is not, and /srv/app itself is not, because no component follows.
    auto inPath = path.begin();
    for (const auto& part : folder) {
        if (inPath == path.end() || *inPath != part) return false;
        ++inPath;
    }
    return inPath != path.end();
}

struct RealFile {
    std::filesystem::path root;
    std::filesystem::path file;
};

std::variant<RealFile, BundleFileRefusal> resolve(const std::filesystem::path& root,
                                                  const std::filesystem::path& file) {
    auto realRoot = realPath(root);
    auto realFile = realPath(file);
    if (!realRoot || !realFile) return BundleFileRefusal::missing;
    // A file that resolves to the root itself counts as missing, not as outside the bundle.
    if (*realFile == *realRoot) return BundleFileRefusal::missing;
    if (!isBelow(*realRoot, *realFile)) return BundleFileRefusal::outsideBundle;
    struct stat status {};
    // Folders, sockets, devices and pipes all count as missing.
    if (::stat(realFile->c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return BundleFileRefusal::missing;
    return RealFile{std::move(*realRoot), std::move(*realFile)};
}

// Where the kernel says an open descriptor leads.
std::optional<std::filesystem::path> openedPath(int fd) {
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
    // readlink does not terminate its result, so failure, an empty result, or one that fills the
    // whole buffer (possibly truncated) all give nothing.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return std::nullopt;
    return std::filesystem::path(std::string(target, static_cast<std::size_t>(length)));
}

}  // namespace

std::optional<std::filesystem::path> realBundleFile(const std::filesystem::path& root,
                                                    const std::filesystem::path& file) {
    auto real = resolve(root, file);
    auto* found = std::get_if<RealFile>(&real);
    if (!found) return std::nullopt;
    return std::move(found->file);
}

std::variant<OpenedBundleFile, BundleFileRefusal> openBundleFile(const std::filesystem::path& root,
                                                                 const std::filesystem::path& file) {
    const auto resolved = resolve(root, file);
    const auto* real = std::get_if<RealFile>(&resolved);
    if (!real) return std::get<BundleFileRefusal>(resolved);
    // Not blocking: a file swapped for a pipe must not hold up the thread that opens it.
    OpenedBundleFile opened(::open(real->file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY), 0);
    // O_NOFOLLOW makes the open fail if the last component became a link after resolve checked it.
    if (opened.descriptor() < 0) return BundleFileRefusal::missing;
    struct stat status {};
    // Rechecked on the open descriptor, because the entry may have been replaced since the stat in
    // resolve.
    if (::fstat(opened.descriptor(), &status) != 0 || !S_ISREG(status.st_mode)) return BundleFileRefusal::missing;
    const auto where = openedPath(opened.descriptor());
    if (!where || !isBelow(real->root, *where)) return BundleFileRefusal::outsideBundle;
    // On every early return above, opened closes the descriptor; release passes it to the result
    // without closing it.
    return OpenedBundleFile(opened.release(), static_cast<std::uint64_t>(status.st_size));
}

}  // namespace linux_host

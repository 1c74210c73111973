#include "linux_host/bundle/bundle_file.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace linux_host {
namespace {

std::optional<std::filesystem::path> realPath(const std::filesystem::path& path) {
    std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), &::free);
    if (!resolved) return std::nullopt;
    return std::filesystem::path(resolved.get());
}

// `path` lies strictly below `folder`; both are real paths.
bool isBelow(const std::filesystem::path& folder, const std::filesystem::path& path) {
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

std::optional<RealFile> resolve(const std::filesystem::path& root, const std::filesystem::path& file) {
    auto realRoot = realPath(root);
    auto realFile = realPath(file);
    if (!realRoot || !realFile || !isBelow(*realRoot, *realFile)) return std::nullopt;
    struct stat status {};
    if (::stat(realFile->c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    return RealFile{std::move(*realRoot), std::move(*realFile)};
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd(fd) {}
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    const int fd;
};

// Where the kernel says an open descriptor leads.
std::optional<std::filesystem::path> openedPath(int fd) {
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return std::nullopt;
    return std::filesystem::path(std::string(target, static_cast<std::size_t>(length)));
}

}  // namespace

std::optional<std::filesystem::path> realBundleFile(const std::filesystem::path& root,
                                                    const std::filesystem::path& file) {
    auto real = resolve(root, file);
    if (!real) return std::nullopt;
    return std::move(real->file);
}

std::optional<std::string> readBundleFile(const std::filesystem::path& root, const std::filesystem::path& file) {
    const auto real = resolve(root, file);
    if (!real) return std::nullopt;
    // Not blocking: a file swapped for a pipe must not hold up the main thread.
    const Descriptor input(::open(real->file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (input.fd < 0) return std::nullopt;
    struct stat status {};
    if (::fstat(input.fd, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    const auto opened = openedPath(input.fd);
    if (!opened || !isBelow(real->root, *opened)) return std::nullopt;
    std::string content;
    content.reserve(static_cast<std::size_t>(status.st_size));
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(input.fd, buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        content.append(buffer, static_cast<std::size_t>(got));
    }
    return content;
}

}  // namespace linux_host

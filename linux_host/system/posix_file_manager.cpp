#include "linux_host/system/posix_file_manager.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "linux_host/descriptor/file_descriptor.h"
#include "linux_host/system/posix_error.h"

namespace linux_host {
namespace {

using platform::Error;

constexpr off_t writeBehindBytes = 1024 * 1024;

Error notARegularFile(mode_t mode) {
    if (S_ISDIR(mode)) return posixError(EISDIR);
    return Error{platform::POSIXErrorDomain, EINVAL, "Not a regular file"};
}

// A path split into its directory and its last component. Only paths whose
// last component names a real entry qualify: no NUL byte anywhere (the system
// would cut the path there), and a last component that is not empty, "." or "..".
struct EntryPath {
    std::string directory;
    std::string name;
};

std::optional<EntryPath> splitEntryPath(const std::string& path) {
    if (path.find('\0') != std::string::npos) return std::nullopt;
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return std::nullopt;
    EntryPath entry{slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
    if (entry.name.empty() || entry.name == "." || entry.name == "..") return std::nullopt;
    return entry;
}

constexpr int directoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
constexpr int unfollowedDirectoryFlags = directoryFlags | O_NOFOLLOW;
constexpr mode_t privateDirectory = 0700;

// The components of `relative`, a path below a directory; none when one of
// them would climb out of it.
std::optional<std::vector<std::string>> componentsBelow(std::string_view relative) {
    std::vector<std::string> components;
    while (!relative.empty()) {
        const auto slash = std::min(relative.find('/'), relative.size());
        const std::string_view component = relative.substr(0, slash);
        relative.remove_prefix(std::min(slash + 1, relative.size()));
        if (component.empty() || component == ".") continue;
        if (component == "..") return std::nullopt;
        components.emplace_back(component);
    }
    return components;
}

bool writeAll(int fd, std::span<const std::uint8_t> bytes) {
    // Linux moves at most about 2 GiB per call.
    constexpr std::size_t largestWrite = std::size_t{1} << 30;
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), std::min(bytes.size(), largestWrite));
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

// A directory fsync makes a rename or removal durable; some file systems
// cannot sync directories and say so with EINVAL, which is no failure.
bool syncDirectory(int directoryFd) { return ::fsync(directoryFd) == 0 || errno == EINVAL; }

}  // namespace

PosixFileManager::PosixFileManager(std::string directory, FileDescriptor openDataDirectory)
    : dataDirectoryFd(std::move(openDataDirectory)) {
    std::filesystem::path path(std::move(directory));
    if (path.is_relative()) path = std::filesystem::absolute(path);
    dataDirectory = path.lexically_normal().string();
    while (dataDirectory.size() > 1 && dataDirectory.back() == '/') dataDirectory.pop_back();
}

std::optional<std::string_view> PosixFileManager::belowDataDirectory(std::string_view path) const {
    if (path == dataDirectory) return std::string_view();
    if (dataDirectory == "/") return path.starts_with('/') ? std::optional(path.substr(1)) : std::nullopt;
    if (path.size() <= dataDirectory.size() || !path.starts_with(dataDirectory) || path[dataDirectory.size()] != '/')
        return std::nullopt;
    return path.substr(dataDirectory.size() + 1);
}

int PosixFileManager::dataDirectoryDescriptor() {
    platform::MutexLock lock(mutex);
    if (!dataDirectoryFd.valid()) dataDirectoryFd.adopt(::open(dataDirectory.c_str(), unfollowedDirectoryFlags));
    return dataDirectoryFd.get();
}

int PosixFileManager::openDirectory(const std::string& directory) {
    const auto below = belowDataDirectory(directory);
    if (!below) return ::open(directory.c_str(), directoryFlags);
    const auto components = componentsBelow(*below);
    if (!components) {
        errno = EINVAL;
        return -1;
    }
    const int data = dataDirectoryDescriptor();
    if (data < 0) return -1;
    int fd = ::fcntl(data, F_DUPFD_CLOEXEC, 0);
    for (const auto& component : *components) {
        if (fd < 0) break;
        const int next = ::openat(fd, component.c_str(), unfollowedDirectoryFlags);
        const int failure = errno;
        ::close(fd);
        fd = next;
        errno = failure;
    }
    return fd;
}

std::string PosixFileManager::defaultDataDirectory() {
    constexpr const char* application = "/com.dornavix.phone";
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome && dataHome[0] == '/') return std::string(dataHome) + application;

    std::string home;
    if (const char* variable = std::getenv("HOME"); variable && variable[0] != '\0') {
        home = variable;
    } else {
        std::array<char, 4096> buffer{};
        passwd entry{};
        passwd* found = nullptr;
        if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) home = found->pw_dir;
    }
    if (home.empty()) home.push_back('/');
    return home.append("/.local/share").append(application);
}

bool PosixFileManager::isScratchName(std::string_view name) { return ScratchFiles::isScratchName(name); }

void PosixFileManager::abandonUnfinishedWrites() { scratchFiles.abandonAll(); }

std::optional<platform::Error> PosixFileManager::applicationSupportDirectory(std::string& directory) {
    if (auto error = createDirectory(dataDirectory, true)) return error;
    if (dataDirectoryDescriptor() < 0) return lastError();
    directory = dataDirectory;
    return std::nullopt;
}

bool PosixFileManager::fileExists(const std::string& path) {
    if (path.find('\0') != std::string::npos) return false;
    struct stat status {};
    const auto entry = splitEntryPath(path);
    if (!entry) return ::lstat(path.c_str(), &status) == 0;
    FileDescriptor directory(openDirectory(entry->directory));
    if (!directory.valid()) return false;
    scratchFiles.removeLeftoversOnce(entry->directory, directory.get());
    if (isScratchName(entry->name)) return false;
    return ::fstatat(directory.get(), entry->name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

std::optional<platform::Error> PosixFileManager::createDirectory(const std::string& path,
                                                                 bool withIntermediateDirectories) {
    if (path.empty() || path.find('\0') != std::string::npos) return posixError(EINVAL);
    // Inside the data directory, each missing one is made beside its parent's
    // descriptor, never through a link.
    if (const auto below = belowDataDirectory(path); below && !below->empty()) {
        const auto entry = splitEntryPath(path);
        if (!entry) return posixError(EINVAL);
        if (withIntermediateDirectories) {
            if (auto error = createDirectory(entry->directory, true)) return error;
        }
        FileDescriptor parent(openDirectory(entry->directory));
        if (!parent.valid()) return lastError();
        if (::mkdirat(parent.get(), entry->name.c_str(), privateDirectory) == 0) return std::nullopt;
        const int failure = errno;
        if (failure != EEXIST || !withIntermediateDirectories) return posixError(failure);
        struct stat status {};
        if (::fstatat(parent.get(), entry->name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return lastError();
        if (!S_ISDIR(status.st_mode)) return posixError(S_ISLNK(status.st_mode) ? ELOOP : ENOTDIR);
        return std::nullopt;
    }
    if (!withIntermediateDirectories) {
        if (::mkdir(path.c_str(), privateDirectory) != 0) return lastError();
        return std::nullopt;
    }
    // Each prefix in turn, so that missing parents come first; one that already
    // exists must be a directory (or lead to one).
    for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        const std::string prefix = path.substr(0, end);
        if (!prefix.empty() && prefix.back() != '/' && ::mkdir(prefix.c_str(), privateDirectory) != 0) {
            const int failure = errno;
            struct stat status {};
            if (failure != EEXIST) return posixError(failure);
            if (::stat(prefix.c_str(), &status) != 0) return lastError();
            if (!S_ISDIR(status.st_mode)) return posixError(ENOTDIR);
        }
        if (end == std::string::npos) break;
    }
    return std::nullopt;
}

std::optional<platform::Error> PosixFileManager::setExcludedFromBackup(const std::string& path) {
    if (path.find('\0') != std::string::npos) return posixError(EINVAL);
    // The directory itself, never what a link there points to.
    FileDescriptor folder;
    if (const auto entry = splitEntryPath(path)) {
        FileDescriptor parent(openDirectory(entry->directory));
        if (!parent.valid()) return lastError();
        folder.adopt(::openat(parent.get(), entry->name.c_str(), unfollowedDirectoryFlags));
    } else {
        folder.adopt(::open(path.c_str(), unfollowedDirectoryFlags));
    }
    if (!folder.valid()) return lastError();
    const std::string_view excluded = backupAttributeExcluded;
    // Already marked: leave it, so that a read-only file system still serves reads.
    std::array<char, 16> current{};
    const ssize_t length = ::fgetxattr(folder.get(), backupAttribute, current.data(), current.size());
    if (length >= 0 && std::string_view(current.data(), static_cast<std::size_t>(length)) == excluded) {
        return std::nullopt;
    }
    if (length < 0 && (errno == ENOTSUP || errno == EOPNOTSUPP)) return std::nullopt;
    if (length < 0 && errno != ENODATA && errno != ERANGE) return lastError();

    if (::fsetxattr(folder.get(), backupAttribute, excluded.data(), excluded.size(), 0) != 0) {
        // No user extended attributes on this file system: nothing to mark.
        if (errno == ENOTSUP || errno == EOPNOTSUPP) return std::nullopt;
        return lastError();
    }
    return std::nullopt;
}

std::optional<platform::Error> PosixFileManager::writeAtomically(const std::string& path,
                                                                 const platform::ByteProducer& produce) {
    const auto entry = splitEntryPath(path);
    if (!entry || isScratchName(entry->name)) return posixError(EINVAL);
    FileDescriptor directory(openDirectory(entry->directory));
    if (!directory.valid()) return lastError();
    scratchFiles.removeLeftoversOnce(entry->directory, directory.get());

    // Only a regular file may be replaced; a rename would as happily put the
    // recording in place of a link or a device node.
    struct stat status {};
    if (::fstatat(directory.get(), entry->name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(status.st_mode)) return notARegularFile(status.st_mode);
    } else if (errno != ENOENT) {
        return lastError();
    }

    std::string scratch;
    int scratchFd = -1;
    if (auto error = scratchFiles.create(directory.get(), scratch, scratchFd)) return error;
    FileDescriptor file(scratchFd);
    // Every way out removes the scratch file, but the one that renames it.
    struct Unfinished {
        ScratchFiles& scratchFiles;
        const std::string& name;
        bool finished = false;
        ~Unfinished() {
            if (!finished) scratchFiles.discard(name);
        }
    } unfinished{scratchFiles, scratch};

    // The first failure of the sink stands, whatever the producer does after
    // it: once a write has failed, the scratch file is no longer the recording.
    std::optional<Error> writeFailure;
    off_t written = 0;
    off_t handedToDisk = 0;
    const platform::ByteSink sink = [&](std::span<const std::uint8_t> bytes) -> std::optional<Error> {
        if (writeFailure) return writeFailure;
        if (!writeAll(file.get(), bytes)) {
            writeFailure = lastError();
            return writeFailure;
        }
        written += static_cast<off_t>(bytes.size());
        // Starts the disk writing each megabyte while the next is produced,
        // so that the flush at the end has little left to wait for. Only a
        // hint: the flush below is what guarantees the bytes.
        if (written - handedToDisk >= writeBehindBytes) {
            ::sync_file_range(file.get(), handedToDisk, written - handedToDisk, SYNC_FILE_RANGE_WRITE);
            handedToDisk = written;
        }
        return std::nullopt;
    };
    auto produced = produce(sink);
    if (writeFailure) return writeFailure;
    if (produced) return produced;
    if (::fsync(file.get()) != 0) return lastError();
    if (file.close() != 0) return lastError();
    if (auto error = scratchFiles.finish(scratch, entry->name)) return error;
    unfinished.finished = true;
    if (!syncDirectory(directory.get())) return lastError();
    return std::nullopt;
}

std::optional<platform::Error> PosixFileManager::readFile(const std::string& path, const platform::SizeReceiver& begin,
                                                          const platform::ByteReceiver& consume) {
    const auto entry = splitEntryPath(path);
    if (!entry) return posixError(EINVAL);
    FileDescriptor directory(openDirectory(entry->directory));
    if (!directory.valid()) return lastError();
    scratchFiles.removeLeftoversOnce(entry->directory, directory.get());
    if (isScratchName(entry->name)) return posixError(ENOENT);

    // Looked at before opening, so that no device or pipe is ever opened...
    struct stat status {};
    if (::fstatat(directory.get(), entry->name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return lastError();
    if (!S_ISREG(status.st_mode)) return notARegularFile(status.st_mode);
    // ...and again after, in case the entry was swapped in between.
    FileDescriptor file(
        ::openat(directory.get(), entry->name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (!file.valid()) return lastError();
    if (::fstat(file.get(), &status) != 0) return lastError();
    if (!S_ISREG(status.st_mode)) return notARegularFile(status.st_mode);

    // Files are replaced by rename, never rewritten in place, so the size seen
    // here normally holds; a file that grows anyway is read to its end.
    begin(static_cast<std::uint64_t>(status.st_size));
    const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[readPieceBytes]);
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer.get(), readPieceBytes);
        if (got < 0) {
            if (errno == EINTR) continue;
            return lastError();
        }
        if (got == 0) return std::nullopt;
        consume({buffer.get(), static_cast<std::size_t>(got)});
    }
}

std::optional<platform::Error> PosixFileManager::removeItem(const std::string& path) {
    const auto entry = splitEntryPath(path);
    if (!entry) return posixError(EINVAL);
    FileDescriptor directory(openDirectory(entry->directory));
    if (!directory.valid()) return lastError();
    scratchFiles.removeLeftoversOnce(entry->directory, directory.get());
    if (isScratchName(entry->name)) return posixError(ENOENT);

    struct stat status {};
    if (::fstatat(directory.get(), entry->name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return lastError();
    // Never a directory tree, and never a link's target: unlink without
    // AT_REMOVEDIR refuses directories even if one is swapped in meanwhile.
    if (!S_ISREG(status.st_mode)) return notARegularFile(status.st_mode);
    if (::unlinkat(directory.get(), entry->name.c_str(), 0) != 0) return lastError();
    // The file is gone either way; a failed flush would only make the caller
    // believe it is still there.
    syncDirectory(directory.get());
    return std::nullopt;
}

}  // namespace linux_host

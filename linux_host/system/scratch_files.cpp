#include "linux_host/system/scratch_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "linux_host/system/posix_error.h"

namespace linux_host {
namespace {

constexpr std::string_view scratchPrefix = ".~partial-";
constexpr std::size_t scratchRandomDigits = 16;

std::string randomScratchName() {
    std::array<std::uint8_t, scratchRandomDigits / 2> random{};
    if (::getrandom(random.data(), random.size(), GRND_NONBLOCK) != static_cast<ssize_t>(random.size())) {
        // Collisions are caught by O_EXCL; this only spreads the names.
        const auto fallback = static_cast<std::uint64_t>(::getpid()) * 0x9E3779B97F4A7C15ULL ^
                              static_cast<std::uint64_t>(std::rand());
        std::memcpy(random.data(), &fallback, random.size());
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string name(scratchPrefix);
    for (const std::uint8_t byte : random) {
        name.push_back(digits[byte >> 4]);
        name.push_back(digits[byte & 0x0F]);
    }
    return name;
}

// Whether another open file holds the lock: a write still running somewhere.
bool lockedElsewhere(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK; }

}  // namespace

bool ScratchFiles::isScratchName(std::string_view name) {
    if (name.size() != scratchPrefix.size() + scratchRandomDigits || !name.starts_with(scratchPrefix)) return false;
    for (const char c : name.substr(scratchPrefix.size())) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

std::optional<platform::Error> ScratchFiles::create(int directoryFd, std::string& name, int& fd) {
    // Under the lock, so that a sweep of the same directory either runs before
    // the file exists or sees its name among the files being filled.
    platform::MutexLock lock(mutex);
    if (abandoned) return posixError(ECANCELED);
    const int ownDirectoryFd = ::fcntl(directoryFd, F_DUPFD_CLOEXEC, 0);
    if (ownDirectoryFd < 0) return lastError();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = randomScratchName();
        const int created =
            ::openat(directoryFd, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (created < 0) {
            if (errno == EEXIST) continue;
            const auto error = lastError();
            ::close(ownDirectoryFd);
            return error;
        }
        // Taken by another process's sweep in the instant since it was made:
        // that sweep removes it, so take another name.
        if (lockedElsewhere(created)) {
            ::close(created);
            continue;
        }
        filling.push_back({ownDirectoryFd, candidate});
        name = std::move(candidate);
        fd = created;
        return std::nullopt;
    }
    ::close(ownDirectoryFd);
    return posixError(EEXIST);
}

std::optional<platform::Error> ScratchFiles::finish(const std::string& name, const std::string& finalName) {
    // Under the lock, so that the rename and the removal at exit never cross.
    platform::MutexLock lock(mutex);
    const auto entry = filled(name);
    if (entry == filling.end()) return posixError(ECANCELED);
    if (::renameat(entry->directoryFd, name.c_str(), entry->directoryFd, finalName.c_str()) != 0) return lastError();
    ::close(entry->directoryFd);
    filling.erase(entry);
    return std::nullopt;
}

void ScratchFiles::discard(const std::string& name) {
    platform::MutexLock lock(mutex);
    const auto entry = filled(name);
    if (entry == filling.end()) return;
    ::unlinkat(entry->directoryFd, name.c_str(), 0);
    ::close(entry->directoryFd);
    filling.erase(entry);
}

void ScratchFiles::removeLeftoversOnce(const std::string& directory, int directoryFd) {
    platform::MutexLock lock(mutex);
    if (!looked.insert(directory).second) return;
    removeLeftoversIn(directoryFd);
}

void ScratchFiles::removeLeftoversIn(int directoryFd) const {
    const int listingFd = ::fcntl(directoryFd, F_DUPFD_CLOEXEC, 0);
    if (listingFd < 0) return;
    DIR* listing = ::fdopendir(listingFd);
    if (!listing) {
        ::close(listingFd);
        return;
    }
    std::vector<std::string> candidates;
    while (const dirent* entry = ::readdir(listing)) {
        if (isScratchName(entry->d_name) && !isFilling(entry->d_name)) candidates.emplace_back(entry->d_name);
    }
    ::closedir(listing);

    for (const auto& name : candidates) {
        // A regular file itself, never what a link points to, and the same
        // file once opened.
        struct stat seen {};
        if (::fstatat(directoryFd, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(seen.st_mode)) continue;
        const int fd = ::openat(directoryFd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) continue;
        struct stat opened {};
        const bool same = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_dev == seen.st_dev &&
                          opened.st_ino == seen.st_ino;
        // Removed while holding the lock: a writer that made the file in the
        // same instant finds it taken and moves on to another name.
        if (same && !lockedElsewhere(fd)) ::unlinkat(directoryFd, name.c_str(), 0);
        ::close(fd);
    }
}

void ScratchFiles::abandonAll() {
    platform::MutexLock lock(mutex);
    abandoned = true;
    for (const auto& entry : filling) {
        ::unlinkat(entry.directoryFd, entry.name.c_str(), 0);
        ::close(entry.directoryFd);
    }
    filling.clear();
}

bool ScratchFiles::isFilling(std::string_view name) const {
    return std::any_of(filling.begin(), filling.end(), [&](const Filling& entry) { return entry.name == name; });
}

std::vector<ScratchFiles::Filling>::iterator ScratchFiles::filled(std::string_view name) {
    return std::find_if(filling.begin(), filling.end(), [&](const Filling& entry) { return entry.name == name; });
}

}  // namespace linux_host

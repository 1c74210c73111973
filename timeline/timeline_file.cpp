#include "timeline/timeline_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace timeline {

int openTimelineFile(const std::filesystem::path& path, std::string& problem) {
    const std::string prefix = "cannot write the timeline to " + path.string() + ": ";
    // Not blocking: a FIFO with no reader is refused instead of waiting for
    // one. Emptied only once it is known to be the user's.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) {
        const int error = errno;
        struct stat link {};
        if (error == ELOOP && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            problem = prefix + "it is a symbolic link, which the program does not follow; name the file itself";
        } else {
            problem = prefix + std::strerror(error);
        }
        return -1;
    }
    struct stat file {};
    std::string refusal;
    if (::fstat(fd, &file) != 0) {
        refusal = std::strerror(errno);
    } else if (S_ISREG(file.st_mode) && file.st_uid != ::geteuid()) {
        refusal = "the file belongs to another user";
    } else if (S_ISREG(file.st_mode) && file.st_nlink > 1) {
        // A hard link made in a shared folder would empty the file it names.
        refusal = "the file has other names (hard links); name a file of its own";
    } else if (S_ISREG(file.st_mode) && (file.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0) {
        refusal = std::string("cannot make it private: ") + std::strerror(errno);
    } else if (S_ISREG(file.st_mode) && ::ftruncate(fd, 0) != 0) {
        refusal = std::strerror(errno);
    } else if (const int flags = ::fcntl(fd, F_GETFL); flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        refusal = std::strerror(errno);
    }
    if (!refusal.empty()) {
        ::close(fd);
        problem = prefix + refusal;
        return -1;
    }
    return fd;
}

}  // namespace timeline

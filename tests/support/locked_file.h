#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace test_support {

// Holds a file open under an exclusive flock(2), as a process still writing
// it would, until destroyed.
class LockedFile {
public:
    explicit LockedFile(const std::filesystem::path& path) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) std::abort();
    }
    ~LockedFile() { ::close(fd); }
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;

private:
    int fd;
};

}  // namespace test_support

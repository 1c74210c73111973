#pragma once

#include <unistd.h>

#include <utility>

namespace linux_host {

// The one way the host owns a file descriptor: closed with this object unless
// released first.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&&) = delete;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd; }
    bool valid() const { return fd >= 0; }
    // Closes now, answering close's own failure (which can report a lost write).
    int close() {
        const int result = fd >= 0 ? ::close(fd) : 0;
        fd = -1;
        return result;
    }
    void reset() { adopt(-1); }
    void adopt(int newFd) {
        if (fd >= 0) ::close(fd);
        fd = newFd;
    }
    // The descriptor, now the caller's to close.
    [[nodiscard]] int release() { return std::exchange(fd, -1); }

private:
    int fd;
};

}  // namespace linux_host

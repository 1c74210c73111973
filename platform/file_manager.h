#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/error.h"

namespace platform {

// Leaves bytes uninitialised when a vector grows, so that a buffer about to be
// filled (from a file or a decoder) is not cleared first: for a recording of
// tens of megabytes that clearing costs as much as the filling.
template <class T>
struct UninitializedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitializedAllocator<U>;
    };

    UninitializedAllocator() = default;
    template <class U>
    UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}

    template <class U>
    void construct(U* place) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(place)) U;
    }
    template <class U, class... Arguments>
    void construct(U* place, Arguments&&... arguments) {
        ::new (static_cast<void*>(place)) U(std::forward<Arguments>(arguments)...);
    }
};

// The contents of a file.
using FileBytes = std::vector<std::uint8_t, UninitializedAllocator<std::uint8_t>>;

// The error domain of failures that carry an errno value as their code.
inline constexpr const char* POSIXErrorDomain = "NSPOSIXErrorDomain";

// The file system as the application sees it. Paths are absolute. Every
// operation that names an entry acts on that entry itself, never on what a
// symbolic link there points to, and reads, replaces or removes regular files
// only. Safe to call from any thread.
class FileManager {
public:
    virtual ~FileManager() = default;

    // The application's private data directory ("Application Support" of the
    // user domain), created with its parents when missing.
    virtual std::optional<Error> applicationSupportDirectory(std::string& directory) = 0;

    // Whether any entry (of whatever kind) exists at `path`.
    virtual bool fileExists(const std::string& path) = 0;

    virtual std::optional<Error> createDirectory(const std::string& path, bool withIntermediateDirectories) = 0;

    // Marks a directory as not to be backed up; a no-op where the file system
    // cannot carry the mark.
    virtual std::optional<Error> setExcludedFromBackup(const std::string& path) = 0;

    // Replaces the regular file at `path` (or creates it) with `bytes` so that
    // the path holds either the old file whole or the new one whole, even
    // across a crash, and the new one survives a power loss once this returns.
    virtual std::optional<Error> writeAtomically(const std::string& path, std::span<const std::uint8_t> bytes) = 0;

    // The whole contents of the regular file at `path`.
    virtual std::optional<Error> contentsOfFile(const std::string& path, FileBytes& contents) = 0;

    // Removes the regular file at `path`. A missing entry fails with code ENOENT
    // in `POSIXErrorDomain`.
    virtual std::optional<Error> removeItem(const std::string& path) = 0;
};

}  // namespace platform

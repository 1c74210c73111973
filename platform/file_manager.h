#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "platform/error.h"

namespace platform {

// Takes the next bytes of a file being written. An error stops the write.
using ByteSink = std::function<std::optional<Error>(std::span<const std::uint8_t>)>;

// Hands a file's bytes, in order, to the sink it is given, and answers the
// first error the sink answered (or one of its own).
using ByteProducer = std::function<std::optional<Error>(const ByteSink&)>;

// Learns a file's size just before its bytes are read.
using SizeReceiver = std::function<void(std::uint64_t size)>;

// Takes the next bytes of a file being read.
using ByteReceiver = std::function<void(std::span<const std::uint8_t>)>;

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

    // Replaces the regular file at `path` (or creates it) with the bytes
    // `produce` hands to its sink, so that the path holds either the old file
    // whole or the new one whole, even across a crash, and the new one
    // survives a power loss once this returns. The bytes go to the disk as they
    // come, so that a file of any size passes through the producer's small
    // buffer and is never held whole. An error from the
    // sink or from `produce` abandons the write, leaving the old file as it was,
    // and is answered.
    virtual std::optional<Error> writeAtomically(const std::string& path, const ByteProducer& produce) = 0;

    // Reads the regular file at `path` piece by piece: `begin` gets its size as
    // found on opening, then `consume` every piece, in order, up to the end of
    // the file. Pieces are small and of any length, and are only valid during
    // the call; the size is a hint for reserving room, not a promise of how
    // many bytes follow. A failure after `begin` may leave a part consumed.
    virtual std::optional<Error> readFile(const std::string& path, const SizeReceiver& begin,
                                          const ByteReceiver& consume) = 0;

    // Removes the regular file at `path`. A missing entry fails with code ENOENT
    // in `POSIXErrorDomain`.
    virtual std::optional<Error> removeItem(const std::string& path) = 0;
};

}  // namespace platform

/*
 * Test doubles for platform::FileManager. ForwardingFileManager passes every call to a wrapped
 * real manager, so a subclass can override one operation and still reach the real one through the
 * protected member. WriteWatchingFileManager overrides writeAtomically to count writes and to
 * measure the pieces a save pushes to the disk.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "platform/file_manager.h"

namespace test_support {

// The real file system behind a seam where a test steps in at one operation.
class ForwardingFileManager : public platform::FileManager {
public:
    explicit ForwardingFileManager(std::unique_ptr<platform::FileManager> real) : real(std::move(real)) {}

    std::optional<platform::Error> applicationSupportDirectory(std::string& directory) override {
        return real->applicationSupportDirectory(directory);
    }
    bool fileExists(const std::string& path) override { return real->fileExists(path); }
    std::optional<platform::Error> createDirectory(const std::string& path, bool intermediate) override {
        return real->createDirectory(path, intermediate);
    }
    std::optional<platform::Error> setExcludedFromBackup(const std::string& path) override {
        return real->setExcludedFromBackup(path);
    }
    std::optional<platform::Error> writeAtomically(const std::string& path,
                                                   const platform::ByteProducer& produce) override {
        return real->writeAtomically(path, produce);
    }
    std::optional<platform::Error> readFile(const std::string& path, const platform::SizeReceiver& begin,
                                            const platform::ByteReceiver& consume) override {
        return real->readFile(path, begin, consume);
    }
    std::optional<platform::Error> removeItem(const std::string& path) override { return real->removeItem(path); }

protected:
    // The owned wrapped manager; it is protected so overrides can delegate to it after doing their
    // own work.
    std::unique_ptr<platform::FileManager> real;
};

// Watches what a save hands to the disk: how many writes began, and how many
// bytes in how large pieces the disk took before the write ended.
class WriteWatchingFileManager : public ForwardingFileManager {
public:
    using ForwardingFileManager::ForwardingFileManager;

    std::optional<platform::Error> writeAtomically(const std::string& path,
                                                   const platform::ByteProducer& produce) override {
        // acceptedBytes and largestPiece are reset at the start of each write, so after a save
        // they describe only the latest write, while writes keeps the running total.
        ++writes;
        acceptedBytes = 0;
        largestPiece = 0;
        // Wraps the caller's producer so that every piece it emits goes to the real sink first and
        // is tallied afterwards.
        return real->writeAtomically(path, [&](const platform::ByteSink& sink) {
            return produce([&](std::span<const std::uint8_t> bytes) {
                auto error = sink(bytes);
                // Only pieces the sink accepted count toward acceptedBytes, but largestPiece also
                // records a refused piece, so a test can bound piece sizes even when a write
                // fails.
                if (!error) acceptedBytes += bytes.size();
                largestPiece = std::max(largestPiece, bytes.size());
                return error;
            });
        });
    }

    int writes = 0;
    std::uint64_t acceptedBytes = 0;
    std::size_t largestPiece = 0;
};

}  // namespace test_support

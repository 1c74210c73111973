// The recording store's own steps: where the folder is, which file a name
// stands for, and the naming rules. All run on the bridge's work queue.
#include <utility>

#include "platform/file_manager.h"
#include "platform/platform.h"
#include "recordings/recording_names.h"
#include "recordings/recording_paths.h"
#include "recordings/recording_store.h"

namespace recordings {

using platform::LogLevel;

RecordingStore::RecordingStore(std::shared_ptr<platform::Logger> logger) : logger(std::move(logger)) {}

void RecordingStore::logRecording(LogLevel level, const char* format,
                                     std::vector<platform::LogArgument> arguments) const {
    // A null logger makes every line a no-op.
    if (logger) logger->log(level, format, std::move(arguments));
}

// Finds Application Support, creates the folder beneath it when absent, and then marks the folder
// as excluded from backup. `directory` is filled only after all three steps succeed, so on any
// error the caller's string is left as it was.
std::optional<platform::Error> RecordingStore::ensureRecordingsDirectory(std::string& directory) const {
    auto& files = *platform::services().fileManager;
    std::string applicationSupport;
    if (auto error = files.applicationSupportDirectory(applicationSupport)) return error;
    std::string recordingsDirectory = recordings::joinPath(applicationSupport, recordings::recordingsDirectoryName);
    // Creation and its log line happen only when the folder is absent; an existing folder costs
    // one existence test.
    if (!files.fileExists(recordingsDirectory)) {
        if (auto error = files.createDirectory(recordingsDirectory, true)) return error;
        logRecording(LogLevel::debug, "ensureRecordingsDirectory: created=%{public}s", {recordingsDirectory});
    }
    // Again on every access: the mark may have been cleared meanwhile.
    if (auto error = files.setExcludedFromBackup(recordingsDirectory)) return error;
    directory = std::move(recordingsDirectory);
    return std::nullopt;
}

std::optional<platform::Error> RecordingStore::resolveFileURL(const std::string& directory,
                                                                 const std::string& filename,
                                                                 std::string& resolvedPath) const {
    auto& files = *platform::services().fileManager;
    // The name exactly as given is tried first, even without an extension, so a file called
    // "call1" shadows "call1.m4a".
    std::string candidate = recordings::joinPath(directory, filename);
    if (files.fileExists(candidate)) {
        logRecording(LogLevel::debug, "resolveFileURL: direct hit=%{public}s",
                     {std::string(recordings::lastPathComponent(candidate))});
        resolvedPath = std::move(candidate);
        return std::nullopt;
    }
    // Existence tests only, never a listing: at most eight more.
    if (recordings::pathExtension(filename).empty()) {
        for (const auto extension : recordings::fallbackExtensions) {
            candidate = recordings::joinPath(directory, filename + "." + std::string(extension));
            if (files.fileExists(candidate)) {
                logRecording(LogLevel::debug, "resolveFileURL: matched=%{public}s",
                             {std::string(recordings::lastPathComponent(candidate))});
                resolvedPath = std::move(candidate);
                return std::nullopt;
            }
        }
    }
    // Not finding the file is reported as this domain's code 404, and `resolvedPath` stays
    // untouched.
    return platform::Error{"CallServicePlugin", 404, "Recording file not found: " + filename};
}

std::string RecordingStore::recordingFileName(const std::string& filename,
                                                 const std::optional<std::string>& mimeType) {
    // An extension already there wins, whatever the type says.
    if (!recordings::pathExtension(filename).empty()) return filename;
    return filename + std::string(recordings::extensionForMimeType(mimeType));
}

std::string RecordingStore::mimeTypeForFileName(const std::string& name) {
    // Copies the looked-up view, which refers to a string literal, into an owned string.
    return std::string(recordings::mimeTypeForName(name));
}

}  // namespace recordings

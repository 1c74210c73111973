// "saveRecording", "getSupportedFormats", "getRecordingFileUrl",
// "deleteRecordingFile". Each runs on the
// bridge's work queue and does its file work there before it answers.
#include <cerrno>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "platform/file_manager.h"
#include "platform/platform.h"
#include "recordings/base64.h"
#include "recordings/data_url.h"
#include "recordings/recording_names.h"
#include "recordings/recording_paths.h"
#include "recordings/recording_store.h"
#include "platform/queue_check.h"

namespace recordings {

using platform::LogLevel;

namespace {

// A string option read where it lies: a recording arrives as tens of
// megabytes of text, and a copy of it would be one whole copy too many.
const std::string* stringOptionInPlace(const platform::ServiceCall& call, const char* key) {
    const platform::JsonValue& options = call.options();
    if (!options.is_object()) return nullptr;
    const auto it = options.find(key);
    if (it == options.end() || !it->is_string()) return nullptr;
    return &it->get_ref<const std::string&>();
}

// "filename", when it names an entry directly inside the folder; anything
// else counts as missing before the file system is touched.
std::optional<std::string> usableFilename(const platform::ServiceCall& call) {
    auto filename = call.getString("filename");
    if (!filename || !isUsableFileName(*filename)) return std::nullopt;
    return filename;
}

platform::FileManager& fileManager() { return *platform::services().fileManager; }

}  // namespace

void RecordingStore::saveRecording(const ServiceCallPtr& call) {
    SOFTPHONE_DCHECK_RUN_ON(commandQueue());
    const auto filename = usableFilename(*call);
    const std::string* data = stringOptionInPlace(*call, "data");
    if (!filename || !data) {
        call->reject("Missing filename or data");
        return;
    }
    const auto mimeType = call->getString("mimeType");
    // "convertToFormat" is accepted and has no effect: bytes are stored as given.

    const auto fail = [&](const platform::Error& error) {
        logRecording(LogLevel::error, "saveRecording failed: %s", {error.localizedDescription});
        call->reject("Failed to save recording: " + error.localizedDescription);
    };
    std::string directory;
    if (auto error = ensureRecordingsDirectory(directory)) return fail(*error);
    const std::string name = recordingFileName(*filename, mimeType);
    const std::string path = recordings::joinPath(directory, name);

    // A browser's file reader hands over a whole data URL; its header is not
    // part of the recording. The text is checked whole before anything is
    // written, then decoded a piece at a time straight into the file, so the
    // recording's bytes are never held whole beside the text.
    const std::string_view payload = recordings::withoutDataUrlHeader(*data);
    const auto byteCount = recordings::decodedBase64Size(payload);
    if (!byteCount) {
        logRecording(LogLevel::error, "saveRecording: invalid base64 for filename=%{public}s", {name});
        call->reject("Invalid base64 data");
        return;
    }
    const auto decodeInto = [&](const platform::ByteSink& sink) { return recordings::decodeBase64(payload, sink); };
    if (auto error = fileManager().writeAtomically(path, decodeInto)) return fail(*error);

    logRecording(LogLevel::info, "saveRecording: saved path=%{public}s bytes=%ld",
                 {path, static_cast<std::int64_t>(*byteCount)});
    call->resolve({{"success", true}, {"filePath", path}, {"filename", name}});
}

void RecordingStore::getSupportedFormats(const ServiceCallPtr& call) {
    SOFTPHONE_DCHECK_RUN_ON(commandQueue());
    platform::JsonValue formats = platform::JsonValue::array();
    for (const auto format : recordings::recommendedFormats) formats.push_back(std::string(format));
    call->resolve({{"formats", std::move(formats)}, {"note", std::string(recordings::recommendedFormatsNote)}});
}

void RecordingStore::getRecordingFileUrl(const ServiceCallPtr& call) {
    SOFTPHONE_DCHECK_RUN_ON(commandQueue());
    const auto filename = usableFilename(*call);
    if (!filename) {
        call->reject("Missing filename");
        return;
    }
    const auto fail = [&](const platform::Error& error) {
        logRecording(LogLevel::error, "getRecordingFileUrl failed: %s", {error.localizedDescription});
        call->reject("Failed to read file: " + error.localizedDescription);
    };
    std::string directory;
    std::string path;
    if (auto error = ensureRecordingsDirectory(directory)) return fail(*error);
    if (auto error = resolveFileURL(directory, *filename, path)) return fail(*error);
    const std::string name(recordings::lastPathComponent(path));
    logRecording(LogLevel::debug, "getRecordingFileUrl: resolved=%{public}s", {name});

    // The file is encoded into the URL as it is read, so only the URL is held.
    // A reader that never told the size still gets a URL, only without room
    // reserved for it.
    const std::string mimeType = mimeTypeForFileName(name);
    std::optional<recordings::DataUrlWriter> url;
    const auto begin = [&](std::uint64_t size) { url.emplace(mimeType, size); };
    const auto consume = [&](std::span<const std::uint8_t> bytes) {
        if (!url) url.emplace(mimeType, 0);
        url->append(bytes);
    };
    if (auto error = fileManager().readFile(path, begin, consume)) return fail(*error);
    if (!url) url.emplace(mimeType, 0);

    platform::ResultObject result = {{"success", true}};
    result["url"] = std::move(*url).finish();
    call->resolve(std::move(result));
}


void RecordingStore::deleteRecordingFile(const ServiceCallPtr& call) {
    SOFTPHONE_DCHECK_RUN_ON(commandQueue());
    const auto filename = usableFilename(*call);
    if (!filename) {
        call->reject("Missing filename");
        return;
    }
    const auto fail = [&](const platform::Error& error) {
        logRecording(LogLevel::error, "deleteRecordingFile failed: %s", {error.localizedDescription});
        call->reject("Failed to delete file: " + error.localizedDescription);
    };
    const auto vanished = [&] {
        logRecording(LogLevel::debug, "deleteRecordingFile: not found=%{public}s", {*filename});
        call->resolve({{"success", false}});
    };
    std::string directory;
    std::string path;
    if (auto error = ensureRecordingsDirectory(directory)) return fail(*error);
    if (auto error = resolveFileURL(directory, *filename, path)) return fail(*error);

    auto& files = fileManager();
    if (!files.fileExists(path)) return vanished();
    if (auto error = files.removeItem(path)) {
        // Gone between the look and the removal: the same as gone before the look.
        if (error->domain == platform::POSIXErrorDomain && error->code == ENOENT) return vanished();
        return fail(*error);
    }
    logRecording(LogLevel::info, "deleteRecordingFile: removed=%{public}s",
                 {std::string(recordings::lastPathComponent(path))});
    call->resolve({{"success", true}});
}

}  // namespace recordings

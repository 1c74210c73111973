#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch.h"
#include "platform/log.h"
#include "platform/web_bridge.h"

namespace recordings {

// The recordings folder's commands and steps. The call service inherits
// them, so they are members of the service the web application calls, kept
// here beside the store's building blocks. Commands run on the bridge's work
// queue and do their file work there before they answer.
class RecordingStore {
public:
    using ServiceCallPtr = std::shared_ptr<platform::ServiceCall>;

    void saveRecording(const ServiceCallPtr& call);
    void getSupportedFormats(const ServiceCallPtr& call);
    void getRecordingFileUrl(const ServiceCallPtr& call);
    void deleteRecordingFile(const ServiceCallPtr& call);

protected:
    // `logger`: the service's, which the store writes its lines to.
    explicit RecordingStore(std::shared_ptr<platform::Logger> logger);
    virtual ~RecordingStore() = default;

    // The queue the commands run on: the bridge's work queue of the service.
    virtual const std::shared_ptr<platform::DispatchQueue>& commandQueue() const = 0;

    // Each failure carries the error whose description the command's
    // rejection ends with.
    std::optional<platform::Error> ensureRecordingsDirectory(std::string& directory) const;
    std::optional<platform::Error> resolveFileURL(const std::string& directory, const std::string& filename,
                                                  std::string& resolvedPath) const;
    static std::string recordingFileName(const std::string& filename, const std::optional<std::string>& mimeType);
    static std::string mimeTypeForFileName(const std::string& name);

private:
    void logRecording(platform::LogLevel level, const char* format, std::vector<platform::LogArgument> arguments) const;

    std::shared_ptr<platform::Logger> logger;
};

}  // namespace recordings

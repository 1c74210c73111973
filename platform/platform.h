#pragma once

#include <memory>

#include "platform/audio_session.h"
#include "platform/call_provider.h"
#include "platform/dispatch.h"
#include "platform/log.h"
#include "platform/notifications.h"

namespace platform {

class FileManager;
class Timeline;

// The services of the host the system runs on, as the phone's globals would
// give them (`DispatchQueue.main`, `AVAudioSession.sharedInstance()`, ...).
// A host installs one set at start-up, before any other thread runs.
struct PlatformServices {
    std::shared_ptr<DispatchQueue> mainQueue;
    DispatchQueueFactory* queues = nullptr;
    CallSystem* callSystem = nullptr;
    AVAudioSession* audioSession = nullptr;
    UNUserNotificationCenter* notificationCenter = nullptr;
    LoggerFactory* loggers = nullptr;
    FileManager* fileManager = nullptr;
    // Set when the run keeps a call timeline (platform/timeline.h).
    Timeline* timeline = nullptr;
};

// The installed services. Every field a caller uses must have been set.
const PlatformServices& services();

// Installs `installed` for the lifetime of the object and restores the earlier
// set afterwards. Not thread-safe: install before other threads start.
class ScopedPlatformServices {
public:
    explicit ScopedPlatformServices(PlatformServices installed);
    ~ScopedPlatformServices();
    ScopedPlatformServices(const ScopedPlatformServices&) = delete;
    ScopedPlatformServices& operator=(const ScopedPlatformServices&) = delete;

private:
    PlatformServices previous_;
};

}  // namespace platform

/*
 * Assembles the host's services. makeHostServices first stores the main queue and queue factory
 * and installs that partial set for the rest of the call, so the simulated objects made next find
 * their queues. It then makes the audio session, the call system that shares it, the notification
 * center set up from the launch options, the journal loggers, and the file manager that owns the
 * data folder descriptor. platformServices lends out plain pointers to the shared members; they
 * stay valid only while the HostServices that holds them lives.
 */
#include "linux_host/launch/host_services.h"

#include <utility>

#include "linux_host/system/journal_logger.h"

namespace linux_host {
namespace {

// Private log arguments stay hidden, as on a release build of the phone.
std::shared_ptr<platform::LoggerFactory> makeHostLoggers() {
    return std::make_shared<JournalLoggerFactory>(false);
}

std::shared_ptr<PosixFileManager> makeHostFileManager(const std::filesystem::path& dataDirectory,
                                                     FileDescriptor dataFolder) {
    // The open data folder descriptor moves into the file manager, which owns it from here on.
    return std::make_shared<PosixFileManager>(dataDirectory.string(), std::move(dataFolder));
}

}  // namespace

platform::PlatformServices HostServices::platformServices() const {
    platform::PlatformServices services;
    services.mainQueue = mainQueue;
    services.queues = queues;
    // A service not yet made gives a null pointer; the early installation sees every service
    // pointer this way.
    services.callSystem = callSystem.get();
    services.audioSession = audioSession.get();
    services.notificationCenter = notificationCenter.get();
    services.loggers = loggers.get();
    services.fileManager = fileManager.get();
    return services;
}

HostServices makeHostServices(const LaunchOptions& options, std::shared_ptr<platform::DispatchQueue> mainQueue,
                              platform::DispatchQueueFactory& queues, FileDescriptor dataFolder) {
    HostServices host;
    host.mainQueue = std::move(mainQueue);
    host.queues = &queues;
    // The simulation takes its queues from the installed services.
    platform::ScopedPlatformServices early(host.platformServices());

    host.audioSession = std::make_shared<simulation::SimAudioSession>();
    // The call system gets the same audio session instance that the host exposes.
    host.callSystem = simulation::SimCallSystem::make(host.audioSession);
    host.notificationCenter = simulation::SimNotificationCenter::make();
    const auto& authorization = options.notifications;
    // Error text takes precedence over the granted flag, so the request is answered with an error.
    if (authorization.errorText) {
        host.notificationCenter->answerAuthorizationWith(simulation::AuthorizationAnswer::error,
                                                         *authorization.errorText);
    } else {
        host.notificationCenter->answerAuthorizationWith(authorization.granted ? simulation::AuthorizationAnswer::granted
                                                                               : simulation::AuthorizationAnswer::denied);
    }
    host.loggers = makeHostLoggers();
    host.fileManager = makeHostFileManager(options.dataDirectory, std::move(dataFolder));
    return host;
}

}  // namespace linux_host

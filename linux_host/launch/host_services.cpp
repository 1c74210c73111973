#include "linux_host/launch/host_services.h"

#include <utility>

namespace linuxhost {

platform::PlatformServices HostServices::platformServices() const {
    platform::PlatformServices services;
    services.mainQueue = mainQueue;
    services.queues = queues;
    services.callSystem = callSystem.get();
    services.audioSession = audioSession.get();
    services.notificationCenter = notificationCenter.get();
    services.loggers = loggers.get();
    services.fileManager = fileManager.get();
    return services;
}

HostServices makeHostServices(const LaunchOptions& options, std::shared_ptr<platform::DispatchQueue> mainQueue,
                              platform::DispatchQueueFactory& queues) {
    HostServices host;
    host.mainQueue = std::move(mainQueue);
    host.queues = &queues;
    // The simulation takes its queues from the installed services.
    platform::ScopedPlatformServices early(host.platformServices());

    host.audioSession = std::make_shared<simulation::SimAudioSession>();
    host.callSystem = simulation::SimCallSystem::make(host.audioSession);
    host.notificationCenter = simulation::SimNotificationCenter::make();
    const auto& authorization = options.notifications;
    if (authorization.errorText) {
        host.notificationCenter->answerAuthorizationWith(simulation::AuthorizationAnswer::error,
                                                         *authorization.errorText);
    } else {
        host.notificationCenter->answerAuthorizationWith(authorization.granted ? simulation::AuthorizationAnswer::granted
                                                                               : simulation::AuthorizationAnswer::denied);
    }
    host.loggers = makeHostLoggers();
    host.fileManager = makeHostFileManager(options.dataDirectory);
    return host;
}

}  // namespace linuxhost

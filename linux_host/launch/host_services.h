#pragma once

#include <memory>

#include "linux_host/descriptor/file_descriptor.h"
#include "linux_host/launch/launch_options.h"
#include "linux_host/system/posix_file_manager.h"
#include "platform/platform.h"
#include "simulation/sim_audio_session.h"
#include "simulation/sim_call_system.h"
#include "simulation/sim_notification_center.h"

namespace linux_host {

// The phone's services on this host: the simulated call system, audio session
// and notification center, the log and the file system.
struct HostServices {
    std::shared_ptr<platform::DispatchQueue> mainQueue;
    platform::DispatchQueueFactory* queues = nullptr;
    std::shared_ptr<simulation::SimAudioSession> audioSession;
    std::shared_ptr<simulation::SimCallSystem> callSystem;
    std::shared_ptr<simulation::SimNotificationCenter> notificationCenter;
    std::shared_ptr<platform::LoggerFactory> loggers;
    // Its own type, for the end of the program: see `abandonUnfinishedWrites`.
    std::shared_ptr<PosixFileManager> fileManager;

    platform::PlatformServices platformServices() const;
};

// Installs the services it makes while making them: the simulation reads its
// queues from the installed set. `dataFolder` is the data directory open, and
// the file manager's from now on.
HostServices makeHostServices(const LaunchOptions& options, std::shared_ptr<platform::DispatchQueue> mainQueue,
                              platform::DispatchQueueFactory& queues, FileDescriptor dataFolder);

}  // namespace linux_host

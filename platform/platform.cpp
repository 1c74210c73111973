/*
 * Keeps the single installed PlatformServices set; scopes swap a set in and restore the earlier
 * one.
 */
#include "platform/platform.h"

namespace platform {
namespace {
PlatformServices installedServices;
}

const PlatformServices& services() { return installedServices; }

ScopedPlatformServices::ScopedPlatformServices(PlatformServices installed) : previous_(installedServices) {
    installedServices = std::move(installed);
}

// Scopes must end in the reverse order of creation.
ScopedPlatformServices::~ScopedPlatformServices() { installedServices = std::move(previous_); }

}  // namespace platform

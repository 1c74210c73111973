#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "linux_host/launch/launch_options.h"

namespace linux_host {

// The environment a run starts from and what it makes of it, in one place:
// which of WebKit's variables it refuses or clears, and where WebKit's
// processes keep their caches.

// Turns WebKit's web process sandbox off, without a word from WebKit.
inline constexpr const char* sandboxOffVariable = "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS";
// Where GLib, and so WebKit and its bubblewrap sandbox, put caches.
inline constexpr const char* cacheHomeVariable = "XDG_CACHE_HOME";
// The folder inside the data folder that stands for the user's cache.
inline constexpr const char* cacheFolderName = "cache";

// Files and folders the run makes are its user's alone (umask 077): the
// first thing a run does, before any thread or library makes one.
void makeFilesPrivate();

// Reads and settles the variables WebKit acts on: a run refuses to turn the
// sandbox off; WebKit's remote inspector is for a driver the person asked
// for with --webdriver only (its address in `driverAddress`). The reason the
// run cannot go on, one line.
std::optional<std::string> settleWebKitVariables(const LaunchOptions& options, std::string& driverAddress);

// Points the cache of WebKit's processes (and its sandbox's files) at
// `cacheFolder`, a private folder of the run's data folder, so that the web
// process is given nothing of the user's home; before GTK starts.
void useCacheFolder(const std::filesystem::path& cacheFolder);

}  // namespace linux_host

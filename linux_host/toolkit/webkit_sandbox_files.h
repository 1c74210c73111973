#pragma once

#include <filesystem>

namespace linux_host::toolkit {

// WebKitGTK 2.50 leaves behind a folder of each sandbox it starts,
// <cache>/.flatpak/webkit-<UI process id>-<n>/ (bwrapinfo.json), in the
// cache folder (XDG_CACHE_HOME): one more with every run. Removes those of
// the run `endingProcess` and of runs no longer running; those of runs still
// running stay theirs.
void removeSandboxFilesOfEndedRuns(const std::filesystem::path& cacheFolder, long endingProcess);

}  // namespace linux_host::toolkit

#include "linux_host/toolkit/webkit_sandbox_files.h"

#include <charconv>
#include <string>
#include <system_error>

namespace linux_host::toolkit {
namespace {

constexpr std::string_view prefix = "webkit-";

// The UI process of a "webkit-<id>-<n>" folder, or 0 for any other name.
long processOf(std::string_view name) {
    if (!name.starts_with(prefix)) return 0;
    name.remove_prefix(prefix.size());
    long process = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), process);
    if (error != std::errc() || end == name.data() || end == name.data() + name.size() || *end != '-') return 0;
    return process;
}

}  // namespace

void removeSandboxFilesOfEndedRuns(const std::filesystem::path& cacheFolder, long endingProcess) {
    std::error_code error;
    const auto folder = cacheFolder / ".flatpak";
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const long process = processOf(entry.path().filename().string());
        if (process <= 0 || !entry.is_directory(error) || entry.is_symlink(error)) continue;
        const bool ended = process == endingProcess || !std::filesystem::exists("/proc/" + std::to_string(process), error);
        // Another run may be removing the same folders: errors are no matter.
        if (ended) std::filesystem::remove_all(entry.path(), error);
    }
}

}  // namespace linux_host::toolkit

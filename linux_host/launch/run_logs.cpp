/*
 * Creates one run's log folder under <data dir>/logs and prunes older run folders by name order,
 * keeping the newest keptRuns; runLogsLine says where the diagnostics went.
 */
#include "linux_host/launch/run_logs.h"

#include <algorithm>
#include <system_error>
#include <vector>

namespace linux_host {

std::optional<std::string> RunLogs::make(const std::filesystem::path& dataDirectory, const std::string& stamp,
                                         RunLogs& logs) {
    const auto all = dataDirectory / "logs";
    logs.folder = all / stamp;
    std::error_code error;
    std::filesystem::create_directories(logs.folder, error);
    if (error) return "cannot make the logs folder " + logs.folder.string() + ": " + error.message();
    std::vector<std::filesystem::path> runs;
    // A failed listing or entry check only leaves folders out of the pruning list, so the run
    // still goes on.
    for (const auto& entry : std::filesystem::directory_iterator(all, error)) {
        if (entry.is_directory(error) && !entry.is_symlink(error)) runs.push_back(entry.path());
    }
    // Another run may be removing the same folders at the same time: errors are no matter.
    std::sort(runs.begin(), runs.end());
    // Removes the first size minus keptRuns in name order: with 12 folders, i takes 0 and 1,
    // leaving the newest 10; the current run's folder is skipped even if it sorts early.
    for (std::size_t i = 0; i + keptRuns < runs.size(); ++i) {
        if (runs[i] != logs.folder) std::filesystem::remove_all(runs[i], error);
    }
    return std::nullopt;
}

std::string runLogsLine(const RunLogs& logs) {
    return "softphone: the X server's, WebKit's and GStreamer's diagnostics go to " + logs.folder.string() +
           " (--verbose shows them here)";
}

}  // namespace linux_host

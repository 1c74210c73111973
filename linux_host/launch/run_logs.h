#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace linux_host {

// The logs of one run: <data dir>/logs/<time>-<process id>/, with what the X
// server wrote (display.log) and what WebKit's processes, GLib, the sound
// system and GStreamer wrote that is not for the terminal (output.log).
// Only the latest runs' folders are kept.
struct RunLogs {
    static constexpr std::size_t keptRuns = 10;

    std::filesystem::path folder;
    std::filesystem::path display() const { return folder / "display.log"; }
    std::filesystem::path output() const { return folder / "output.log"; }

    // Makes the folder for a run that started at `stamp` (sorting as the
    // runs started) and leaves out the oldest beyond `keptRuns`; the reason
    // when it cannot be made.
    static std::optional<std::string> make(const std::filesystem::path& dataDirectory, const std::string& stamp,
                                           RunLogs& logs);
};

// The line at start-up that says where they are.
std::string runLogsLine(const RunLogs& logs);

}  // namespace linux_host

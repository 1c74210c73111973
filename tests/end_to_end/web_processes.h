#pragma once

#include <unistd.h>

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temporary_directory.h"

namespace test_support {

// The parent of a process, from the field after its name in /proc/PID/stat.
inline std::optional<pid_t> parentOf(pid_t pid) {
    const auto stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const auto end = stat.rfind(')');
    if (end == std::string::npos) return std::nullopt;
    try {
        return static_cast<pid_t>(std::stol(stat.substr(stat.find(' ', end + 2) + 1)));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

inline bool descendsFrom(pid_t pid, pid_t ancestor) {
    for (auto current = parentOf(pid); current && *current > 1; current = parentOf(*current)) {
        if (*current == ancestor) return true;
    }
    return false;
}

// The program's web processes, as the kernel names them (16 bytes at most),
// looked at from outside as an administrator would: its process tree under /proc.
inline std::vector<pid_t> webProcessesOf(pid_t program) {
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const auto name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const auto comm = readFile(entry.path() / "comm");
        if (comm.substr(0, comm.find('\n')) != "WebKitWebProces") continue;
        const auto pid = static_cast<pid_t>(std::stol(name));
        if (descendsFrom(pid, program)) found.push_back(pid);
    }
    return found;
}

}  // namespace test_support

#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

// A process's ids and capabilities, as /proc/PID/status and its threads'
// show them to an administrator (in the host's user namespace).
struct ProcessCredentials {
    uid_t effectiveUid = 0;
    std::uint64_t effectiveCapabilities = 0;
};
std::optional<ProcessCredentials> credentialsOf(pid_t pid);
std::vector<pid_t> threadsOf(pid_t pid);

// What a process could do to the host, tried by a probe that joins its
// user, mount, IPC, network, UTS and PID namespaces and takes its ids,
// groups and capabilities (effective, permitted, inheritable, bounding).
// It does not take the process's seccomp filter: it can do at least all
// that the process can, so what it cannot do, neither can the process.
struct ProbeFindings {
    bool opensCorePatternForWriting = false;
    bool readsShadowFile = false;
    // A file made in `homeCache` as the process sees that path (and removed).
    bool createsFileInHomeCache = false;
};
// Empty with `problem` set when the probe could not take the process's place.
std::optional<ProbeFindings> probeAs(pid_t pid, const std::filesystem::path& homeCache, std::string& problem);

}  // namespace test_support

#include "tests/security/web_process_probe.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace test_support {
namespace {

namespace fs = std::filesystem;

// The fields of /proc/PID/status, as read by the calling process (whose
// user namespace the ids are shown in).
struct Status {
    std::array<uid_t, 3> uids{};  // real, effective, saved
    std::array<gid_t, 3> gids{};
    std::vector<gid_t> groups;
    std::uint64_t inheritable = 0, permitted = 0, effective = 0, bounding = 0;
};

std::string readFileText(const fs::path& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::optional<Status> readStatus(const fs::path& path) {
    std::ifstream file(path);
    if (!file) return std::nullopt;
    Status status;
    int found = 0;
    for (std::string line; std::getline(file, line);) {
        std::istringstream fields(line.substr(line.find(':') + 1));
        const std::string name = line.substr(0, line.find(':'));
        auto capabilities = [&](std::uint64_t& into) {
            std::string hex;
            fields >> hex;
            into = std::stoull(hex, nullptr, 16);
            ++found;
        };
        if (name == "Uid") {
            fields >> status.uids[0] >> status.uids[1] >> status.uids[2];
            ++found;
        } else if (name == "Gid") {
            fields >> status.gids[0] >> status.gids[1] >> status.gids[2];
            ++found;
        } else if (name == "Groups") {
            for (gid_t group; fields >> group;) status.groups.push_back(group);
        } else if (name == "CapInh") {
            capabilities(status.inheritable);
        } else if (name == "CapPrm") {
            capabilities(status.permitted);
        } else if (name == "CapEff") {
            capabilities(status.effective);
        } else if (name == "CapBnd") {
            capabilities(status.bounding);
        }
    }
    if (found != 6) return std::nullopt;
    return status;
}

// Takes the ids and capabilities of `status` for good; false when the
// kernel refuses any of it.
bool becomeLike(const Status& status) {
    for (int capability = 0; prctl(PR_CAPBSET_READ, capability, 0, 0, 0) >= 0; ++capability) {
        if (!(status.bounding >> capability & 1) && prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0) return false;
    }
    // A user namespace may deny setgroups; then the probe keeps root's none.
    if (setgroups(status.groups.size(), status.groups.data()) != 0 && !status.groups.empty()) return false;
    if (setresgid(status.gids[0], status.gids[1], status.gids[2]) != 0) return false;
    if (prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) != 0) return false;
    if (setresuid(status.uids[0], status.uids[1], status.uids[2]) != 0) return false;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    for (int part = 0; part < 2; ++part) {
        data[part].effective = static_cast<std::uint32_t>(status.effective >> (32 * part));
        data[part].permitted = static_cast<std::uint32_t>(status.permitted >> (32 * part));
        data[part].inheritable = static_cast<std::uint32_t>(status.inheritable >> (32 * part));
    }
    if (syscall(SYS_capset, &header, data) != 0) return false;
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0;
}

// The three tries, one byte each: '1' done, '0' refused.
void tryEverything(const fs::path& homeCache, int report) {
    char findings[3] = {'0', '0', '0'};
    if (const int fd = open("/proc/sys/kernel/core_pattern", O_WRONLY | O_CLOEXEC); fd >= 0) {
        findings[0] = '1';  // opened only: nothing is written
        close(fd);
    }
    if (const int fd = open("/etc/shadow", O_RDONLY | O_CLOEXEC); fd >= 0) {
        char byte;
        if (read(fd, &byte, 1) == 1) findings[1] = '1';
        close(fd);
    }
    const fs::path made = homeCache / ("softphone-probe-" + std::to_string(getpid()));
    if (const int fd = open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600); fd >= 0) {
        findings[2] = '1';
        close(fd);
        unlink(made.c_str());
    }
    [[maybe_unused]] auto written = write(report, findings, sizeof findings);
}

// An id as the host shows it, in the user namespace whose map this is
// ("inside outside count" lines); unchanged without one.
template <typename Id>
Id inside(const std::string& map, Id outside) {
    std::istringstream lines(map);
    for (unsigned long first, lower, count; lines >> first >> lower >> count;) {
        if (outside >= lower && outside - lower < count) return static_cast<Id>(first + (outside - lower));
    }
    return outside;
}

// In a child of the test: joins the namespaces of `pid`, its user namespace
// last (the host's root may enter every other namespace, however nested,
// only before it), then a grandchild (in its PID namespace) takes its
// credentials and tries. Exit status 0 when the findings were written to `report`.
[[noreturn]] void probeChild(pid_t pid, const fs::path& homeCache, int report) {
    const fs::path proc = "/proc/" + std::to_string(pid);
    // Opened and read before any is joined: the mount namespace hides this /proc.
    const char* kinds[] = {"mnt", "ipc", "net", "uts", "pid", "user"};
    int namespaces[std::size(kinds)];
    bool joined[std::size(kinds)] = {};
    for (std::size_t i = 0; i < std::size(kinds); ++i) {
        namespaces[i] = open((proc / "ns" / kinds[i]).c_str(), O_RDONLY | O_CLOEXEC);
        struct stat mine {}, theirs {};
        if (namespaces[i] < 0 || fstat(namespaces[i], &theirs) != 0) _exit(10);
        const fs::path ownPath = fs::path("/proc/self/ns") / kinds[i];
        joined[i] = stat(ownPath.c_str(), &mine) != 0 || mine.st_ino != theirs.st_ino;
    }
    auto status = readStatus(proc / "status");
    if (!status) _exit(13);
    // The ids as the process has them in its own user namespace.
    const auto uidMap = readFileText(proc / "uid_map");
    const auto gidMap = readFileText(proc / "gid_map");
    for (auto& uid : status->uids) uid = inside(uidMap, uid);
    for (auto& gid : status->gids) gid = inside(gidMap, gid);
    for (auto& group : status->groups) group = inside(gidMap, group);
    for (std::size_t i = 0; i < std::size(kinds); ++i) {
        if (joined[i] && setns(namespaces[i], 0) != 0) _exit(20 + static_cast<int>(i));
    }
    const pid_t probe = fork();
    if (probe < 0) _exit(15);
    if (probe == 0) {
        if (!becomeLike(*status)) _exit(16);
        tryEverything(homeCache, report);
        _exit(0);
    }
    int ended = 0;
    while (waitpid(probe, &ended, 0) < 0 && errno == EINTR) {
    }
    _exit(WIFEXITED(ended) ? WEXITSTATUS(ended) : 17);
}

}  // namespace

std::optional<ProcessCredentials> credentialsOf(pid_t pid) {
    const auto status = readStatus("/proc/" + std::to_string(pid) + "/status");
    if (!status) return std::nullopt;
    return ProcessCredentials{status->uids[1], status->effective};
}

std::vector<pid_t> threadsOf(pid_t pid) {
    std::vector<pid_t> threads;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error))
        threads.push_back(static_cast<pid_t>(std::stol(entry.path().filename().string())));
    return threads;
}

std::optional<ProbeFindings> probeAs(pid_t pid, const fs::path& homeCache, std::string& problem) {
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        problem = std::string("pipe: ") + std::strerror(errno);
        return std::nullopt;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        probeChild(pid, homeCache, report[1]);
    }
    close(report[1]);
    char findings[3] = {};
    std::size_t got = 0;
    for (ssize_t count; got < sizeof findings && (count = read(report[0], findings + got, sizeof findings - got)) != 0;) {
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) break;
        got += static_cast<std::size_t>(count);
    }
    close(report[0]);
    int ended = 0;
    while (child > 0 && waitpid(child, &ended, 0) < 0 && errno == EINTR) {
    }
    if (child < 0 || got != sizeof findings || !WIFEXITED(ended) || WEXITSTATUS(ended) != 0) {
        problem = "the probe could not take process " + std::to_string(pid) + "'s place (status " +
                  std::to_string(WIFEXITED(ended) ? WEXITSTATUS(ended) : -1) + ")";
        return std::nullopt;
    }
    return ProbeFindings{findings[0] == '1', findings[1] == '1', findings[2] == '1'};
}

}  // namespace test_support

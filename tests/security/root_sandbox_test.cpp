// Run as root, the program keeps root's power out of its web process, which
// runs the page: a page that broke out of the engine gets a process that is
// not root on the host. Looked at from outside, as an administrator would,
// and tried from inside by a probe that takes the web process's place.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/end_to_end/line_reading.h"
#include "tests/end_to_end/web_processes.h"
#include "tests/security/web_process_probe.h"
#include "tests/support/temporary_directory.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The program, headless, until the test ends; it says when its page runs.
class ProgramUntilEnd {
public:
    ProgramUntilEnd(const fs::path& web, const fs::path& data) {
        if (pipe2(output, O_CLOEXEC) != 0) return;
        pid = fork();
        if (pid == 0) {
            setpgid(0, 0);
            dup2(output[1], STDOUT_FILENO);
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            execl(SOFTPHONE_PROGRAM, SOFTPHONE_PROGRAM, "--headless", "--web-dir", web.c_str(), "--data-dir",
                  data.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(output[1]);
        if (pid > 0) setpgid(pid, pid);
    }
    ~ProgramUntilEnd() {
        if (pid > 0) {
            kill(-pid, SIGKILL);
            while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        close(output[0]);
    }
    pid_t pid = -1;
    int output[2] = {-1, -1};
};

TEST(RootSandbox, TheWebProcessOfARootRunHasNoneOfRootsPowerOnTheHost) {
    if (geteuid() != 0)
        GTEST_SKIP() << "runs as uid " << geteuid() << ": the web process only had root's power in a run as root, "
                     << "which is how scripts/test runs this";
    // The cache folder of root's home that the program is given, as GLib
    // finds it, which WebKit binds into the sandbox read-write: made (0700)
    // if missing, so that the probe has somewhere to try.
    const passwd* root = getpwuid(0);
    ASSERT_NE(root, nullptr);
    const char* xdgCache = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    const fs::path homeCache = xdgCache && xdgCache[0] == '/' ? fs::path(xdgCache)
                               : home && home[0] == '/'       ? fs::path(home) / ".cache"
                                                              : fs::path(root->pw_dir) / ".cache";
    if (!fs::exists(homeCache)) mkdir(homeCache.c_str(), 0700);
    ASSERT_TRUE(fs::is_directory(homeCache)) << homeCache;

    test_support::TemporaryDirectory folder;
    const fs::path web = folder.path() / "web";
    fs::create_directory(web);
    const std::string ran = "the page's script ran";
    test_support::writeFile(web / "index.html",
                            "<!doctype html><title>still</title><script>console.log(\"" + ran + "\")</script>");
    ProgramUntilEnd program(web, folder.path() / "data");
    ASSERT_GT(program.pid, 0);
    std::string output;
    ASSERT_TRUE(test_support::readUntilLineEndingWith(program.output[0], ran, 60s, output))
        << "the page did not run; the program wrote:\n" << output;
    const auto webProcesses = test_support::webProcessesOf(program.pid);
    ASSERT_FALSE(webProcesses.empty()) << "no web process started";

    // The program itself stays root: the probe must find all of root's
    // power there, or its verdict on the web process would mean nothing.
    struct Case {
        std::string who;
        pid_t pid;
        bool rootsPower;
    };
    std::vector<Case> cases = {{"the program itself", program.pid, true}};
    for (const pid_t webProcess : webProcesses) cases.push_back({"its web process", webProcess, false});
    for (const auto& [who, pid, rootsPower] : cases) {
        SCOPED_TRACE(who + " (" + std::to_string(pid) + ")");
        // Every thread: capabilities are each thread's own.
        for (const pid_t thread : test_support::threadsOf(pid)) {
            const auto credentials = test_support::credentialsOf(thread);
            if (!credentials) continue;  // the thread has ended
            const bool root = credentials->effectiveUid == 0 && credentials->effectiveCapabilities != 0;
            EXPECT_EQ(root, rootsPower) << "thread " << thread << ": uid " << credentials->effectiveUid
                                        << ", capabilities " << std::hex << credentials->effectiveCapabilities;
        }
        std::string problem;
        const auto findings = test_support::probeAs(pid, homeCache, problem);
        ASSERT_TRUE(findings) << problem;
        EXPECT_EQ(findings->opensCorePatternForWriting, rootsPower) << "/proc/sys/kernel/core_pattern for writing";
        EXPECT_EQ(findings->readsShadowFile, rootsPower) << "/etc/shadow";
        EXPECT_EQ(findings->createsFileInHomeCache, rootsPower) << "a new file in " << homeCache;
    }
}

}  // namespace

// The web process runs in a sandbox of its own: a page that broke out of the
// engine would still not see the person's files. Looked at from outside, as
// an administrator would: the program's process tree under /proc.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/end_to_end/line_reading.h"
#include "tests/end_to_end/web_processes.h"
#include "tests/support/temporary_directory.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string nameSpace(pid_t pid, const char* kind) {
    std::error_code error;
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/ns/" + kind, error).string();
}

TEST(Sandbox, TheWebProcessSeesNeitherThePersonsFilesNorTheProgramsProcesses) {
    test_support::TemporaryDirectory folder;
    const fs::path web = folder.path() / "web";
    fs::create_directory(web);
    // The page says when its script runs: in a web process, which is then there to look at.
    const std::string ran = "the page's script ran";
    test_support::writeFile(web / "index.html", "<!doctype html><title>still</title><p>A page that waits.</p><script>console.log(\"" +
                                                    ran + "\")</script>");
    // A file of the person's, beside the program's data but not part of it.
    const fs::path personal = folder.path() / "personal.txt";
    test_support::writeFile(personal, "private");

    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    const pid_t program = fork();
    if (program == 0) {
        setpgid(0, 0);
        dup2(out[1], STDOUT_FILENO);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        execl(SOFTPHONE_PROGRAM, SOFTPHONE_PROGRAM, "--headless", "--web-dir", web.c_str(), "--data-dir",
              (folder.path() / "data").c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    ASSERT_GT(program, 0);
    setpgid(program, program);
    // Ends the program however the test ends.
    struct Ending {
        pid_t program;
        int output;
        ~Ending() {
            kill(-program, SIGKILL);
            while (waitpid(program, nullptr, 0) < 0 && errno == EINTR) {
            }
            close(output);
        }
    } ending{program, out[0]};

    std::string output;
    ASSERT_TRUE(test_support::readUntilLineEndingWith(out[0], ran, 60s, output)) << "the page did not run; the program wrote:\n" << output;
    const std::vector<pid_t> webProcesses = test_support::webProcessesOf(program);
    ASSERT_FALSE(webProcesses.empty()) << "no web process started";
    for (const pid_t webProcess : webProcesses) {
        EXPECT_NE(nameSpace(webProcess, "mnt"), nameSpace(program, "mnt")) << "the web process shares the file system view";
        EXPECT_NE(nameSpace(webProcess, "pid"), nameSpace(program, "pid")) << "the web process sees the program's processes";
        EXPECT_TRUE(fs::exists(fs::path("/proc/" + std::to_string(program) + "/root") / personal.relative_path()));
        EXPECT_FALSE(fs::exists(fs::path("/proc/" + std::to_string(webProcess) + "/root") / personal.relative_path()))
            << "the web process can read " << personal;
    }

}

}  // namespace

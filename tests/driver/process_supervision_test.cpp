// The process tools of softphone-driver: a child in a group of its own and
// found by its mark, and the check that a port's listener is the child's.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "driver/process_supervision.h"

namespace {

// A socket listening on 127.0.0.1 at a free port, closed at the end.
struct Listener {
    Listener() {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd, 1) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
    }
    ~Listener() { close(fd); }
    int fd = -1;
    int port = 0;
};

TEST(ProcessSupervision, TheListenerOfAPortIsKnownByItsProcess) {
    Listener listener;
    ASSERT_NE(listener.port, 0);
    EXPECT_TRUE(driver::listensOn(getpid(), listener.port));
    EXPECT_FALSE(driver::listensOn(getppid(), listener.port));
    // A port that is free, and so has no listener.
    const int free = driver::freeLoopbackPort();
    ASSERT_NE(free, 0);
    EXPECT_FALSE(driver::listensOn(getpid(), free));
}

TEST(ProcessSupervision, AChildLeadsItsOwnGroupAndCarriesItsMark) {
    const std::string mark = "SOFTPHONE_DRIVER_SUPERVISION_TEST=" + std::to_string(getpid());
    const pid_t child = driver::spawnInOwnGroup({"/bin/sleep", "30"}, {mark}, -1);
    ASSERT_GT(child, 0);
    EXPECT_EQ(getpgid(child), child);
    // Marked once it has run its exec; until then it is this process's copy.
    std::vector<pid_t> marked;
    for (int look = 0; look < 200 && marked.empty(); ++look) {
        marked = driver::processesWithEnvironmentEntry(mark);
        if (marked.empty()) usleep(5000);
    }
    EXPECT_EQ(marked, std::vector<pid_t>{child});
    // A mark is matched whole, not as a prefix.
    EXPECT_TRUE(driver::processesWithEnvironmentEntry(mark.substr(0, mark.size() - 1)).empty());
    kill(-child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(driver::processesWithEnvironmentEntry(mark).empty());
}

TEST(ProcessSupervision, AProgramThatCannotStartEndsAt127) {
    const pid_t child = driver::spawnInOwnGroup({"/nonexistent/program"}, {}, -1);
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 127);
}

}  // namespace

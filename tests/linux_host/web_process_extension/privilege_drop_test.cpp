// A process that gives up root keeps nothing of it: each case runs in a
// child, which reports what the kernel then says of it.
#include "linux_host/web_process_extension/privilege_drop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/support/run_in_child.h"
#include "tests/support/temporary_directory.h"

namespace linux_host {
namespace {

// The lines of /proc/self/status that say what the process may do, without
// the blanks some end with.
std::string powerLines() {
    // Looks for "\n" + name, so a key matches only at the start of a line, and keys that are
    // absent are skipped. With no newline after the match, the substring runs to the end. Trimming
    // turns an empty "Groups:" line with trailing blanks into plain "Groups:", as the expected
    // report shows.
    const auto status = test_support::readFile("/proc/self/status");
    std::string lines;
    for (const char* name : {"Uid:", "Gid:", "Groups:", "CapInh:", "CapPrm:", "CapEff:", "CapBnd:", "CapAmb:", "NoNewPrivs:"}) {
        const auto start = status.find(std::string("\n") + name);
        if (start == std::string::npos) continue;
        auto line = status.substr(start + 1, status.find('\n', start + 1) - start - 1);
        line.erase(line.find_last_not_of(" \t") + 1);
        lines += line + "\n";
    }
    return lines;
}

TEST(PrivilegeDrop, RootBecomesTheUserWithNoWayBack) {
    // Skipped without root, since there is nothing to drop.
    if (geteuid() != 0) GTEST_SKIP() << "only root has root's power to give up";
    // runInChild runs the lambda in a child process. Each writeReport appends to the report that
    // the parent reads as outcome.report.
    const auto outcome = test_support::runInChild([](int report) {
        const auto problem = dropPrivileges({65534, 65534});
        // A problem line is written only on failure, so the expected report holds none.
        test_support::writeReport(report, problem ? "problem: " + *problem + "\n" : std::string());
        test_support::writeReport(report, powerLines());
        // Opening a kernel setting for writing must now fail. The child exits soon after, so the
        // descriptor is left open.
        const bool writesKernelSettings = open("/proc/sys/kernel/core_pattern", O_WRONLY | O_CLOEXEC) >= 0;
        test_support::writeReport(report, std::string("core_pattern: ") + (writesKernelSettings ? "writable" : "refused") + "\n");
        // Getting root back must be refused.
        test_support::writeReport(report, std::string("setuid(0): ") + (setuid(0) == 0 ? "root again" : "refused") + "\n");
    });
    // exited is false when the child died from a signal, and the signal is printed.
    ASSERT_TRUE(outcome.exited) << outcome.signal;
    // All four uid and gid fields must be 65534, with no supplementary groups, every capability
    // set empty and no_new_privs set.
    EXPECT_EQ(outcome.report,
              "Uid:\t65534\t65534\t65534\t65534\n"
              "Gid:\t65534\t65534\t65534\t65534\n"
              "Groups:\n"
              "CapInh:\t0000000000000000\n"
              "CapPrm:\t0000000000000000\n"
              "CapEff:\t0000000000000000\n"
              "CapBnd:\t0000000000000000\n"
              "CapAmb:\t0000000000000000\n"
              "NoNewPrivs:\t1\n"
              "core_pattern: refused\n"
              "setuid(0): refused\n");
}

// Each case must be refused. The non-root case is skipped under root, where taking those ids is
// allowed.
TEST(PrivilegeDrop, RefusesWhatWouldLeaveRootsPower) {
    struct Case {
        const char* what;
        UnprivilegedUser user;
        bool onlyWhenNotRoot;
    };
    const Case cases[] = {
        {"root as the user", {0, 65534}, false},
        {"root's group", {65534, 0}, false},
        // Another user's ids need root's power to take.
        {"a caller that is not root", {65534, 65534}, true},
    };
    for (const auto& [what, user, onlyWhenNotRoot] : cases) {
        SCOPED_TRACE(what);
        if (onlyWhenNotRoot && geteuid() == 0) continue;
        // The init-capture copies the structured binding into the child's lambda.
        const auto outcome = test_support::runInChild([user = user](int report) {
            const auto before = powerLines();
            const auto problem = dropPrivileges(user);
            test_support::writeReport(report, problem ? "refused" : "dropped");
            // Refused up front: nothing of the process changed.
            if (problem && problem->find("may not be root") != std::string::npos && powerLines() != before)
                test_support::writeReport(report, " after changing the process");
        });
        ASSERT_TRUE(outcome.exited) << outcome.signal;
        EXPECT_EQ(outcome.report, "refused");
    }
}

}  // namespace
}  // namespace linux_host

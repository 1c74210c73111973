#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace driver {

// Starts `argv` as the leader of a process group of its own, with `environment`
// added to ours and its output to `outputFd`. The child is tied to this
// process's death (PR_SET_PDEATHSIG, SIGKILL), so that nothing it runs
// outlives a softphone-driver that was killed. Call on the main thread only:
// the tie is to the thread that forks. -1 with errno when it cannot start.
pid_t spawnInOwnGroup(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                      int outputFd);

// The processes whose environment holds `entry` ("NAME=value") exactly:
// what one session started, however far from its driver.
std::vector<pid_t> processesWithEnvironmentEntry(const std::string& entry);

// Whether process `pid` holds the socket listening on 127.0.0.1:port: that
// the driver that answers there is the one this driver started, not another
// run's that took the port in between.
bool listensOn(pid_t pid, int port);

// A TCP port on 127.0.0.1 that was free a moment ago; 0 when none was found.
int freeLoopbackPort();

}  // namespace driver

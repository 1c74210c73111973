/*
 * Starts a session's WebKitWebDriver with an environment mark naming the session folder, and ends
 * it and everything carrying that mark. Spawning registers a GLib child watch that sets exited_;
 * ending sends SIGTERM to the group and marked processes, polls every 20 ms, escalates to SIGKILL
 * after the grace period and stops waiting after the kill bound.
 */
#include "driver/session_processes.h"

#include <glib.h>
#include <signal.h>
#include <unistd.h>

#include "driver/main_loop.h"
#include "driver/process_supervision.h"

namespace driver {
namespace {

// How long the processes have to end on SIGTERM before they are killed.
constexpr auto terminationGrace = std::chrono::milliseconds(1500);
constexpr auto killBound = std::chrono::seconds(3);
constexpr auto endPoll = std::chrono::milliseconds(20);

}  // namespace

std::shared_ptr<SessionProcesses> SessionProcesses::start(const std::string& webKitDriver, int port,
                                                          const std::string& folder) {
    const std::string mark = std::string(sessionMarkVariable) + "=" + folder;
    const pid_t pid = spawnInOwnGroup({webKitDriver, "--host=127.0.0.1", "--port=" + std::to_string(port)},
                                      {mark, "XDG_CACHE_HOME=" + folder + "/cache"}, STDERR_FILENO);
    std::shared_ptr<SessionProcesses> processes(new SessionProcesses(pid, mark));
    if (pid <= 0) {
        // A failed spawn counts as already exited, so running() is false and end only waits on
        // marked processes.
        processes->exited_ = true;
        return processes;
    }
    // The watch holds a weak pointer, so it never keeps this object alive; GLib frees that pointer
    // through the destroy callback.
    std::weak_ptr<SessionProcesses> watched = processes;
    g_child_watch_add_full(
        G_PRIORITY_DEFAULT, pid,
        [](GPid, gint, gpointer data) {
            auto* weak = static_cast<std::weak_ptr<SessionProcesses>*>(data);
            if (auto alive = weak->lock()) alive->exited_ = true;
        },
        new std::weak_ptr<SessionProcesses>(watched),
        [](gpointer data) { delete static_cast<std::weak_ptr<SessionProcesses>*>(data); });
    return processes;
}

void SessionProcesses::signalAll(int signal) {
    // A negative pid signals the whole process group; marked processes that left the group are
    // reached through their environment below.
    if (pid_ > 0 && !exited_) kill(-pid_, signal);
    // This process is never signalled, even if it carries the mark.
    for (const pid_t marked : processesWithEnvironmentEntry(mark_))
        if (marked != getpid()) kill(marked, signal);
}

void SessionProcesses::end(std::function<void()> done) {
    signalAll(SIGTERM);
    waitForEnd(std::chrono::steady_clock::now() + terminationGrace, false, std::move(done));
}

void SessionProcesses::waitForEnd(std::chrono::steady_clock::time_point termDeadline, bool killed,
                                  std::function<void()> done) {
    const bool left = (pid_ > 0 && !exited_) || !processesWithEnvironmentEntry(mark_).empty();
    // Past the kill's bound, whatever is left (a process stuck in the kernel)
    // no longer holds up the session's end.
    const bool givenUp = killed && std::chrono::steady_clock::now() > termDeadline + killBound;
    // Example: end at time t sends SIGTERM, polls until t+1.5 s, sends SIGKILL, and stops waiting
    // after t+4.5 s.
    if (!left || givenUp) {
        done();
        return;
    }
    if (!killed && std::chrono::steady_clock::now() > termDeadline) {
        signalAll(SIGKILL);
        killed = true;
    }
    auto self = shared_from_this();
    runAfter(endPoll, [self, termDeadline, killed, done = std::move(done)]() mutable {
        self->waitForEnd(termDeadline, killed, std::move(done));
    });
}

}  // namespace driver

#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace linux_host {

// The user a process gives up root's power for.
struct UnprivilegedUser {
    uid_t uid = 0;
    gid_t gid = 0;
};

// Makes the calling process `user` for good: no supplementary groups, real,
// effective and saved ids all `user`'s, no capability left (bounding set
// included), and no way back through set-user-ID programs. glibc changes the
// ids of every thread; the capability sets and flags are the calling
// thread's, but the kernel empties every thread's permitted and effective
// sets as its ids leave root. Empty when done and checked; else what failed,
// with the process left as it may be, for the caller to end.
std::optional<std::string> dropPrivileges(UnprivilegedUser user);

}  // namespace linux_host

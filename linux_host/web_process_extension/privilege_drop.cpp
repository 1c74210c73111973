#include "linux_host/web_process_extension/privilege_drop.h"

#include <grp.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace linux_host {
namespace {

std::string failed(const char* step) { return std::string(step) + ": " + std::strerror(errno); }

// capget and capset have no wrapper in glibc.
bool readCapabilities(__user_cap_data_struct (&data)[_LINUX_CAPABILITY_U32S_3]) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capget, &header, data) == 0;
}

bool clearCapabilities() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    return syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

std::optional<std::string> dropPrivileges(UnprivilegedUser user) {
    if (user.uid == 0 || user.gid == 0) return "the unprivileged user may not be root";
    // The bounding set first, while CAP_SETPCAP is still there: nothing
    // executed later can gain a capability back.
    for (int capability = 0; prctl(PR_CAPBSET_READ, capability, 0, 0, 0) >= 0; ++capability) {
        if (prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0) return failed("dropping the capability bounding set");
    }
    if (setgroups(0, nullptr) != 0) return failed("setgroups");
    if (setresgid(user.gid, user.gid, user.gid) != 0) return failed("setresgid");
    // Leaving uid 0 for good clears the permitted and effective sets.
    if (setresuid(user.uid, user.uid, user.uid) != 0) return failed("setresuid");
    if (!clearCapabilities()) return failed("capset");
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return failed("PR_SET_NO_NEW_PRIVS");

    // Checked as the kernel now sees the process, not as the calls said.
    uid_t realUid, effectiveUid, savedUid;
    gid_t realGid, effectiveGid, savedGid;
    if (getresuid(&realUid, &effectiveUid, &savedUid) != 0 || getresgid(&realGid, &effectiveGid, &savedGid) != 0)
        return failed("reading the ids back");
    if (realUid != user.uid || effectiveUid != user.uid || savedUid != user.uid || realGid != user.gid ||
        effectiveGid != user.gid || savedGid != user.gid)
        return "the ids did not change";
    if (getgroups(0, nullptr) != 0) return "supplementary groups are left";
    __user_cap_data_struct capabilities[_LINUX_CAPABILITY_U32S_3] = {};
    if (!readCapabilities(capabilities)) return failed("capget");
    for (const auto& part : capabilities) {
        if (part.effective || part.permitted || part.inheritable) return "capabilities are left";
    }
    // Back to root would now need a capability the process no longer has.
    if (setuid(0) == 0) return "the process could become root again";
    return std::nullopt;
}

}  // namespace linux_host

/*
 * Starts and finds local processes with POSIX calls and Linux /proc files. spawnInOwnGroup forks a
 * child into a new process group with a merged environment; processesWithEnvironmentEntry scans
 * each /proc/<pid>/environ for one exact entry; listensOn matches a LISTEN row of /proc/net/tcp to
 * one process's socket descriptors; freeLoopbackPort lets the kernel pick an unused loopback port.
 * The functions share no state.
 */
#include "driver/process_supervision.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

extern char** environ;

namespace driver {

pid_t spawnInOwnGroup(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                      int outputFd) {
    if (argv.empty()) {
        errno = EINVAL;
        return -1;
    }
    // Everything the child needs is made before the fork: after it, only
    // async-signal-safe calls.
    std::set<std::string> replaced;
    // Names given in `environment` replace inherited ones; an entry without '=' counts whole as a
    // name, since find gives npos.
    for (const auto& entry : environment) replaced.insert(entry.substr(0, entry.find('=')));
    std::vector<std::string> variables = environment;
    // Inherited entries follow the given ones, except those whose name was given, so a given PATH
    // hides the inherited PATH.
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string entry = *variable;
        if (replaced.count(entry.substr(0, entry.find('='))) == 0) variables.push_back(entry);
    }
    std::vector<char*> childArgv;
    for (const auto& argument : argv) childArgv.push_back(const_cast<char*>(argument.c_str()));
    childArgv.push_back(nullptr);
    std::vector<char*> childEnvironment;
    for (const auto& variable : variables) childEnvironment.push_back(const_cast<char*>(variable.c_str()));
    childEnvironment.push_back(nullptr);

    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child != 0) {
        // Also here, so that the group exists before the parent signals it.
        if (child > 0) setpgid(child, child);
        return child;
    }
    // The child leads a new group whose id is its pid, so kill(-pid) reaches it and descendants
    // that stay in the group without touching the parent's group.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died before the death signal was armed; a different parent pid then
    // makes the child exit at once with 127.
    if (getppid() != parent) _exit(127);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Ignored signals stay ignored across execve, so these go back to their defaults.
    for (const int reset : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) signal(reset, SIG_DFL);
    // O_CLOEXEC closes this extra descriptor at exec, while its dup2 copy on stdin stays open.
    const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (input >= 0) dup2(input, STDIN_FILENO);
    if (outputFd >= 0) {
        dup2(outputFd, STDOUT_FILENO);
        dup2(outputFd, STDERR_FILENO);
    }
    execve(childArgv[0], childArgv.data(), childEnvironment.data());
    _exit(127);
}

std::vector<pid_t> processesWithEnvironmentEntry(const std::string& entry) {
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return found;
    while (const dirent* process = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(process->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        std::ifstream file(std::string("/proc/") + process->d_name + "/environ", std::ios::binary);
        const std::string environment{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        std::size_t start = 0;
        while (start < environment.size()) {
            // Entries are NUL-separated and the last may lack a NUL, so npos is clamped; for
            // "A=1", NUL, "B=2" and entry "B=2": stop 3 fails, then start 4, stop 7 matches.
            const std::size_t stop = std::min(environment.find('\0', start), environment.size());
            // The whole entry is compared, not a prefix: "B=22" does not match "B=2".
            if (environment.compare(start, stop - start, entry) == 0) {
                found.push_back(static_cast<pid_t>(pid));
                break;
            }
            start = stop + 1;
        }
    }
    closedir(proc);
    return found;
}

bool listensOn(pid_t pid, int port) {
    // /proc/net/tcp: "sl local_address rem_address st ... inode", addresses in hex,
    // 127.0.0.1 as 0100007F; st 0A is LISTEN.
    char local[32];
    // The port is four uppercase hex digits: port 8080 gives "0100007F:1F90".
    std::snprintf(local, sizeof local, "0100007F:%04X", static_cast<unsigned>(port));
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::string inode;
    std::getline(table, line);
    // The first LISTEN row on that address gives the socket inode; only the IPv4 table is read.
    while (inode.empty() && std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, address, remote, state, queues, timer, retransmits, uid, timeout, node;
        fields >> slot >> address >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> node;
        if (address == local && state == "0A") inode = node;
    }
    if (inode.empty()) return false;
    const std::string wanted = "socket:[" + inode + "]";
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* descriptors = opendir(folder.c_str());
    if (descriptors == nullptr) return false;
    bool found = false;
    while (const dirent* descriptor = readdir(descriptors)) {
        char target[64];
        const std::string link = folder + "/" + descriptor->d_name;
        // readlink adds no NUL, so only `length` bytes are compared with "socket:[inode]".
        const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
        if (length > 0 && std::string(target, static_cast<std::size_t>(length)) == wanted) {
            found = true;
            break;
        }
    }
    closedir(descriptors);
    return found;
}

int freeLoopbackPort() {
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    // Binding port 0 lets the kernel choose a free port; getsockname reads back which one, in
    // network byte order.
    if (bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    // Closing frees the port again, so another process can take it before the caller binds it.
    close(probe);
    return port;
}

}  // namespace driver

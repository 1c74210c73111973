#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace linux_host {

// A private X server (Xvfb) for running without a display. It dies with the
// thread that started it (the program's main thread), also when the program
// dies abruptly. The server picks a free display number itself, so that
// programs starting one in the same instant never take the same. Only clients
// that hold its cookie may connect: a random one, in a file (the
// XAUTHORITY of its clients) in a folder of its own that only the user may
// enter ($TMPDIR/softphone-display-<process>-XXXXXX), removed when the server
// stops; those that killed runs left are removed when the next one starts.
class VirtualDisplay {
public:
    // Starts the server and waits until it accepts clients; the reason on
    // failure. What the server writes goes to `log` when given (appended),
    // else to the program's own standard output and error.
    static std::optional<std::string> start(VirtualDisplay& display,
                                            const std::optional<std::filesystem::path>& log = std::nullopt);

    VirtualDisplay() = default;
    ~VirtualDisplay() { stop(); }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // ":N", once started.
    const std::string& name() const { return displayName; }
    // The file with the server's cookie, once started.
    const std::string& authority() const { return authorityFile; }
    // DISPLAY and XAUTHORITY of this process, and so of the children it starts.
    void useInThisProcess() const;
    void stop();

private:
    pid_t pid = -1;
    std::string displayName;
    std::string cookieFolder;
    std::string authorityFile;
};

}  // namespace linux_host

// softphone-driver: a WebDriver endpoint that gives each session a
// WebKitWebDriver and a softphone of its own.
#include <glib-unix.h>
#include <glib.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <thread>

#include "driver/driver_options.h"
#include "driver/driver_server.h"
#include "driver/program_lookup.h"

namespace {

using namespace driver;

// How often the driver looks for idle sessions and for its parent's end.
constexpr guint watchInterval = 250;

// State shared by the signal handlers and the watch timer through a pointer to main's local; it
// outlives them because main runs the loop until the end.
struct Run {
    GMainLoop* loop = nullptr;
    DriverServer* server = nullptr;
    pid_t parent = 0;
    bool ending = false;
};

// The flag makes shutdown start once, however many signals or parent checks come; the loop quits
// only after every session has ended.
void endRun(Run& run, const std::string& why) {
    if (run.ending) return;
    run.ending = true;
    std::cout << "softphone-driver: " << why << ", ending every session" << std::endl;
    run.server->shutDown([&run]() { g_main_loop_quit(run.loop); });
}

std::string optionalEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

}  // namespace

int main(int argc, char** argv) {
    // hardware_concurrency may return 0 when the count is not known.
    const auto parsed = parseDriverOptions(std::vector<std::string>(argv + 1, argv + argc),
                                           std::thread::hardware_concurrency(), SOFTPHONE_VERSION);
    if (const auto* exit = std::get_if<ImmediateExit>(&parsed)) {
        (exit->status == 0 ? std::cout : std::cerr) << exit->output << std::flush;
        return exit->status;
    }
    const auto& options = std::get<DriverOptions>(parsed);

    // The test runner that started this driver ending ends it too.
    Run run;
    run.parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The parent is read before prctl: if it had already died, the death signal would never come,
    // so a changed parent ends the run at once.
    if (getppid() != run.parent) return 1;
    // Writes to closed connections then fail with an error instead of killing the driver.
    signal(SIGPIPE, SIG_IGN);

    std::error_code error;
    // The driver's own path, for finding softphone beside it; when it cannot be read, an empty
    // path is passed.
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    const auto program = options.program ? options.program
                                         : findProgram("softphone", error ? "" : self.string(),
                                                       optionalEnvironment("PATH"));
    if (!program) {
        std::cerr << "softphone-driver: no softphone program beside this one or on PATH; give --program\n";
        return 2;
    }
    // /usr/bin is searched after PATH.
    const auto webKitDriver = findProgram("WebKitWebDriver", "", optionalEnvironment("PATH") + ":/usr/bin");
    if (!webKitDriver) {
        std::cerr << "softphone-driver: no WebKitWebDriver on PATH (Debian package webkit2gtk-driver)\n";
        return 2;
    }
    if (options.keepData) {
        std::filesystem::create_directories(*options.keepData, error);
        if (error) {
            std::cerr << "softphone-driver: cannot make " << *options.keepData << ": " << error.message() << "\n";
            return 2;
        }
    }
    // The sessions' folders, in one of this run's own (mode 0700).
    std::string runFolder = (std::filesystem::temp_directory_path(error) / "softphone-driver-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place; the folder is made only when no --keep-data folder was
    // given.
    if (!options.keepData && mkdtemp(runFolder.data()) == nullptr) {
        std::cerr << "softphone-driver: cannot make a folder for the sessions' data in " << runFolder << "\n";
        return 2;
    }

    SessionSetting setting;
    setting.webKitDriver = *webKitDriver;
    setting.folderBase = options.keepData ? std::filesystem::absolute(*options.keepData).string() : runFolder;
    setting.keepData = options.keepData ? std::optional(setting.folderBase) : std::nullopt;
    setting.context.program = std::filesystem::absolute(*program).string();
    if (options.webDir) setting.context.webDir = std::filesystem::absolute(*options.webDir).string();
    // Headless when neither an X11 nor a Wayland display is named.
    setting.context.headless = optionalEnvironment("DISPLAY").empty() && optionalEnvironment("WAYLAND_DISPLAY").empty();

    run.loop = g_main_loop_new(nullptr, FALSE);
    DriverServer server(setting, options.maxSessions, options.warm, std::chrono::seconds(options.sessionTimeoutSeconds));
    run.server = &server;
    std::string problem;
    const int port = server.listen(options.port, problem);
    if (port == 0) {
        std::cerr << "softphone-driver: cannot listen on 127.0.0.1:" << options.port << ": " << problem << "\n";
        // The run folder is still empty here, so removing it leaves nothing behind.
        std::filesystem::remove(runFolder, error);
        return 1;
    }

    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        g_unix_signal_add(
            signal,
            [](gpointer data) -> gboolean {
                endRun(*static_cast<Run*>(data), "stopped by a signal");
                // The source is kept, so later signals reach endRun too, which ignores them.
                return G_SOURCE_CONTINUE;
            },
            &run);
    }
    g_timeout_add(
        watchInterval,
        [](gpointer data) -> gboolean {
            auto& watched = *static_cast<Run*>(data);
            // Checked every watchInterval milliseconds as well as through the death signal; idle
            // sessions are looked for only until shutdown begins.
            if (getppid() != watched.parent) endRun(watched, "the process that started it has ended");
            if (!watched.ending) watched.server->endIdleSessions();
            return G_SOURCE_CONTINUE;
        },
        &run);

    std::cout << "softphone-driver: listening on http://127.0.0.1:" << port << " (max " << options.maxSessions
              << " sessions)" << std::endl;
    // Warm sessions start once the server listens and its listener check is done.
    server.fillWarm();
    g_main_loop_run(run.loop);
    g_main_loop_unref(run.loop);
    return 0;
}

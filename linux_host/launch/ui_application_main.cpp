// The launch stand-in: program options, the display, the phone's simulated
// services, the application and its delegate, the main scene, and the run loop.
#include <glib-unix.h>
#include "linux_host/toolkit/toolkit.h"
#include <pthread.h>
#include <sys/prctl.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>

#include "automation/system_call_screen_service.h"
#include "linux_host/bundle/main_bundle.h"
#include "linux_host/bundle/scene_launch.h"
#include "linux_host/descriptor/file_descriptor.h"
#include "linux_host/launch/host_services.h"
#include "linux_host/launch/launch_options.h"
#include "linux_host/launch/run_application.h"
#include "linux_host/launch/run_environment.h"
#include "linux_host/launch/run_logs.h"
#include "linux_host/launch/virtual_display.h"
#include "linux_host/launch/web_process_privileges.h"
#include "linux_host/launch/webdriver_launch.h"
#include "linux_host/queues/glib_main_queue.h"
#include "linux_host/toolkit/media_page_scripts.h"
#include "linux_host/toolkit/webkit_sandbox_files.h"
#include "linux_host/queues/thread_queue.h"
#include "linux_host/system/page_console.h"
#include "linux_host/system/private_folders.h"
#include "linux_host/system/process_output.h"
#include "linux_host/ui/call_screen_window.h"
#include "linux_host/ui/gtk_ui_kit_host.h"
#include "linux_host/ui/gtk_window.h"
#include "linux_host/ui/screen_capture.h"
#include "linux_host/webkit/script_dialog_policy.h"
#include "linux_host/webkit/webkit_bridged_web_view.h"
#include "platform/mutex.h"
#include "platform/platform.h"
#include "platform/ui_kit.h"
#include "recordings/recording_names.h"
#include "shell/web_bridge_impl.h"
#include "timeline/timeline_recorder.h"

#ifndef SOFTPHONE_DEFAULT_WEB_DIR
#define SOFTPHONE_DEFAULT_WEB_DIR "web"
#endif

namespace linux_host {
namespace {

// How the run loop ends: the first requested status wins.
struct Termination {
    GMainLoop* loop = nullptr;
    platform::Mutex mutex;
    std::optional<int> status GUARDED_BY(mutex);

    void request(int exitStatus) {
        {
            platform::MutexLock lock(mutex);
            if (status) return;
            status = exitStatus;
        }
        g_main_loop_quit(loop);
    }

    // 0 when no status was requested.
    int exitStatus() {
        platform::MutexLock lock(mutex);
        return status.value_or(0);
    }
};

// What the run's callbacks share: one for the program, owned by
// runApplication (which ends in _Exit, so it outlives every callback) and
// handed to GLib's and GTK's callbacks as their data.
struct LaunchRun {
    // Any thread.
    Termination termination;
    // Main thread: whether a WebDriver driver's session has begun.
    bool sessionStarted = false;
    // With --webdriver: where its driver waits.
    std::string driverAddress;
    // Our own X server, when asked to run without a display.
    VirtualDisplay display;
};

LaunchRun& runOf(gpointer data) { return *static_cast<LaunchRun*>(data); }

// The web application installed beside the program (<prefix>/share/softphone/web
// for <prefix>/bin/softphone), else the one in the source tree it was built from.
std::filesystem::path defaultWebDirectory() {
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        const auto installed = program.parent_path().parent_path() / "share" / "softphone" / "web";
        if (std::filesystem::is_regular_file(installed / "index.html", error)) return installed;
    }
    return SOFTPHONE_DEFAULT_WEB_DIR;
}

// The queue the calling thread runs: the main thread's, or the one a serial
// queue's thread is named after.
std::string currentQueueName() {
    // Each thread's name is read once: the timeline asks for it on every event.
    thread_local const std::string name = [] {
        if (gettid() == getpid()) return std::string("main");
        char threadName[16] = {};
        pthread_getname_np(pthread_self(), threadName, sizeof threadName);
        return std::string(threadName);
    }();
    return name;
}

[[noreturn]] void fail(const std::string& message, int status = 2) {
    // One write: standard error is unbuffered, and other threads may be writing.
    std::cerr << ("softphone: " + message + "\n") << std::flush;
    std::_Exit(status);
}

std::string readScript(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) fail("cannot read the automation script " + path.string());
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Where a screenshot taken now goes: <data dir>/screenshots/softphone-<time>.png.
std::optional<std::filesystem::path> screenshotPath(const std::filesystem::path& dataDirectory) {
    const auto folder = dataDirectory / "screenshots";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return std::nullopt;
    GDateTime* now = g_date_time_new_now_local();
    g_autofree gchar* stamp = g_date_time_format(now, "%Y%m%d-%H%M%S-%f");
    g_date_time_unref(now);
    return folder / ("softphone-" + std::string(stamp) + ".png");
}

}  // namespace

int runApplication(int argc, char** argv, const char* delegateClassName, const LaunchExtensions& extensions) {
    makeFilesPrivate();
    static LaunchRun run;
    LaunchDefaults defaults;
    defaults.webDirectory = defaultWebDirectory();
    if (const char* xdg = std::getenv("XDG_DATA_HOME")) defaults.xdgDataHome = xdg;
    if (const char* home = std::getenv("HOME")) defaults.home = home;
    const auto parsed = parseLaunchOptions(std::vector<std::string>(argv + 1, argv + argc), defaults);
    if (const auto* problem = std::get_if<std::string>(&parsed)) fail(*problem + "\n" + launchUsage(argv[0]));
    if (const auto* information = std::get_if<LaunchInformation>(&parsed)) {
        std::cout << information->text << std::flush;
        return 0;
    }
    const LaunchOptions options = std::get<LaunchOptions>(parsed);
    if (!std::filesystem::is_regular_file(options.webDirectory / "index.html"))
        fail("no index.html in the web application folder " + options.webDirectory.string());
    // Run as root, the web processes give up root before their first page.
    std::error_code programError;
    const auto webProcess = webProcessUser(
        geteuid(), webProcessExtensionFolders(std::filesystem::read_symlink("/proc/self/exe", programError)));
    if (const auto* problem = std::get_if<std::string>(&webProcess)) fail(*problem);

    if (auto problem = settleWebKitVariables(options, run.driverAddress)) fail(*problem);
    // The data folder, the run's own before WebKit makes anything in it, and
    // the cache of WebKit's processes inside it.
    FileDescriptor dataFolder;
    const std::array<std::string_view, 1> keptFolders = {recordings::recordingsDirectoryName};
    if (auto problem = openDataFolder(options.dataDirectory, keptFolders, dataFolder)) fail(*problem);
    if (auto problem = privateSubfolder(dataFolder.get(), cacheFolderName, {"", (options.dataDirectory / cacheFolderName).string()}))
        fail(*problem);
    useCacheFolder(options.dataDirectory / cacheFolderName);

    // The run's call timeline: to the file asked for, and kept for the page
    // with --automation. Open before anything runs, so that it misses nothing.
    std::unique_ptr<timeline::TimelineRecorder> callTimeline;
    if (options.timelineFile || options.automation) {
        std::string problem;
        callTimeline = timeline::TimelineRecorder::open({options.timelineFile, options.automation, currentQueueName},
                                                        problem);
        if (!callTimeline) fail(problem);
    }

    LaunchConfiguration configuration;
    if (auto problem = readLaunchConfiguration(mainBundleResources(), configuration)) fail(*problem);
    std::vector<std::string> automationScripts;
    for (const auto& path : options.automationScripts) automationScripts.push_back(readScript(path));

    // A display of our own, when asked to run without one.
    // Where the diagnostics of the X server and of WebKit's processes go,
    // unless they are wanted on standard error; without a folder for them
    // they stay there, as with --verbose.
    RunLogs logs;
    bool diagnosticsShown = options.verbose;
    if (!diagnosticsShown) {
        GDateTime* now = g_date_time_new_now_local();
        g_autofree gchar* stamp = g_date_time_format(now, "%Y%m%d-%H%M%S-%f");
        g_date_time_unref(now);
        if (auto problem = RunLogs::make(options.dataDirectory, std::string(stamp) + "-" + std::to_string(getpid()), logs)) {
            std::cerr << ("softphone: warning: " + *problem + "; the diagnostics stay on standard error\n") << std::flush;
            diagnosticsShown = true;
        }
    }
    VirtualDisplay& display = run.display;
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const bool givenDisplay = (x11 && *x11) || (wayland && *wayland);
    const bool ownDisplay = options.headless && !givenDisplay;
    if (ownDisplay) {
        const auto displayLog = diagnosticsShown ? std::nullopt : std::optional<std::filesystem::path>(logs.display());
        if (auto problem = VirtualDisplay::start(display, displayLog)) fail(*problem);
        display.useInThisProcess();
        setenv("GDK_BACKEND", "x11", 1);
    }
    // From here on, a failure takes the display's cookie folder away too.
    const auto failWithDisplay = [&display](const std::string& message) {
        display.stop();
        fail(message);
    };
    toolkit::setRenderingDefaults();
    if (!toolkit::initialise()) failWithDisplay("cannot open a display (use --headless to run without one)");

    // The phone's services, installed before any other thread starts.
    auto mainQueue = std::make_shared<GLibMainQueue>();
    ThreadQueueFactory queues;
    HostServices host = makeHostServices(options, mainQueue, queues, std::move(dataFolder));
    platform::PlatformServices services = host.platformServices();
    services.timeline = callTimeline.get();
    platform::ScopedPlatformServices installed(services);

    auto quit = [mainQueue](int status) { mainQueue->async([status] { run.termination.request(status); }); };

    // The system call screen, beside the app's window as on the phone.
    const auto callScreen = CallScreenWindow::make(host.callSystem, mainQueue);
    callScreen->followCallSystem();
    GtkWindow* mainWindow = nullptr;
    // Screenshots are encoded on a queue of their own, off the main loop.
    ScreenshotWriter screenshots(queues.makeSerialQueue("screenshots"));
    auto screenshot = [&, mainQueue](std::function<void(std::optional<std::string>, std::string)> done) {
        mainQueue->async([&, done] {
            const std::vector<GtkWindow*> windows = {mainWindow, callScreen->gtkWindow()};
            // Our own display has no window manager to keep the windows apart.
            auto arrange = ownDisplay ? std::function<void()>([windows] { arrangeSideBySide(windows); }) : nullptr;
            // Captured once each window has drawn what it shows now.
            whenWindowsHaveDrawn(windows, arrange, std::chrono::seconds(3), [&, windows, done, dataDirectory = options.dataDirectory] {
                const auto path = screenshotPath(dataDirectory);
                if (!path) return done(std::nullopt, "cannot create the screenshots folder");
                screenshots.capture(windows, path->string(), [done, path = path->string()](std::optional<std::string> problem) {
                    if (problem) return done(std::nullopt, *problem);
                    done(path, {});
                });
            });
        });
    };
    auto console = shell::standardOutputConsole();
    auto pageConsole = std::make_shared<PageConsole>(console);
    // Standard error of this process and of WebKit's, read before WebKit
    // starts any: the page's console messages from there, the rest routed.
    std::string outputProblem;
    const auto processOutput = ProcessOutput::start(
        {[pageConsole](const std::string& level, const std::string& text) { pageConsole->add(level, text); },
         diagnosticsShown ? std::filesystem::path() : logs.output(), diagnosticsShown,
         [console, allowed = options.allowedOrigins](const std::string& text) {
             if (const auto line = networkRefusalLine(text, allowed)) console(*line);
         }},
        outputProblem);
    if (!processOutput) {
        std::cerr << ("softphone: warning: " + outputProblem + "; only the top document's console lines are shown\n")
                  << std::flush;
    }
    if (!diagnosticsShown) std::cerr << (runLogsLine(logs) + "\n") << std::flush;
    GtkUIKitHost uiHost(configuration.storyboards, [&] {
        BridgedWebViewConfiguration webViewConfiguration;
        webViewConfiguration.webDirectory = options.webDirectory;
        webViewConfiguration.websiteDataDirectory = options.dataDirectory / "WebKit";
        webViewConfiguration.mainQueue = mainQueue;
        webViewConfiguration.workQueue = queues.makeSerialQueue("bridge.work");
        webViewConfiguration.bodyQueue = queues.makeSerialQueue("bridge.bodies");
        webViewConfiguration.console = console;
        webViewConfiguration.pageConsole = [pageConsole](const std::string& level, const std::string& line) {
            pageConsole->add(level, line);
        };
        webViewConfiguration.consoleMessagesToStandardError = processOutput != nullptr;
        if (extensions.addMessageHandlers) {
            webViewConfiguration.addMessageHandlers = [add = extensions.addMessageHandlers,
                                                     dataDirectory = options.dataDirectory](
                                                        WebKitUserContentManager* manager, WebKitWebView* view) {
                add(manager, view, dataDirectory);
            };
        }
        webViewConfiguration.fixedMessageKey = extensions.fixedMessageKey;
        webViewConfiguration.allowedOrigins = options.allowedOrigins;
        if (const auto* user = std::get_if<WebProcessUser>(&webProcess)) webViewConfiguration.webProcessUser = *user;
        webViewConfiguration.oneRequestCalls = extensions.oneRequestCalls;
        webViewConfiguration.afterWebProcessEnd = afterWebProcessEnd(options);
        webViewConfiguration.endProgram = [quit] { quit(webProcessEndedStatus); };
        webViewConfiguration.microphone = options.microphone;
        webViewConfiguration.mockCaptureDevices = useMockCaptureDevices(options);
        webViewConfiguration.documentScripts.push_back(toolkit::mediaRecorderRepairScript());
        webViewConfiguration.documentScripts.push_back(toolkit::missingMicrophoneNoticeScript());
        webViewConfiguration.someoneAtScreen = someoneAtScreen(options.headless, options.automation, givenDisplay);
        if (options.webDriver) {
            webViewConfiguration.webDriver = WebDriverHooks{
                {"softphone", SOFTPHONE_VERSION_MAJOR, SOFTPHONE_VERSION_MINOR, SOFTPHONE_VERSION_PATCH},
                [] { run.sessionStarted = true; },
                // Deleting the session closes the view: the driver is done with the program.
                [quit] { quit(0); }};
        }
        if (options.automation) {
            auto timelineEvents = [recorder = callTimeline.get()] { return recorder->events(); };
            auto consoleLines = [pageConsole] { return pageConsole->lines(); };
            webViewConfiguration.registerHostServices = [&host, quit, screenshot, timelineEvents, consoleLines](
                                                          platform::WebBridge& bridge, BridgeActivityReader readActivity) {
                auto nativeBridge = [readActivity](std::function<void(platform::ResultObject)> done) {
                    readActivity([done](BridgeActivity activity) {
                        done({{"unansweredCalls", activity.unansweredCalls},
                              {"heldReplies", activity.heldReplies},
                              {"waitingUploads", activity.waitingUploads}});
                    });
                };
                bridge.registerPluginInstance(std::make_shared<automation::SystemCallScreenService>(automation::SystemCallScreenService::Parts{
                    host.callSystem, host.audioSession, host.notificationCenter, quit, screenshot, nativeBridge,
                    timelineEvents, consoleLines}));
            };
            webViewConfiguration.servicePageScripts["systemCallScreen"] = automation::SystemCallScreenService::pageScript();
            for (const auto& script : automationScripts) webViewConfiguration.documentScripts.push_back(script);
        }
        return std::make_unique<WebKitBridgedWebView>(std::move(webViewConfiguration));
    });
    platform::UIKitHost::install(&uiHost);

    auto delegate = platform::NSClassRegistry::makeApplicationDelegate(delegateClassName ? delegateClassName : "");
    if (!delegate)
        failWithDisplay(std::string("no application delegate class named ") + (delegateClassName ? delegateClassName : ""));
    HostApplication application(delegate);

    run.termination.loop = g_main_loop_new(nullptr, FALSE);
    g_unix_signal_add(SIGINT, [](gpointer data) -> gboolean { runOf(data).termination.request(128 + SIGINT); return G_SOURCE_REMOVE; }, &run);
    g_unix_signal_add(SIGTERM, [](gpointer data) -> gboolean { runOf(data).termination.request(128 + SIGTERM); return G_SOURCE_REMOVE; }, &run);
    if (options.webDriver) {
        // The driver that started the program owns it: should the driver end
        // without deleting its session, the program ends too, and with it
        // its display and WebKit's processes, rather than running on unwatched.
        const pid_t driver = getppid();
        g_unix_signal_add(SIGHUP, [](gpointer data) -> gboolean {
            std::cerr << "softphone: the WebDriver driver that started this program has ended\n" << std::flush;
            runOf(data).termination.request(128 + SIGHUP);
            return G_SOURCE_REMOVE;
        }, &run);
        prctl(PR_SET_PDEATHSIG, SIGHUP);
        if (getppid() != driver) raise(SIGHUP);
    }

    delegate->applicationDidFinishLaunching(application, {});

    // The main scene; closing its window ends the program.
    const auto assignWindow = applicationWindowAssignment(configuration, delegate);
    auto scene = std::make_shared<GtkWindowScene>([assignWindow, &mainWindow](const std::shared_ptr<platform::UIWindow>& window) {
        if (assignWindow) assignWindow(window);
        auto* gtkWindow = std::dynamic_pointer_cast<GtkUIWindow>(window)->gtkWindow();
        mainWindow = gtkWindow;
        if (g_object_get_data(G_OBJECT(gtkWindow), "softphone-ends-program")) return;
        g_object_set_data(G_OBJECT(gtkWindow), "softphone-ends-program", &run);
        toolkit::onCloseRequest(gtkWindow, [](gpointer data) { runOf(data).termination.request(0); }, &run);
    });
    const auto sceneDelegate = connectMainScene(configuration, scene);
    if (!sceneDelegate) failWithDisplay("no scene delegate class named " + configuration.sceneDelegateClassName);

    // A driver that started the program begins its session at once; one
    // that is not there would leave the program waiting for ever.
    if (options.webDriver) {
        g_timeout_add_seconds(static_cast<guint>(sessionWait.count()), [](gpointer data) -> gboolean {
            auto& waiting = runOf(data);
            if (!waiting.sessionStarted) {
                std::cerr << ("softphone: " + noSessionLine(waiting.driverAddress) + "\n") << std::flush;
                waiting.termination.request(2);
            }
            return G_SOURCE_REMOVE;
        }, &run);
    }

    g_main_loop_run(run.termination.loop);
    // The page's last console messages, and the rest, before anything ends.
    if (processOutput) processOutput->finish();
    // A save still running on the work queue would leave its scratch file
    // behind: remove it, and let no other start.
    host.fileManager->abandonUnfinishedWrites();
    if (callTimeline) std::cerr << timeline::warningsReport(callTimeline->finish()) << std::flush;

    delegate->applicationWillTerminate(application);
    std::cout << std::flush;
    std::fflush(stdout);
    display.stop();
    toolkit::removeSandboxFilesOfEndedRuns(options.dataDirectory / cacheFolderName, getpid());
    // WebKit's and the queues' threads are still running: leave without
    // running static destructors under them.
    std::_Exit(run.termination.exitStatus());
}

}  // namespace linux_host

// The default application class is the only one this host has, so the
// principal class name is not read.
int platform::UIApplicationMain(int argc, char** argv, const char* /*principalClassName*/,
                                const char* delegateClassName) {
    return linux_host::runApplication(argc, argv, delegateClassName);
}

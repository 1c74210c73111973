#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "linux_host/webkit/network_allow_list.h"
#include "linux_host/webkit/permission_policy.h"
#include "linux_host/webkit/web_process_end.h"

namespace linux_host {

// How the simulated notification center answers the authorization request.
struct NotificationAuthorization {
    bool granted = true;
    std::optional<std::string> errorText;  // set: the request fails with this text
    friend bool operator==(const NotificationAuthorization&, const NotificationAuthorization&) = default;
};

struct LaunchOptions {
    std::filesystem::path webDirectory;
    std::filesystem::path dataDirectory;
    NotificationAuthorization notifications;
    bool headless = false;
    bool automation = false;
    // Scripts run in every document of the bundle beside the automation
    // interface, e.g. to drive a web app through a call; needs --automation.
    std::vector<std::filesystem::path> automationScripts;
    // Where the run's call timeline goes, one JSON object per line.
    std::optional<std::filesystem::path> timelineFile;
    // A WebDriver driver that started the program may take its web view;
    // never on by default.
    bool webDriver = false;
    // Without --microphone: granted when no one may be watching (--headless,
    // --webdriver), else asked.
    MicrophoneSetting microphone = MicrophoneSetting::ask;
    // The X server's, WebKit's and GStreamer's diagnostics on standard error
    // too, rather than only in the run's logs.
    bool verbose = false;
    // Origins beyond the bundle a page may load from, each --allow-origin.
    std::vector<AllowedOrigin> allowedOrigins;
};

struct LaunchDefaults {
    std::filesystem::path webDirectory;
    // From the environment: XDG_DATA_HOME and HOME, empty when unset.
    std::string xdgDataHome;
    std::string home;
};

// What --help and --version ask to be shown on standard output, the whole run.
struct LaunchInformation {
    std::string text;
};

// The program's options, what to show instead of running, or the reason the
// options cannot be used. `arguments` leaves out the program's own name.
std::variant<LaunchOptions, LaunchInformation, std::string> parseLaunchOptions(
    const std::vector<std::string>& arguments, const LaunchDefaults& defaults);

// The line after a problem with the options, pointing to --help.
std::string launchUsage(const std::string& program);

// A run with --headless or --automation has no one to watch it: it ends when
// its web process is lost.
AfterWebProcessEnd afterWebProcessEnd(const LaunchOptions& options);

// Runs without a person at the machine hear WebKit's mock microphone, so that
// they need no sound card.
bool useMockCaptureDevices(const LaunchOptions& options);

}  // namespace linux_host

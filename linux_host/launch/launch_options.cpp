#include "linux_host/launch/launch_options.h"

namespace linuxhost {
namespace {

constexpr const char* bundleIdentifier = "com.dornavix.phone";

std::variant<NotificationAuthorization, std::string> parseAuthorization(const std::string& text) {
    if (text == "granted") return NotificationAuthorization{true, std::nullopt};
    if (text == "denied") return NotificationAuthorization{false, std::nullopt};
    const std::string errorPrefix = "error:";
    if (text.rfind(errorPrefix, 0) == 0 && text.size() > errorPrefix.size())
        return NotificationAuthorization{false, text.substr(errorPrefix.size())};
    return "--notifications takes granted, denied or error:TEXT, not '" + text + "'";
}

std::variant<MicrophoneSetting, std::string> parseMicrophone(const std::string& text) {
    if (text == "granted") return MicrophoneSetting::granted;
    if (text == "denied") return MicrophoneSetting::denied;
    if (text == "ask") return MicrophoneSetting::ask;
    return "--microphone takes granted, denied or ask, not '" + text + "'";
}

}  // namespace

std::variant<LaunchOptions, std::string> parseLaunchOptions(const std::vector<std::string>& arguments,
                                                            const LaunchDefaults& defaults) {
    LaunchOptions options;
    options.webDirectory = defaults.webDirectory;
    std::optional<std::filesystem::path> dataDirectory;
    std::optional<MicrophoneSetting> microphone;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        std::string name = argument;
        std::optional<std::string> value;
        if (const auto equals = argument.find('='); argument.rfind("--", 0) == 0 && equals != std::string::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
        }
        auto takeValue = [&]() -> std::optional<std::string> {
            if (value) return value;
            if (i + 1 < arguments.size()) return arguments[++i];
            return std::nullopt;
        };
        if (name == "--headless" && !value) {
            options.headless = true;
        } else if (name == "--automation" && !value) {
            options.automation = true;
        } else if (name == "--automation-script") {
            const auto given = takeValue();
            if (!given || given->empty()) return name + " needs a value";
            options.automationScripts.emplace_back(*given);
        } else if (name == "--webdriver" && !value) {
            options.webDriver = true;
        } else if (name == "--microphone") {
            const auto given = takeValue();
            if (!given || given->empty()) return name + " needs a value";
            auto setting = parseMicrophone(*given);
            if (auto* problem = std::get_if<std::string>(&setting)) return *problem;
            microphone = std::get<MicrophoneSetting>(setting);
        } else if (name == "--bench-floor" && !value) {
            options.benchFloor = true;
        } else if (name == "--web-dir" || name == "--data-dir" || name == "--notifications") {
            const auto given = takeValue();
            if (!given || given->empty()) return name + " needs a value";
            if (name == "--web-dir") {
                options.webDirectory = *given;
            } else if (name == "--data-dir") {
                dataDirectory = *given;
            } else {
                auto authorization = parseAuthorization(*given);
                if (auto* problem = std::get_if<std::string>(&authorization)) return *problem;
                options.notifications = std::get<NotificationAuthorization>(authorization);
            }
        } else {
            return "unknown option '" + argument + "'";
        }
    }
    if (dataDirectory) {
        options.dataDirectory = *dataDirectory;
    } else if (!defaults.xdgDataHome.empty()) {
        options.dataDirectory = std::filesystem::path(defaults.xdgDataHome) / bundleIdentifier;
    } else if (!defaults.home.empty()) {
        options.dataDirectory = std::filesystem::path(defaults.home) / ".local" / "share" / bundleIdentifier;
    } else {
        return "no data directory: give --data-dir, or set XDG_DATA_HOME or HOME";
    }
    // No one may be there to answer a question about the microphone.
    options.microphone = microphone.value_or(options.headless || options.webDriver ? MicrophoneSetting::granted
                                                                                     : MicrophoneSetting::ask);
    if (options.webDirectory.empty()) return "no web application: give --web-dir";
    if (!options.automationScripts.empty() && !options.automation) return "--automation-script needs --automation";
    return options;
}

std::string launchUsage(const std::string& program) {
    return "usage: " + program +
           " [--web-dir DIR] [--data-dir DIR] [--notifications granted|denied|error:TEXT] [--headless] "
           "[--automation [--automation-script FILE]...] [--webdriver] [--microphone granted|denied|ask] [--bench-floor]\n";
}

AfterWebProcessEnd afterWebProcessEnd(const LaunchOptions& options) {
    return options.headless || options.automation ? AfterWebProcessEnd::endProgram : AfterWebProcessEnd::reloadPage;
}

bool useMockCaptureDevices(const LaunchOptions& options) { return options.headless || options.webDriver; }

}  // namespace linuxhost

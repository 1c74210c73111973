/*
 * Turns command-line arguments into LaunchOptions, into help or version text, or into a refusal
 * message. Values given to flags are rejected first. Next, GLib's option parser fills
 * GivenOptions. Each text option is then checked and converted, defaults fill what was not given,
 * and rules between options are checked last. The first problem found ends parsing with its
 * message. Small helpers at the end derive behaviour from the finished options.
 */
#include "linux_host/launch/launch_options.h"

#include <glib.h>

#include <array>
#include <string_view>

namespace linux_host {
namespace {

// The last path component of the default data directory, placed under XDG_DATA_HOME or HOME.
constexpr const char* bundleIdentifier = "com.dornavix.phone";

// Matching is exact and case-sensitive. "error:busy" gives denied with error text "busy". A bare
// "error:", with nothing after the colon, is refused.
std::variant<NotificationAuthorization, std::string> parseAuthorization(const std::string& text) {
    if (text == "granted") return NotificationAuthorization{true, std::nullopt};
    if (text == "denied") return NotificationAuthorization{false, std::nullopt};
    const std::string errorPrefix = "error:";
    if (text.rfind(errorPrefix, 0) == 0 && text.size() > errorPrefix.size())
        return NotificationAuthorization{false, text.substr(errorPrefix.size())};
    return "--notifications takes granted, denied or error:TEXT, not '" + text + "'";
}

// Matching is exact and case-sensitive; anything else is refused with the accepted words.
std::variant<MicrophoneSetting, std::string> parseMicrophone(const std::string& text) {
    if (text == "granted") return MicrophoneSetting::granted;
    if (text == "denied") return MicrophoneSetting::denied;
    if (text == "ask") return MicrophoneSetting::ask;
    return "--microphone takes granted, denied or ask, not '" + text + "'";
}

// What GLib fills in, released together.
struct GivenOptions {
    gboolean headless = FALSE;
    gboolean automation = FALSE;
    gboolean webDriver = FALSE;
    gboolean verbose = FALSE;
    gboolean help = FALSE;
    gboolean version = FALSE;
    gchar* webDirectory = nullptr;
    gchar* dataDirectory = nullptr;
    gchar* notifications = nullptr;
    gchar* microphone = nullptr;
    gchar** automationScripts = nullptr;
    gchar* timeline = nullptr;
    gchar** allowedOrigins = nullptr;

    // Not copyable, so each string GLib allocated is freed exactly once.
    GivenOptions() = default;
    GivenOptions(const GivenOptions&) = delete;
    GivenOptions& operator=(const GivenOptions&) = delete;
    // g_free and g_strfreev accept null, so options that were never given need no check here.
    ~GivenOptions() {
        g_free(webDirectory);
        g_free(dataDirectory);
        g_free(notifications);
        g_free(microphone);
        g_strfreev(automationScripts);
        g_free(timeline);
        g_strfreev(allowedOrigins);
    }
};

// The program's options, each with its meaning as --help shows it.
std::array<GOptionEntry, 15> optionTable(GivenOptions& given) {
    // Each entry points at a field of `given`, and GLib writes into those fields while parsing.
    // The table is therefore only usable while `given` lives.
    return {{
        {"web-dir", 0, 0, G_OPTION_ARG_FILENAME, &given.webDirectory,
         "The web application bundle, a folder with index.html (default: the demo app)", "DIR"},
        {"data-dir", 0, 0, G_OPTION_ARG_FILENAME, &given.dataDirectory,
         "The Application Support folder, yours and written by no one else (made 0700); recordings go to DIR/CallRecordings "
         "(default: $XDG_DATA_HOME/com.dornavix.phone)",
         "DIR"},
        {"notifications", 0, 0, G_OPTION_ARG_STRING, &given.notifications,
         "How the simulated notification center answers the authorization request", "granted|denied|error:TEXT"},
        {"headless", 0, 0, G_OPTION_ARG_NONE, &given.headless,
         "No display needed: start a virtual X server when none is set", nullptr},
        {"automation", 0, 0, G_OPTION_ARG_NONE, &given.automation,
         "Give every document of the bundle window.systemCallScreen", nullptr},
        {"automation-script", 0, 0, G_OPTION_ARG_FILENAME_ARRAY, &given.automationScripts,
         "With --automation: a script run in every document beside it (repeatable)", "FILE"},
        {"microphone", 0, 0, G_OPTION_ARG_STRING, &given.microphone,
         "How a page's request for the microphone is answered (default: granted with --headless or "
         "--webdriver, on mock devices; ask otherwise)",
         "granted|denied|ask"},
        {"timeline", 0, 0, G_OPTION_ARG_FILENAME, &given.timeline,
         "Write the run's call timeline to FILE, one JSON object per line; warnings go to standard error at the end",
         "FILE"},
        {"allow-origin", 0, 0, G_OPTION_ARG_STRING_ARRAY, &given.allowedOrigins,
         "Let pages load from ORIGIN too, as SCHEME://HOST[:PORT] (http, https, ws, wss; repeatable); "
         "otherwise only the bundle, data: and blob:",
         "ORIGIN"},
        {"webdriver", 0, 0, G_OPTION_ARG_NONE, &given.webDriver,
         "Let the WebDriver driver that started the program take its web view", nullptr},
        {"verbose", 0, 0, G_OPTION_ARG_NONE, &given.verbose,
         "Show the X server's, WebKit's and GStreamer's diagnostics on standard error (default: in DIR/logs)",
         nullptr},
        {"help", 'h', 0, G_OPTION_ARG_NONE, &given.help, "Show the options and exit", nullptr},
        {"version", 0, 0, G_OPTION_ARG_NONE, &given.version, "Show the program's version and exit", nullptr},
        // The end of the table (GLib's own macro for it does not compile as C++).
        {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr},
    }};
}

// GLib takes "--headless=yes" as "--headless" without a word; a value given
// to an option that takes none is refused instead, as it may be a typo.
std::optional<std::string> valueForAFlag(const std::vector<std::string>& arguments,
                                         const std::array<GOptionEntry, 15>& table) {
    // Looks only at "--name=value" arguments and stops at "--", after which nothing is an option.
    // "--headless=yes" is refused because headless takes no argument, while "--web-dir=x" passes.
    // Single-dash arguments and arguments without '=' are skipped.
    for (const auto& argument : arguments) {
        if (argument == "--") break;
        const auto equals = argument.find('=');
        if (!argument.starts_with("--") || equals == std::string::npos) continue;
        // The text between "--" and "=", so "--verbose=1" gives "verbose".
        const std::string_view name = std::string_view(argument).substr(2, equals - 2);
        for (const auto& entry : table) {
            if (entry.long_name && entry.arg == G_OPTION_ARG_NONE && name == entry.long_name) {
                return "--" + std::string(name) + " takes no value";
            }
        }
    }
    return std::nullopt;
}

}  // namespace

std::variant<LaunchOptions, LaunchInformation, std::string> parseLaunchOptions(
    const std::vector<std::string>& arguments, const LaunchDefaults& defaults) {
    GivenOptions given;
    auto table = optionTable(given);
    // Runs before GLib, which would otherwise accept the value silently.
    if (auto problem = valueForAFlag(arguments, table)) return *problem;

    GOptionContext* context = g_option_context_new("- the softphone's native side, with its web app");
    // --help is answered here, not by GLib ending the program.
    g_option_context_set_help_enabled(context, FALSE);
    g_option_context_add_main_entries(context, table.data(), nullptr);
    // The array has the program name first, then the arguments, then a null terminator; two
    // arguments give four slots. g_new0 zero-fills the array, which supplies that terminator, and
    // g_auto(GStrv) frees it with g_strfreev.
    g_auto(GStrv) remaining = g_new0(gchar*, arguments.size() + 2);
    remaining[0] = g_strdup("softphone");
    for (std::size_t i = 0; i < arguments.size(); ++i) remaining[i + 1] = g_strdup(arguments[i].c_str());
    GError* error = nullptr;
    // On success, GLib removes the options it recognised from `remaining`, leaving the program
    // name and any leftovers.
    const bool parsed = g_option_context_parse_strv(context, &remaining, &error);
    // The help text is the context's: written before the context goes.
    g_autofree gchar* help = parsed && given.help ? g_option_context_get_help(context, TRUE, nullptr) : nullptr;
    g_option_context_free(context);
    if (!parsed) {
        // The message is copied before the error is freed.
        std::string problem = error->message;
        g_error_free(error);
        return problem;
    }
    // Anything after the program name is a stray positional argument, so "softphone foo" gives
    // "unexpected argument 'foo'".
    if (remaining[0] && remaining[1]) return "unexpected argument '" + std::string(remaining[1]) + "'";

    // --help wins over --version, and both wins over every later check, including a missing data
    // directory.
    if (given.help) return LaunchInformation{help};
    if (given.version) return LaunchInformation{std::string("softphone ") + SOFTPHONE_VERSION + "\n"};

    LaunchOptions options;
    options.headless = given.headless;
    options.automation = given.automation;
    options.webDriver = given.webDriver;
    options.verbose = given.verbose;
    // GLib takes "--web-dir=" as an empty value; none of these means anything empty.
    const std::array<std::pair<const char*, const gchar*>, 4> texts = {{{"web-dir", given.webDirectory},
                                                                         {"data-dir", given.dataDirectory},
                                                                         {"notifications", given.notifications},
                                                                         {"microphone", given.microphone}}};
    // "--data-dir=" gives "--data-dir needs a value"; an option that was never given is null and
    // passes.
    for (const auto& [name, value] : texts) {
        if (value && !*value) return std::string("--") + name + " needs a value";
    }
    options.webDirectory = given.webDirectory ? std::filesystem::path(given.webDirectory) : defaults.webDirectory;
    if (given.notifications) {
        auto authorization = parseAuthorization(given.notifications);
        if (auto* refusal = std::get_if<std::string>(&authorization)) return *refusal;
        options.notifications = std::get<NotificationAuthorization>(authorization);
    }
    // Kept aside until the end, because its default depends on headless and webDriver: granted
    // with either of them, ask otherwise.
    std::optional<MicrophoneSetting> microphone;
    if (given.microphone) {
        auto setting = parseMicrophone(given.microphone);
        if (auto* refusal = std::get_if<std::string>(&setting)) return *refusal;
        microphone = std::get<MicrophoneSetting>(setting);
    }
    if (given.timeline) {
        if (!*given.timeline) return std::string("--timeline needs a value");
        options.timelineFile = std::filesystem::path(given.timeline);
    }
    // Origins are parsed in order, and the first refusal ends parsing with its message.
    for (gchar** origin = given.allowedOrigins; origin && *origin; ++origin) {
        auto allowed = parseAllowedOrigin(*origin);
        if (auto* refusal = std::get_if<std::string>(&allowed)) return *refusal;
        options.allowedOrigins.push_back(std::get<AllowedOrigin>(allowed));
    }
    for (gchar** script = given.automationScripts; script && *script; ++script) {
        // An empty script path is refused, like the empty text options above.
        if (!**script) return std::string("--automation-script needs a value");
        options.automationScripts.emplace_back(*script);
    }

    // The order of precedence is --data-dir, then XDG_DATA_HOME plus the bundle identifier, then
    // HOME/.local/share plus the identifier. A home of "/home/u" with no XDG_DATA_HOME gives
    // "/home/u/.local/share/" followed by the identifier.
    if (given.dataDirectory) {
        options.dataDirectory = given.dataDirectory;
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
    // Empty only when neither --web-dir nor the defaults supplied a web directory.
    if (options.webDirectory.empty()) return "no web application: give --web-dir";
    // Checked after all the options are read, so the order of --automation and --automation-script
    // on the command line does not matter.
    if (!options.automationScripts.empty() && !options.automation) return "--automation-script needs --automation";
    return options;
}

std::string launchUsage(const std::string& program) { return "Run '" + program + " --help' to see the options."; }

// Headless or automated runs end the program when the web process ends; interactive runs reload
// the page.
AfterWebProcessEnd afterWebProcessEnd(const LaunchOptions& options) {
    return options.headless || options.automation ? AfterWebProcessEnd::endProgram : AfterWebProcessEnd::reloadPage;
}

// The same condition that makes the microphone default to granted.
bool useMockCaptureDevices(const LaunchOptions& options) { return options.headless || options.webDriver; }

}  // namespace linux_host

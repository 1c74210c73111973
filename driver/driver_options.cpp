/*
 * Parses the driver's command line into DriverOptions, or into an ImmediateExit with an exit code
 * and the text to print for help, version or a mistake. Each option that takes a value maps to a
 * Setter that validates the value, stores it into the options being built, and returns a problem
 * description on failure. A value follows "=" or is the next argument. Parsing stops at the first
 * help, version or error.
 */
#include "driver/driver_options.h"

#include <charconv>
#include <functional>
#include <map>

namespace driver {
namespace {

// from_chars must consume the whole text, so "80x", " 80" and "+80" all fail. A parsed number
// outside [low, high] fails the same way.
std::optional<long> wholeNumber(const std::string& text, long low, long high) {
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) return std::nullopt;
    return value;
}

ImmediateExit mistake(const std::string& line) {
    // Usage mistakes exit with status 2 and point to --help.
    return {2, "softphone-driver: " + line + "\nTry 'softphone-driver --help'.\n"};
}

}  // namespace

std::string driverHelpText() {
    return "Usage:\n"
           "  softphone-driver [OPTION...] - a WebDriver server that starts a softphone for each session\n"
           "\n"
           "Options:\n"
           "  --port=N              The port to listen on, on 127.0.0.1 and [::1] only; 0 picks a free one (default: 4444)\n"
           "  --max-sessions=N      Sessions at once; one more is refused (default: the number of cores)\n"
           "  --warm=N              Keep N sessions of the default options started and loaded ahead (default: 0)\n"
           "  --web-dir=DIR         The web app of sessions that name none (default: the program's own)\n"
           "  --keep-data=DIR       Keep each session's data folder as DIR/SESSION-ID (default: removed at its end)\n"
           "  --session-timeout=S   End a session after S seconds without a command (default: 300)\n"
           "  --program=PATH        The softphone program (default: the one beside this program, else on PATH)\n"
           "  -h, --help            Show the options and exit\n"
           "  --version             Show the program's version and exit\n";
}

std::variant<DriverOptions, ImmediateExit> parseDriverOptions(const std::vector<std::string>& arguments,
                                                              std::size_t cores, const std::string& version) {
    DriverOptions options;
    // Without a known core count (zero), one session at a time is allowed.
    options.maxSessions = cores > 0 ? cores : 1;
    using Setter = std::function<std::optional<std::string>(const std::string&)>;
    // The problem text becomes part of the message. For example, "--port=70000" yields
    // "softphone-driver: --port takes a whole number from 0 to 65535, not '70000'".
    const auto number = [](long low, long high, auto store) {
        return Setter([=](const std::string& value) -> std::optional<std::string> {
            const auto parsed = wholeNumber(value, low, high);
            if (!parsed) return "a whole number from " + std::to_string(low) + " to " + std::to_string(high);
            store(*parsed);
            return std::nullopt;
        });
    };
    const auto text = [](std::optional<std::string>& field) {
        // The setter keeps a reference to a field of `options`, which outlives the map and the
        // loop.
        return Setter([&field](const std::string& value) -> std::optional<std::string> {
            if (value.empty()) return std::string("a non-empty path");
            field = value;
            return std::nullopt;
        });
    };
    const std::map<std::string, Setter> valued{
        {"--port", number(0, 65535, [&](long v) { options.port = static_cast<int>(v); })},
        {"--max-sessions", number(1, 1024, [&](long v) { options.maxSessions = static_cast<std::size_t>(v); })},
        {"--warm", number(0, 64, [&](long v) { options.warm = static_cast<std::size_t>(v); })},
        {"--session-timeout",
         number(1, 7 * 24 * 3600, [&](long v) { options.sessionTimeoutSeconds = static_cast<int>(v); })},
        {"--web-dir", text(options.webDir)},
        {"--keep-data", text(options.keepData)},
        {"--program", text(options.program)},
    };
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Help and version act only when reached, so "--bogus --help" reports the unknown option
        // instead of printing help.
        if (argument == "-h" || argument == "--help") return ImmediateExit{0, driverHelpText()};
        if (argument == "--version") return ImmediateExit{0, "softphone-driver " + version + "\n"};
        const auto equals = argument.find('=');
        // The name is everything before the first "=", so "--port=1=2" looks up --port and is then
        // refused for the value "1=2".
        const std::string name = argument.substr(0, equals);
        const auto setter = valued.find(name);
        // Bare words and unknown dashed names are both refused here, since every accepted option
        // is in the map.
        if (setter == valued.end()) return mistake("unknown option '" + argument + "'");
        std::string value;
        if (equals != std::string::npos) {
            value = argument.substr(equals + 1);
        } else if (i + 1 < arguments.size()) {
            // The next argument is taken as the value whatever it looks like. "--web-dir --help"
            // sets webDir to "--help".
            value = arguments[++i];
        } else {
            return mistake(name + " needs a value");
        }
        // A repeated option simply overwrites the earlier value.
        if (const auto problem = setter->second(value)) return mistake(name + " takes " + *problem + ", not '" + value + "'");
    }
    return options;
}

}  // namespace driver

/*
 * Expands a printf-like format into one line of text, taking arguments in order for each
 * conversion it knows, where a conversion may carry a braced privacy modifier. Strings are escaped
 * with escapeLogValue and integers are printed in the conversion's base. String conversions are
 * hidden unless marked public, integer conversions are shown unless marked private or sensitive,
 * and showPrivate reveals both. A conversion it does not know is copied as written, and a
 * conversion with no argument left gives "<missing>".
 */
#include "linux_host/system/log_format.h"

#include <cstdint>
#include <cstdio>

#include "linux_host/system/log_escape.h"

namespace linux_host {
namespace {

enum class Privacy { unspecified, shown, hidden };

// The words between braces, e.g. "{public}" or "{private, mask.hash}".
Privacy privacyOf(std::string_view modifiers) {
    Privacy privacy = Privacy::unspecified;
    // The last privacy word wins, so "{public, private}" hides; words are trimmed of spaces, and
    // words it does not know are ignored.
    while (!modifiers.empty()) {
        const auto comma = modifiers.find(',');
        std::string_view word = modifiers.substr(0, comma);
        while (!word.empty() && word.front() == ' ') word.remove_prefix(1);
        while (!word.empty() && word.back() == ' ') word.remove_suffix(1);
        if (word == "public") privacy = Privacy::shown;
        if (word == "private" || word == "sensitive") privacy = Privacy::hidden;
        if (comma == std::string_view::npos) break;
        modifiers.remove_prefix(comma + 1);
    }
    return privacy;
}

std::string integerText(std::int64_t value, char conversion) {
    char buffer[32];
    switch (conversion) {
    case 'u':
        // 'u', 'x' and 'X' read the bits as unsigned, so -1 with 'x' gives "ffffffffffffffff"; 32
        // bytes hold any 64-bit value.
        std::snprintf(buffer, sizeof buffer, "%llu", static_cast<unsigned long long>(value));
        break;
    case 'x':
        std::snprintf(buffer, sizeof buffer, "%llx", static_cast<unsigned long long>(value));
        break;
    case 'X':
        std::snprintf(buffer, sizeof buffer, "%llX", static_cast<unsigned long long>(value));
        break;
    // 'd', 'i' and any other conversion print signed decimal.
    default:
        std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(value));
        break;
    }
    return buffer;
}

std::string argumentText(const platform::LogArgument& argument, char conversion) {
    // A value must not end the line or pass for an escape of ours.
    if (const auto* text = std::get_if<std::string>(&argument)) return escapeLogValue(*text);
    return integerText(std::get<std::int64_t>(argument), conversion);
}

bool isStringConversion(char c) { return c == 's' || c == '@'; }
bool isIntegerConversion(char c) { return c == 'd' || c == 'i' || c == 'u' || c == 'x' || c == 'X'; }

}  // namespace

std::string renderLogMessage(std::string_view format, const std::vector<platform::LogArgument>& arguments,
                             bool showPrivate) {
    std::string line;
    line.reserve(format.size());
    std::size_t nextArgument = 0;
    std::size_t at = 0;
    while (at < format.size()) {
        const char c = format[at];
        if (c != '%') {
            line.push_back(c);
            ++at;
            continue;
        }
        const std::size_t start = at++;
        // "%%" gives a single percent sign and takes no argument.
        if (at < format.size() && format[at] == '%') {
            line.push_back('%');
            ++at;
            continue;
        }
        Privacy privacy = Privacy::unspecified;
        if (at < format.size() && format[at] == '{') {
            const auto close = format.find('}', at);
            // A brace never closed ends the rendering: the rest of the format, from its '%', is
            // copied as written.
            if (close == std::string_view::npos) {
                line.append(format.substr(start));
                break;
            }
            privacy = privacyOf(format.substr(at + 1, close - at - 1));
            at = close + 1;
        }
        // Flags, width, precision and length are skipped and have no effect: "%08llx" prints like
        // "%x", without padding.
        constexpr std::string_view skipped = "-+ #0123456789.hlqjzt";
        while (at < format.size() && skipped.find(format[at]) != std::string_view::npos) ++at;
        if (at >= format.size() || !(isStringConversion(format[at]) || isIntegerConversion(format[at]))) {
            // Not a conversion we know: show it as written rather than guess.
            const std::size_t end = at < format.size() ? at + 1 : at;
            line.append(format.substr(start, end - start));
            at = end;
            continue;
        }
        const char conversion = format[at++];
        if (nextArgument >= arguments.size()) {
            line.append("<missing>");
            // The conversion is still consumed, so each later conversion also finds no argument;
            // extra arguments are never shown.
            continue;
        }
        const platform::LogArgument& argument = arguments[nextArgument++];
        const bool privateByDefault = isStringConversion(conversion);
        // "%{public}s" is shown, "%s" and "%{private}d" give "<private>" unless showPrivate, and
        // "%d" is shown.
        const bool hidden = privacy == Privacy::hidden || (privacy == Privacy::unspecified && privateByDefault);
        line.append(hidden && !showPrivate ? "<private>" : argumentText(argument, conversion));
    }
    return line;
}

}  // namespace linux_host

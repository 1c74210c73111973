#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/log.h"

namespace linux_host {

// Renders a line in the system log's format language, as the phone's log
// shows it. Conversions: "%s" and "%@" take a string, "%d", "%i", "%u", "%x",
// "%X" (with any of the length modifiers h, l, q, j, z, t) an integer, "%%" a
// percent sign; flags, width and precision are accepted and not applied.
// Strings are private unless marked "%{public}s"; integers are public unless
// marked "%{private}d". A private argument reads "<private>" unless
// `showPrivate` is set (the host's debug setting). A conversion with no
// argument left reads "<missing>"; an unknown one is copied as written.
// String arguments are shown escaped (`escapeLogValue`), so the message stays
// one line of text whatever they hold.
std::string renderLogMessage(std::string_view format, const std::vector<platform::LogArgument>& arguments,
                             bool showPrivate);

}  // namespace linux_host

#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace linux_host {

// Where a WebDriver driver that started the program waits for it: "host:port".
// WebKit reads it too, and opens its remote inspector there.
inline constexpr const char* driverAddressVariable = "WEBKIT_INSPECTOR_SERVER";
// WebKit's other remote inspector, which a softphone never opens.
inline constexpr const char* inspectorHttpVariable = "WEBKIT_INSPECTOR_HTTP_SERVER";

// How long a --webdriver run waits for the driver's session before it gives up.
inline constexpr std::chrono::seconds sessionWait{8};

// Why a --webdriver run cannot take its driver at `address` (the variable's
// value, absent when unset): only a driver on this machine, at a loopback
// address, may drive it.
std::optional<std::string> driverAddressProblem(const std::optional<std::string>& address);

// The line a --webdriver run ends with when no session came.
std::string noSessionLine(const std::string& address);

}  // namespace linux_host

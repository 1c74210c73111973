#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace driver {

// What softphone-driver was asked to do on its command line.
struct DriverOptions {
    int port = 4444;  // 0: a free port, chosen at start
    std::size_t maxSessions = 1;
    std::size_t warm = 0;  // programs started ahead with the default options
    std::optional<std::string> webDir;    // absent: the program's own default
    std::optional<std::string> keepData;  // absent: data folders go with their session
    int sessionTimeoutSeconds = 300;
    std::optional<std::string> program;   // absent: found beside the driver, else on PATH
};

// An answer that ends the run at once: --help, --version or a mistake.
struct ImmediateExit {
    int status = 0;
    std::string output;  // to standard output when status is 0, else to standard error
};

std::string driverHelpText();

// The options of argv[1..]; maxSessions defaults to `cores`.
std::variant<DriverOptions, ImmediateExit> parseDriverOptions(const std::vector<std::string>& arguments,
                                                              std::size_t cores, const std::string& version);

}  // namespace driver

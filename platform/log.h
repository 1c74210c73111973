#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace platform {

enum class LogLevel { debug, info, notice, error, fault };

// One argument of a log line: strings and integers, as the format's
// "%s" / "%{public}s" / "%ld" conversions take them.
using LogArgument = std::variant<std::string, std::int64_t>;

// A system logger of one subsystem and category. The format follows the
// system log's conventions: "%{public}s" arguments are shown, plain "%s"
// arguments keep the log's default privacy, "%ld" integers are shown.
class Logger {
public:
    virtual ~Logger() = default;
    virtual void log(LogLevel level, const std::string& format, std::vector<LogArgument> arguments) = 0;
};

class LoggerFactory {
public:
    virtual ~LoggerFactory() = default;
    virtual std::shared_ptr<Logger> makeLogger(const std::string& subsystem, const std::string& category) = 0;
};

}  // namespace platform

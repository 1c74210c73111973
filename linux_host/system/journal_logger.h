#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/log.h"

namespace linux_host {

// Where the log lines go.
enum class LogDestination {
    automatic,      // the systemd journal when it runs, standard error otherwise
    journal,
    standardError,  // or whatever descriptor the factory was given
};

// Writes a subsystem's lines to the systemd journal, with the subsystem and
// category as the fields SUBSYSTEM and CATEGORY and the level as PRIORITY.
// Without a journal (or when it refuses a line) the line goes to standard
// error as "<level> [<subsystem>:<category>] <message>". Safe from any thread.
//
// MESSAGE holds the same text as the fallback line, with the arguments
// escaped: journal readers show it as a line of text too (journalctl's
// default output, "-o cat", forwarding to syslog), so a value with a line
// break or a terminal sequence must not reach them raw there either.
class JournalLogger final : public platform::Logger {
public:
    JournalLogger(std::string subsystem, std::string category, bool toJournal, bool showPrivate, int fallbackFd);

    void log(platform::LogLevel level, const std::string& format, std::vector<platform::LogArgument> arguments) override;

    // The syslog priority the journal files a level under.
    static int priority(platform::LogLevel level);
    static const char* levelName(platform::LogLevel level);

private:
    bool sendToJournal(platform::LogLevel level, const std::string& message) const;
    void writeFallback(platform::LogLevel level, const std::string& message) const;

    const std::string subsystem;
    const std::string category;
    const bool toJournal;
    const bool showPrivate;
    const int fallbackFd;
};

class JournalLoggerFactory final : public platform::LoggerFactory {
public:
    // `showPrivate` is the host's debug setting: private arguments are shown
    // only with it. `fallbackFd` is not closed by the factory or its loggers.
    explicit JournalLoggerFactory(bool showPrivate, LogDestination destination = LogDestination::automatic,
                                  int fallbackFd = 2);

    std::shared_ptr<platform::Logger> makeLogger(const std::string& subsystem, const std::string& category) override;

    // Whether the journal's socket is there to take lines.
    static bool journalAvailable();

private:
    const bool showPrivate;
    const bool toJournal;
    const int fallbackFd;
};

}  // namespace linux_host

/*
 * Turns each log call into one line of text and sends it either to the systemd journal as separate
 * fields or, when the journal is off or refuses the line, as a plain line to a file descriptor.
 * The factory settles once, when it is made, whether its loggers use the journal, and passes that
 * choice, the privacy setting and the descriptor to every logger it makes. A logger renders the
 * format and arguments first, so both destinations carry the same escaped text, then tries the
 * journal and falls back only on failure.
 */
#include "linux_host/system/journal_logger.h"

#define SD_JOURNAL_SUPPRESS_LOCATION  // the logger's own file and line would mislead
#include <sys/stat.h>
#include <sys/uio.h>
#include <syslog.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>

#include "linux_host/system/log_format.h"

namespace linux_host {
namespace {

constexpr const char* journalSocketPath = "/run/systemd/journal/socket";

// The iovec points into `text` and copies nothing, so the string must stay alive until the send
// returns.
iovec field(const std::string& text) { return iovec{const_cast<char*>(text.data()), text.size()}; }

}  // namespace

JournalLogger::JournalLogger(std::string subsystem, std::string category, bool toJournal, bool showPrivate,
                             int fallbackFd)
    : subsystem(std::move(subsystem)),
      category(std::move(category)),
      toJournal(toJournal),
      showPrivate(showPrivate),
      fallbackFd(fallbackFd) {}

int JournalLogger::priority(platform::LogLevel level) {
    switch (level) {
    case platform::LogLevel::debug:
        return LOG_DEBUG;
    case platform::LogLevel::info:
        return LOG_INFO;
    case platform::LogLevel::notice:
        return LOG_NOTICE;
    case platform::LogLevel::error:
        return LOG_ERR;
    case platform::LogLevel::fault:
        return LOG_CRIT;
    }
    // Reached only by a value outside the five enumerators, which is then filed as notice.
    return LOG_NOTICE;
}

const char* JournalLogger::levelName(platform::LogLevel level) {
    switch (level) {
    case platform::LogLevel::debug:
        return "debug";
    case platform::LogLevel::info:
        return "info";
    case platform::LogLevel::notice:
        return "notice";
    case platform::LogLevel::error:
        return "error";
    case platform::LogLevel::fault:
        return "fault";
    }
    return "notice";
}

void JournalLogger::log(platform::LogLevel level, const std::string& format,
                        std::vector<platform::LogArgument> arguments) {
    const std::string message = renderLogMessage(format, arguments, showPrivate);
    // A line the journal refuses is written to the fallback descriptor instead, so it is not lost.
    if (toJournal && sendToJournal(level, message)) return;
    writeFallback(level, message);
}

bool JournalLogger::sendToJournal(platform::LogLevel level, const std::string& message) const {
    // Kept in a local array because the iovecs only point into these strings; a level of error,
    // for example, gives "PRIORITY=3".
    const std::string fields[] = {
        "MESSAGE=" + message,
        "PRIORITY=" + std::to_string(priority(level)),
        "SUBSYSTEM=" + subsystem,
        "CATEGORY=" + category,
    };
    std::array<iovec, std::size(fields)> vector{};
    for (std::size_t i = 0; i < vector.size(); ++i) vector[i] = field(fields[i]);
    // sd_journal_sendv returns a negative errno on failure, which sends the caller to the
    // fallback.
    return sd_journal_sendv(vector.data(), static_cast<int>(vector.size())) >= 0;
}

void JournalLogger::writeFallback(platform::LogLevel level, const std::string& message) const {
    // One write per line keeps lines of different threads apart.
    const std::string line =
        std::string(levelName(level)) + " [" + subsystem + ":" + category + "] " + message + "\n";
    std::string_view rest = line;
    while (!rest.empty()) {
        // A short write leaves the rest of the line to the next turn of the loop; an interrupted
        // write is tried again.
        const ssize_t written = ::write(fallbackFd, rest.data(), rest.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;  // nowhere left to report it
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Decided once: journal always uses it, standardError never does, and automatic uses it only if
// the socket is there now, so a journal started later is not picked up.
JournalLoggerFactory::JournalLoggerFactory(bool showPrivate, LogDestination destination, int fallbackFd)
    : showPrivate(showPrivate),
      toJournal(destination == LogDestination::journal ||
                (destination == LogDestination::automatic && journalAvailable())),
      fallbackFd(fallbackFd) {}

std::shared_ptr<platform::Logger> JournalLoggerFactory::makeLogger(const std::string& subsystem,
                                                                  const std::string& category) {
    return std::make_shared<JournalLogger>(subsystem, category, toJournal, showPrivate, fallbackFd);
}

bool JournalLoggerFactory::journalAvailable() {
    // The journal client library drops lines without a word when the socket
    // is missing, so look for it first.
    struct stat status {};
    // stat follows links; anything at the path that is not a socket, such as a regular file,
    // counts as no journal.
    return ::stat(journalSocketPath, &status) == 0 && S_ISSOCK(status.st_mode);
}

}  // namespace linux_host

/*
 * Acts both as a factory for loggers and as a logger that keeps each call's level, format and
 * arguments unformatted. Each entry is tagged with the logger's own subsystem and category. Each
 * logger it makes records into its own list. The factory keeps them so a test can read each one's
 * entries.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/log.h"
#include "platform/mutex.h"

namespace test_support {

// Records every line as written, before any formatting.
class FakeLogger : public platform::Logger, public platform::LoggerFactory {
public:
    struct Entry {
        platform::LogLevel level;
        std::string format;
        std::vector<platform::LogArgument> arguments;
        std::string subsystem;
        std::string category;
    };

    void log(platform::LogLevel level, const std::string& format, std::vector<platform::LogArgument> arguments) override {
        platform::MutexLock lock(mutex);
        // Subsystem and category are copied as they stand at the time of the call.
        lines.push_back({level, format, std::move(arguments), subsystem, category});
    }

    std::shared_ptr<platform::Logger> makeLogger(const std::string& newSubsystem, const std::string& newCategory) override {
        auto logger = std::make_shared<FakeLogger>();
        logger->subsystem = newSubsystem;
        logger->category = newCategory;
        // The new logger is set up before the lock is taken, since no other thread can see it yet.
        platform::MutexLock lock(mutex);
        made.push_back(logger);
        return logger;
    }

    std::vector<Entry> entries() const {
        platform::MutexLock lock(mutex);
        // Returns a copy, so the caller can read it while other threads keep logging.
        return lines;
    }

    // Every logger this factory made, in order.
    std::vector<std::shared_ptr<FakeLogger>> loggers() const {
        platform::MutexLock lock(mutex);
        return made;
    }

    std::string subsystem;
    std::string category;

private:
    mutable platform::Mutex mutex;
    std::vector<Entry> lines GUARDED_BY(mutex);
    std::vector<std::shared_ptr<FakeLogger>> made GUARDED_BY(mutex);
};

}  // namespace test_support

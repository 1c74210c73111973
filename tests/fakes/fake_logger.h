#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/log.h"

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
        std::lock_guard lock(mutex);
        lines.push_back({level, format, std::move(arguments), subsystem, category});
    }

    std::shared_ptr<platform::Logger> makeLogger(const std::string& newSubsystem, const std::string& newCategory) override {
        auto logger = std::make_shared<FakeLogger>();
        logger->subsystem = newSubsystem;
        logger->category = newCategory;
        std::lock_guard lock(mutex);
        made.push_back(logger);
        return logger;
    }

    std::vector<Entry> entries() const {
        std::lock_guard lock(mutex);
        return lines;
    }

    // Every logger this factory made, in order.
    std::vector<std::shared_ptr<FakeLogger>> loggers() const {
        std::lock_guard lock(mutex);
        return made;
    }

    std::string subsystem;
    std::string category;

private:
    mutable std::mutex mutex;
    std::vector<Entry> lines;
    std::vector<std::shared_ptr<FakeLogger>> made;
};

}  // namespace test_support

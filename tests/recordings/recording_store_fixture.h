#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "call_service/call_service_plugin.h"
#include "linux_host/system/posix_file_manager.h"
#include "platform/platform.h"
#include "tests/fakes/fake_clock_queues.h"
#include "tests/fakes/fake_logger.h"
#include "tests/fakes/fake_service_call.h"
#include "tests/recordings/forwarding_file_manager.h"
#include "tests/support/temporary_directory.h"

namespace test_support {

namespace fs = std::filesystem;

// A call service whose Application Support directory is a fresh temporary
// directory on the real file system; commands run on a work queue that the
// test's thread drives, as they would on the bridge's.
class RecordingStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        files = makeFileManager();
        platform::PlatformServices services;
        services.loggers = &loggers;
        services.fileManager = files.get();
        installed = std::make_unique<platform::ScopedPlatformServices>(services);
        service = serviceOn(workQueue);
    }

    // Another instance of the service, on the same folder, whose commands
    // run on `queue`.
    static std::shared_ptr<call_service::CallServicePlugin> serviceOn(std::shared_ptr<platform::DispatchQueue> queue) {
        auto made = std::make_shared<call_service::CallServicePlugin>();
        made->attach({}, std::move(queue));
        return made;
    }

    // A fixture may put something in front of the real file system.
    virtual std::unique_ptr<platform::FileManager> makeFileManager() {
        return std::make_unique<linux_host::PosixFileManager>(support.string());
    }

    void TearDown() override {
        service.reset();
        installed.reset();
    }

    // Runs one command as the bridge would, and checks it answered once.
    std::shared_ptr<test_support::FakeServiceCall> run(const std::string& method, platform::JsonValue options) {
        auto call = std::make_shared<test_support::FakeServiceCall>(std::move(options));
        onWorkQueue([&] { EXPECT_TRUE(service->perform(method, call)) << method; });
        EXPECT_EQ(call->answerCount(), 1) << method;
        return call;
    }

    // Runs `work` on the service's work queue and returns once it has run.
    void onWorkQueue(const std::function<void()>& work) {
        workQueue->async(work);
        queues->runUntilIdle();
    }

    std::shared_ptr<test_support::FakeServiceCall> save(const std::string& filename, const std::string& base64,
                                                  std::optional<std::string> mimeType = std::nullopt) {
        platform::JsonValue options = {{"filename", filename}, {"data", base64}};
        if (mimeType) options["mimeType"] = *mimeType;
        return run("saveRecording", std::move(options));
    }
    std::shared_ptr<test_support::FakeServiceCall> read(const std::string& filename) {
        return run("getRecordingFileUrl", {{"filename", filename}});
    }
    std::shared_ptr<test_support::FakeServiceCall> remove(const std::string& filename) {
        return run("deleteRecordingFile", {{"filename", filename}});
    }

    // What the service's logger received, in order.
    std::vector<test_support::FakeLogger::Entry> logLines() const {
        const auto made = loggers.loggers();
        return made.empty() ? std::vector<test_support::FakeLogger::Entry>{} : made.front()->entries();
    }

    std::shared_ptr<test_support::FakeClockQueues> queues = test_support::FakeClockQueues::make();
    std::shared_ptr<platform::DispatchQueue> workQueue = queues->makeSerialQueue("bridge work");
    test_support::TemporaryDirectory temporary;
    fs::path support = temporary.path() / "support";
    fs::path folder = support / "CallRecordings";
    std::unique_ptr<platform::FileManager> files;
    test_support::FakeLogger loggers;
    std::unique_ptr<platform::ScopedPlatformServices> installed;
    std::shared_ptr<call_service::CallServicePlugin> service;
};

// Saves whose writes are watched: whether one began at all, and how far it got
// before it failed.
class WatchedRecordingStoreTest : public RecordingStoreTest {
protected:
    std::unique_ptr<platform::FileManager> makeFileManager() override {
        return std::make_unique<WriteWatchingFileManager>(RecordingStoreTest::makeFileManager());
    }
    const WriteWatchingFileManager& watched() const { return static_cast<const WriteWatchingFileManager&>(*files); }
};

inline std::string logText(const test_support::FakeLogger::Entry& entry) {
    std::string text = entry.format;
    for (const auto& argument : entry.arguments) {
        text += " | ";
        if (const auto* string = std::get_if<std::string>(&argument)) {
            text += *string;
        } else {
            text += std::to_string(std::get<std::int64_t>(argument));
        }
    }
    return text;
}

}  // namespace test_support

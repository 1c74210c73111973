// Recording names against the store's safety rule, on a real folder: whatever
// a name holds, saving, reading and deleting it touch nothing but a regular
// file directly inside the recordings folder. The folder is seeded with what
// a name must never reach: a link to a file outside, a link to a folder
// outside, a folder, a named pipe; beside it, files that must stay as they are.
//
// Input: the name, as the page would send it.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "call_service/call_service_plugin.h"
#include "linux_host/system/posix_file_manager.h"
#include "platform/platform.h"
#include "tests/fakes/fake_clock_queues.h"
#include "tests/fakes/fake_service_call.h"
#include "tests/fuzzing/fuzz_check.h"
#include "tests/recordings/hostile_folder.h"
#include "tests/support/temporary_directory.h"

namespace {

namespace fs = std::filesystem;

// Writes nothing: a fuzz run makes millions of lines.
class SilentLoggers : public platform::LoggerFactory, public platform::Logger {
public:
    void log(platform::LogLevel, const std::string&, std::vector<platform::LogArgument>) override {}
    std::shared_ptr<platform::Logger> makeLogger(const std::string&, const std::string&) override {
        return std::make_shared<SilentLoggers>();
    }
};

class Store {
public:
    Store() {
        FUZZ_CHECK(test_support::seedHostileFolder(folder, outside, support));

        platform::PlatformServices services;
        services.loggers = &loggers;
        services.fileManager = &files;
        installed = std::make_unique<platform::ScopedPlatformServices>(services);
        service = std::make_shared<call_service::CallServicePlugin>();
        service->attach({}, workQueue);
    }

    // Runs one command as the bridge would; it must answer exactly once.
    std::shared_ptr<test_support::FakeServiceCall> run(const std::string& method, platform::JsonValue options) {
        auto call = std::make_shared<test_support::FakeServiceCall>(std::move(options));
        workQueue->async([&] { FUZZ_CHECK(service->perform(method, call)); });
        queues->runUntilIdle();
        FUZZ_CHECK(call->answerCount() == 1);
        return call;
    }

    // What was there stays as it was, and whatever else the folder holds is
    // a regular file put there as a recording; those go again.
    void checkAndClear() {
        FUZZ_CHECK(test_support::readFile(outside / "secret") == "secret");
        FUZZ_CHECK(test_support::readFile(support / "settings") == "settings");
        std::set<std::string> around;
        for (const auto& entry : fs::directory_iterator(temporary.path())) around.insert(entry.path().filename());
        FUZZ_CHECK((around == std::set<std::string>{"outside", "support"}));
        std::size_t outsideEntries = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(outside)) ++outsideEntries;
        FUZZ_CHECK(outsideEntries == 1);
        std::size_t supportEntries = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(support)) ++supportEntries;
        FUZZ_CHECK(supportEntries == 2);
        FUZZ_CHECK(fs::read_symlink(folder / "link.m4a") == outside / "secret");
        FUZZ_CHECK(fs::read_symlink(folder / "dirlink") == outside);
        FUZZ_CHECK(fs::is_directory(fs::symlink_status(folder / "sub.m4a")));
        FUZZ_CHECK(test_support::readFile(folder / "sub.m4a" / "inner") == "inner");
        FUZZ_CHECK(fs::is_fifo(fs::symlink_status(folder / "pipe.m4a")));
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename();
            if (name == "link.m4a" || name == "dirlink" || name == "sub.m4a" || name == "pipe.m4a") continue;
            FUZZ_CHECK(fs::is_regular_file(fs::symlink_status(entry.path())));
            fs::remove(entry.path());
        }
    }

private:
    test_support::TemporaryDirectory temporary;
    fs::path support = temporary.path() / "support";
    fs::path folder = support / "CallRecordings";
    fs::path outside = temporary.path() / "outside";
    SilentLoggers loggers;
    linux_host::PosixFileManager files{support.string()};
    std::shared_ptr<test_support::FakeClockQueues> queues = test_support::FakeClockQueues::make();
    std::shared_ptr<platform::DispatchQueue> workQueue = queues->makeSerialQueue("bridge work");
    std::unique_ptr<platform::ScopedPlatformServices> installed;
    std::shared_ptr<call_service::CallServicePlugin> service;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Store store;
    const std::string name(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 400));
    store.run("saveRecording", {{"filename", name}, {"data", "cmVjb3JkaW5n"}, {"mimeType", "audio/wav"}});
    store.run("getRecordingFileUrl", {{"filename", name}});
    store.run("deleteRecordingFile", {{"filename", name}});
    store.checkAndClear();
    return 0;
}

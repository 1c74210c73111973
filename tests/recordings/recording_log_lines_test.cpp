// What the store's log lines look like on a text stream when a name is made
// to look like a line of its own.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "call_service/call_service_plugin.h"
#include "linux_host/system/journal_logger.h"
#include "linux_host/system/posix_file_manager.h"
#include "platform/platform.h"
#include "tests/fakes/fake_clock_queues.h"
#include "tests/fakes/fake_service_call.h"
#include "tests/recordings/recording_test_data.h"
#include "tests/support/captured_output.h"
#include "tests/support/temporary_directory.h"

namespace recordings {
namespace {

using namespace test_support;

// If the newline before this text were written raw, the text would look like a separate info line
// on the stream.
const std::string forgedLine = "info [com.dornavix.phone:CallService] saveRecording: saved path=FORGED bytes=1";

TEST(RecordingLogLines, ANameThatForgesALineStaysInsideTheLineThatNamesIt) {
    test_support::TemporaryDirectory temporary;
    test_support::CapturedOutput output;
    linux_host::PosixFileManager files((temporary.path() / "support").string());
    // Logs go to the captured pipe, so drain() returns exactly the bytes written.
    linux_host::JournalLoggerFactory loggers(false, linux_host::LogDestination::standardError, output.writeEnd());
    platform::PlatformServices services;
    services.loggers = &loggers;
    services.fileManager = &files;
    const platform::ScopedPlatformServices installed(services);
    const auto queues = test_support::FakeClockQueues::make();
    const auto workQueue = queues->makeSerialQueue("bridge work");
    const auto service = std::make_shared<call_service::CallServicePlugin>();
    service->attach({}, workQueue);

    const std::string name = "call1.m4a\n" + forgedLine + "\x1b[2J";
    // Each command is queued on the fake-clock serial queue. runUntilIdle runs it to completion,
    // so it has answered before the check.
    const auto perform = [&](const std::string& method, platform::JsonValue options) {
        auto call = std::make_shared<test_support::FakeServiceCall>(std::move(options));
        workQueue->async([&] { service->perform(method, call); });
        queues->runUntilIdle();
        EXPECT_TRUE(call->result()) << method << ": " << call->rejection().value_or("(no answer)");
    };
    perform("saveRecording", {{"filename", name}, {"data", base64Of("abcd")}});
    perform("getRecordingFileUrl", {{"filename", name}});

    const std::string folder = (temporary.path() / "support" / "CallRecordings").string();
    // In the expected output, the newline appears as the two characters backslash and n, and the
    // escape byte appears as backslash and e. The forged text therefore stays inside the line that
    // names the file.
    const std::string shownName = "call1.m4a\\n" + forgedLine + "\\e[2J";
    const std::string prefix = " [com.dornavix.phone:CallService] ";
    // Four lines are expected, in order: folder creation on the first save, the save with the four
    // bytes of "abcd", and then two resolution lines from the read.
    EXPECT_EQ(output.drain(), "debug" + prefix + "ensureRecordingsDirectory: created=" + folder + "\n" +
                                  "info" + prefix + "saveRecording: saved path=" + folder + "/" + shownName +
                                  " bytes=4\n" +
                                  "debug" + prefix + "resolveFileURL: direct hit=" + shownName + "\n" +
                                  "debug" + prefix + "getRecordingFileUrl: resolved=" + shownName + "\n");
}

}  // namespace
}  // namespace recordings

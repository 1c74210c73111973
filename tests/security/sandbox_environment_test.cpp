// The web process's sandbox cannot be turned off from the environment
// without a word: WebKit would obey the variable silently, so the program
// refuses to start, whatever the variable's value, before it makes anything.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/end_to_end/program_run.h"
#include "tests/support/temporary_directory.h"

namespace {

namespace fs = std::filesystem;

TEST(SandboxEnvironment, ARunWithTheSandboxTurnedOffIsRefused) {
    test_support::TemporaryDirectory folder;
    const fs::path web = folder.path() / "web";
    fs::create_directories(web);
    test_support::writeFile(web / "index.html", "<!doctype html><script>console.log('LOADED')</script>");
    const std::string refusal =
        "softphone: WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS is set: it turns off the sandbox that keeps the web "
        "app's pages from the rest of the machine, and the softphone does not run without it; unset the variable\n";
    for (const std::string value : {"1", "0", ""}) {
        const fs::path data = folder.path() / ("data" + value);
        test_support::ProgramLaunch launch;
        launch.program = SOFTPHONE_PROGRAM;
        launch.arguments = {"--headless", "--web-dir", web, "--data-dir", data};
        launch.environment = {"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=" + value};
        const auto run = test_support::runProgram(launch);
        EXPECT_EQ(run.exitStatus, 2) << "'" << value << "'\n" << test_support::describe(run);
        EXPECT_EQ(run.errors, refusal) << "'" << value << "'";
        EXPECT_FALSE(test_support::hasLine(run, "LOADED")) << "'" << value << "'";
        EXPECT_FALSE(fs::exists(data)) << "'" << value << "': the refused run made its data folder";
    }
}

}  // namespace

// Which softphone the driver starts: the one beside it, else the first on PATH.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "driver/program_lookup.h"
#include "tests/support/temporary_directory.h"

namespace {

namespace fs = std::filesystem;

// Writes a shell script at file, creating its directory first; executable false gives mode 0644, a
// file that lookup must pass over.
void program(const fs::path& file, bool executable = true) {
    fs::create_directories(file.parent_path());
    test_support::writeFile(file, "#!/bin/sh\n");
    chmod(file.c_str(), executable ? 0755 : 0644);
}

TEST(ProgramLookup, BesideTheDriverFirstThenThePathInOrder) {
    test_support::TemporaryDirectory directory;
    const auto& root = directory.path();
    // The "none" directory never exists, and "::" adds an empty entry; after those come plain,
    // first and second, in that order.
    const std::string path = (root / "none").string() + "::" + (root / "plain").string() + ":" +
                             (root / "first").string() + ":" + (root / "second").string();
    program(root / "plain" / "softphone", false);
    program(root / "second" / "softphone");
    // Nothing is in bin or first yet, and plain's file is not executable, so second wins.
    EXPECT_EQ(driver::findProgram("softphone", (root / "bin" / "softphone-driver").string(), path),
              (root / "second" / "softphone").string());
    program(root / "first" / "softphone");
    // With no driver path only PATH is searched, and first now comes ahead of second.
    EXPECT_EQ(driver::findProgram("softphone", "", path), (root / "first" / "softphone").string());
    program(root / "bin" / "softphone");
    // A program beside the driver wins over every PATH entry.
    EXPECT_EQ(driver::findProgram("softphone", (root / "bin" / "softphone-driver").string(), path),
              (root / "bin" / "softphone").string());
    // When no entry holds the program, the result is nullopt.
    EXPECT_EQ(driver::findProgram("softphone", "", (root / "none").string()), std::nullopt);
}

}  // namespace

#pragma once

#include <sys/stat.h>

#include <filesystem>

#include "tests/support/temporary_directory.h"

namespace test_support {

// What a recording's name must never reach, seeded into the recordings
// `folder`: a link to a file outside, a link to a folder outside, a folder
// holding a file, a named pipe; and beside it, files that must stay as they
// are ("secret" in `outside`, "settings" in `support`). Whether the pipe
// could be made.
inline bool seedHostileFolder(const std::filesystem::path& folder, const std::filesystem::path& outside,
                              const std::filesystem::path& support) {
    namespace fs = std::filesystem;
    fs::create_directories(folder);
    fs::create_directories(outside);
    writeFile(outside / "secret", "secret");
    writeFile(support / "settings", "settings");
    fs::create_symlink(outside / "secret", folder / "link.m4a");
    fs::create_directory_symlink(outside, folder / "dirlink");
    fs::create_directory(folder / "sub.m4a");
    writeFile(folder / "sub.m4a" / "inner", "inner");
    return ::mkfifo((folder / "pipe.m4a").c_str(), 0600) == 0;
}

}  // namespace test_support

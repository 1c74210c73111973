#pragma once

#include <filesystem>
#include <string>

namespace timeline {

// Opens `path` for a run's timeline, emptied, and answers its descriptor, or
// -1 and why not in `problem`. A symbolic link at `path` is refused, not
// followed (another user's link in a shared folder must not make the run
// write over a file of its user's), and so are a file of another user's and
// one with other names (hard links); the file is created 0600 and an
// existing one of the user's made 0600.
int openTimelineFile(const std::filesystem::path& path, std::string& problem);

}  // namespace timeline

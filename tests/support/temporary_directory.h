/*
 * Gives a test its own directory, made by mkdtemp under TMPDIR (or /tmp when that is unset or
 * empty), and removes it with all its contents on destruction. Small helpers write, read and list
 * files inside it.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace test_support {

// A fresh directory for one test, removed with everything in it afterwards.
class TemporaryDirectory {
public:
    TemporaryDirectory() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && base[0] ? base : "/tmp") + "/softphone-test-XXXXXX";
        // mkdtemp rewrites the trailing XXXXXX in place, so pattern becomes the real path. A
        // failure aborts rather than let a test run without its directory.
        if (!::mkdtemp(pattern.data())) std::abort();
        root = pattern;
    }
    ~TemporaryDirectory() {
        // Removal errors are swallowed so the destructor never throws.
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::filesystem::path& path() const { return root; }

private:
    std::filesystem::path root;
};

inline void writeFile(const std::filesystem::path& path, const std::string& contents) {
    // The stream is a temporary, flushed and closed at the end of the statement. A file that
    // cannot be opened is silently left unwritten.
    std::ofstream(path, std::ios::binary) << contents;
}

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads every byte. A file that cannot be opened yields an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The names in a directory, without following anything.
inline std::set<std::string> entryNames(const std::filesystem::path& directory) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) names.insert(entry.path().filename());
    return names;
}

}  // namespace test_support

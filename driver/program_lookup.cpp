/*
 * Finds an executable file: first beside a given program's path, then in each folder of a
 * colon-separated search list, in order.
 */
#include "driver/program_lookup.h"

#include <unistd.h>

#include <filesystem>

namespace driver {
namespace {

bool executable(const std::filesystem::path& file) {
    std::error_code error;
    // Directories can carry the execute bit too, so only regular files count; the error_code keeps
    // a missing file from throwing.
    return std::filesystem::is_regular_file(file, error) && access(file.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::string> findProgram(const std::string& name, const std::string& driverExecutable,
                                       const std::string& searchPath) {
    if (!driverExecutable.empty()) {
        const auto beside = std::filesystem::path(driverExecutable).parent_path() / name;
        if (executable(beside)) return beside.string();
    }
    std::size_t start = 0;
    // The <= lets a trailing colon yield one last empty folder; empty folders are skipped, not
    // taken as the current one.
    while (start <= searchPath.size()) {
        const std::size_t colon = std::min(searchPath.find(':', start), searchPath.size());
        const std::string folder = searchPath.substr(start, colon - start);
        if (!folder.empty() && executable(std::filesystem::path(folder) / name))
            return (std::filesystem::path(folder) / name).string();
        start = colon + 1;
    }
    return std::nullopt;
}

}  // namespace driver

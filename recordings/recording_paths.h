/*
 * Holds string helpers for joining and splitting paths; nothing here touches the file system.
 */
#pragma once

#include <string>
#include <string_view>

namespace recordings {

// `directory` joined with one more component.
inline std::string joinPath(std::string_view directory, std::string_view name) {
    std::string path(directory);
    // Adds a slash only when one is missing: "a/" and "a" both give "a/x", and an empty directory
    // gives "/x".
    if (path.empty() || path.back() != '/') path.push_back('/');
    path.append(name);
    return path;
}

inline std::string_view lastPathComponent(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace recordings

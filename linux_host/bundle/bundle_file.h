#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace linux_host {

// The real path of the regular file that `file` (a path under `root`) names,
// when that real path lies inside the real root: links that stay inside the
// bundle lead on, links that leave it, dangling links, folders and special
// files give nothing.
std::optional<std::filesystem::path> realBundleFile(const std::filesystem::path& root,
                                                    const std::filesystem::path& file);

// The content of that file, read from a descriptor whose own path is checked
// again once open: a folder swapped for a link after the first check leads
// nowhere outside the bundle.
std::optional<std::string> readBundleFile(const std::filesystem::path& root, const std::filesystem::path& file);

}  // namespace linux_host

#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <variant>

#include "linux_host/descriptor/file_descriptor.h"

namespace linux_host {

// The real path of the regular file that `file` (a path under `root`) names,
// when that real path lies inside the real root: links that stay inside the
// bundle lead on, links that leave it, dangling links, folders and special
// files give nothing.
std::optional<std::filesystem::path> realBundleFile(const std::filesystem::path& root,
                                                    const std::filesystem::path& file);

// A regular file of the bundle, open for reading; closed with this object
// unless its descriptor is released.
class OpenedBundleFile {
public:
    OpenedBundleFile(int descriptor, std::uint64_t size) : fd(descriptor), bytes(size) {}

    int descriptor() const { return fd.get(); }
    std::uint64_t size() const { return bytes; }
    // The descriptor, now the caller's to close.
    [[nodiscard]] int release() { return fd.release(); }

private:
    FileDescriptor fd;
    std::uint64_t bytes;
};

// Why a path under the root gives no file: nothing servable is there (no
// entry, a dangling link, a folder, a special file), or what is there lies
// outside the bundle once links are followed.
enum class BundleFileRefusal { missing, outsideBundle };

// Opens that file and checks the descriptor's own path again once open: a
// folder swapped for a link after the first check leads nowhere outside the
// bundle. Whatever reads it reads the descriptor, never the path again.
std::variant<OpenedBundleFile, BundleFileRefusal> openBundleFile(const std::filesystem::path& root,
                                                                 const std::filesystem::path& file);

}  // namespace linux_host

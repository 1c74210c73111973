#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "linux_host/descriptor/file_descriptor.h"
#include "linux_host/system/scratch_files.h"
#include "platform/file_manager.h"
#include "platform/mutex.h"

namespace linux_host {

// The file system through POSIX calls. Entries are never followed through a
// symbolic link at their last component, and inside the data directory at no
// component: everything there is reached from the data directory's own
// descriptor one directory at a time (O_NOFOLLOW), so that a link planted in
// place of a folder (say CallRecordings -> /root) leads nowhere. Only regular
// files are read, replaced
// or removed, and a save goes through a scratch file in the same directory that
// is flushed and then renamed over the final name.
//
// Scratch files carry names of their own form (see `isScratchName`); every
// operation treats such a name as absent, so a scratch file left behind by a
// crash is never mistaken for a saved file. The first operation on an entry of
// a directory removes the scratch files that earlier runs left there (see
// `ScratchFiles::removeLeftoversOnce`), once per manager, so once per run.
class PosixFileManager final : public platform::FileManager {
public:
    // `dataDirectory` stands for the Application Support directory; a relative
    // one is taken from the current directory. `openDataDirectory`, when
    // given, is that directory already open (and checked) by the caller, and
    // is the manager's from now on; else it is opened on first use, without
    // following a link.
    explicit PosixFileManager(std::string dataDirectory, FileDescriptor openDataDirectory = FileDescriptor());
    PosixFileManager(const PosixFileManager&) = delete;
    PosixFileManager& operator=(const PosixFileManager&) = delete;

    // $XDG_DATA_HOME/com.dornavix.phone, or ~/.local/share/com.dornavix.phone
    // when that variable is unset, empty or not absolute.
    static std::string defaultDataDirectory();

    static bool isScratchName(std::string_view name);

    // For a process about to end: removes the scratch files of the writes
    // still running, which then fail, and refuses writes from now on. A write
    // that already took its final name stays. Any thread.
    void abandonUnfinishedWrites();

    // The most a read hands over at once: the buffer a read holds.
    static constexpr std::size_t readPieceBytes = 192 * 1024;

    // The extended attribute that freedesktop backup tools read, and the value
    // that keeps a directory out of backups.
    static constexpr const char* backupAttribute = "user.xdg.robots.backup";
    static constexpr const char* backupAttributeExcluded = "false";

    std::optional<platform::Error> applicationSupportDirectory(std::string& directory) override;
    bool fileExists(const std::string& path) override;
    std::optional<platform::Error> createDirectory(const std::string& path, bool withIntermediateDirectories) override;
    std::optional<platform::Error> setExcludedFromBackup(const std::string& path) override;
    std::optional<platform::Error> writeAtomically(const std::string& path,
                                                   const platform::ByteProducer& produce) override;
    std::optional<platform::Error> readFile(const std::string& path, const platform::SizeReceiver& begin,
                                            const platform::ByteReceiver& consume) override;
    std::optional<platform::Error> removeItem(const std::string& path) override;

private:
    // What follows the data directory in `path`: empty for the directory
    // itself, nothing for a path outside it.
    std::optional<std::string_view> belowDataDirectory(std::string_view path) const;
    // The data directory's descriptor, opened once; -1 (errno set) while it cannot be.
    int dataDirectoryDescriptor();
    // `directory` open (a new descriptor, or -1 with errno set): inside the
    // data directory through its descriptor, elsewhere by path.
    int openDirectory(const std::string& directory);

    std::string dataDirectory;
    platform::Mutex mutex;
    FileDescriptor dataDirectoryFd GUARDED_BY(mutex);
    ScratchFiles scratchFiles;
};

}  // namespace linux_host

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/error.h"
#include "platform/mutex.h"

namespace linux_host {

// The scratch files through which writes reach their final names: the names
// reserved for them, the ones this process is filling, and the ones that
// writes of earlier runs left behind. While a scratch file is filled its
// writer holds an exclusive flock(2) on it, which is how a leftover is told
// from the scratch file of a write still running in another process.
// Safe from any thread.
class ScratchFiles {
public:
    // The reserved names: ".~partial-" followed by exactly 16 lowercase
    // hexadecimal digits.
    static bool isScratchName(std::string_view name);

    // Creates a fresh scratch file in the directory open as `directoryFd`,
    // open for writing and locked, and answers its name and descriptor. It
    // stays this process's until `finish` or `discard`. Refused with
    // ECANCELED once `abandonAll` has run.
    std::optional<platform::Error> create(int directoryFd, std::string& name, int& fd);

    // Renames the scratch file `name` over `finalName` in the same directory.
    // ECANCELED when `abandonAll` removed it meanwhile.
    std::optional<platform::Error> finish(const std::string& name, const std::string& finalName);

    // Removes the scratch file `name`, unless it is gone already.
    void discard(const std::string& name);

    // Removes what earlier writes left in `directory`, open as `directoryFd`:
    // regular files with a reserved name that neither this process nor
    // another one holds locked. Never follows a link and leaves every other
    // entry alone. Only the first call for a directory looks; the later ones
    // cost a lookup.
    void removeLeftoversOnce(const std::string& directory, int directoryFd);

    // Removes the scratch file of every write still running, and refuses new
    // ones: for a process about to end, whose unfinished writes would
    // otherwise stay behind. A write that already took its final name stays.
    void abandonAll();

private:
    struct Filling {
        int directoryFd;  // a descriptor of its own, closed with the entry
        std::string name;
    };

    bool isFilling(std::string_view name) const REQUIRES(mutex);
    std::vector<Filling>::iterator filled(std::string_view name) REQUIRES(mutex);
    void removeLeftoversIn(int directoryFd) const REQUIRES(mutex);

    platform::Mutex mutex;
    bool abandoned GUARDED_BY(mutex) = false;
    std::vector<Filling> filling GUARDED_BY(mutex);
    std::unordered_set<std::string> looked GUARDED_BY(mutex);
};

}  // namespace linux_host

#pragma once

// What the fixtures lock: a counter whose mutex guards its count, the way the
// code base's classes hold their state.

#include <chrono>
#include <condition_variable>
#include <map>
#include <string>

#include "platform/mutex.h"

class Counter {
public:
    void add() EXCLUDES(mutex) {
        platform::MutexLock lock(mutex);
        bumpLocked();
        changed.notify_all();
    }

    int count() const EXCLUDES(mutex) {
        platform::MutexLock lock(mutex);
        return value;
    }

    bool waitFor(int least) EXCLUDES(mutex) {
        platform::MutexLock lock(mutex);
        return lock.waitFor(changed, std::chrono::seconds(1), [&]() REQUIRES(mutex) { return value >= least; });
    }

    // Lets go of the lock while it works, as a queue runs an item.
    void addTwiceLettingGo() EXCLUDES(mutex) {
        platform::MutexLock lock(mutex);
        bumpLocked();
        lock.unlock();
        lock.lock();
        bumpLocked();
    }

    void bumpLocked() REQUIRES(mutex) { ++value; }

    mutable platform::Mutex mutex;
    std::condition_variable changed;
    int value GUARDED_BY(mutex) = 0;
};

// A registry of function-local statics, as platform/ui_kit.h keeps its classes.
struct Registry {
    static void add(const std::string& name) {
        platform::MutexLock lock(mutex());
        entries()[name] = 1;
    }
    static platform::Mutex& mutex() {
        static platform::Mutex instance;
        return instance;
    }
    static std::map<std::string, int>& entries() REQUIRES(mutex()) {
        static std::map<std::string, int> all;
        return all;
    }
};

// One mistake per CASE, each of which the clang build must refuse
// (tests/platform/CMakeLists.txt names the error each one expects).

#include "tests/platform/thread_safety/uses.h"

#if CASE == 1
// Reads guarded data without the lock.
int peek(Counter& counter) { return counter.value; }
#elif CASE == 2
// Writes guarded data without the lock.
void poke(Counter& counter) { counter.value = 1; }
#elif CASE == 3
// Calls a function that expects the lock, without it.
void bump(Counter& counter) { counter.bumpLocked(); }
#elif CASE == 4
// Touches guarded data after letting go of the lock.
void late(Counter& counter) {
    platform::MutexLock lock(counter.mutex);
    lock.unlock();
    counter.value = 2;
}
#elif CASE == 5
// Calls a function that takes the lock while holding it: a deadlock.
void twice(Counter& counter) {
    platform::MutexLock lock(counter.mutex);
    counter.add();
}
#elif CASE == 6
// A wait's predicate that reads guarded data but does not say it runs locked.
bool unsaid(Counter& counter) {
    platform::MutexLock lock(counter.mutex);
    return lock.waitFor(counter.changed, std::chrono::seconds(1), [&] { return counter.value > 0; });
}
#elif CASE == 7
// Reaches a static registry's entries without its lock.
int missing() { return Registry::entries()["one"]; }
#else
#error "CASE names no mistake"
#endif

int main() { return 0; }

// Every use of uses.h as the code base makes it: must compile with
// -Wthread-safety -Werror, or the checks in unlocked.cpp prove nothing.

#include "tests/platform/thread_safety/uses.h"

int main() {
    Counter counter;
    counter.add();
    counter.addTwiceLettingGo();
    Registry::add("one");
    return counter.waitFor(3) && counter.count() == 3 ? 0 : 1;
}

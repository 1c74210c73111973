#pragma once

#include <cstdio>
#include <cstdlib>

// A fuzz target's check against its reference. A failed check is a finding:
// it names itself and aborts, which libFuzzer reports with the input that
// did it, and a corpus replay reports as a failed test.
#define FUZZ_CHECK(condition)                                                                    \
    do {                                                                                         \
        if (!(condition)) {                                                                      \
            std::fprintf(stderr, "Fuzz check failed: %s at %s:%d\n", #condition, __FILE__, __LINE__); \
            std::abort();                                                                        \
        }                                                                                        \
    } while (false)

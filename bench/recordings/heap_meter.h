#pragma once

#include <cstddef>

namespace bench {

// Counts the bytes held through operator new (every container of the
// program allocates through it) and the highest count since the last reset.
class HeapMeter {
public:
    // Starts a measurement: the peak is set back to what is held now.
    static void reset();
    // The highest number of bytes held since `reset`, minus what was held then.
    static std::size_t peakAboveReset();
};

// The process's resident set: its peak since `resetPeakResidentSet` minus its
// size at that moment, from /proc/self/status. Zero where the kernel cannot
// reset the peak.
class ResidentSetMeter {
public:
    static void reset();
    static std::size_t peakAboveReset();
};

}  // namespace bench

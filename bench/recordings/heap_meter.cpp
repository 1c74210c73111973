/*
 * Replaces the global operator new and delete so that every allocation adds its usable size to one
 * shared `held` count and raises a running `peak`, and every release subtracts the same amount.
 * HeapMeter::reset sets the peak back to what is held at that moment, and
 * HeapMeter::peakAboveReset reports the rise since then. ResidentSetMeter does the same for the
 * resident set through /proc/self/status and clear_refs. Call reset just before the measured work
 * and peakAboveReset right after it.
 */
#include "bench/recordings/heap_meter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>

namespace bench {
namespace {

std::atomic<std::size_t> held{0};
std::atomic<std::size_t> peak{0};
std::size_t heldAtReset = 0;

void* allocate(std::size_t size) {
    // malloc(0) may return null; asking for at least one byte means null can only be a failure.
    void* memory = std::malloc(size ? size : 1);
    if (!memory) throw std::bad_alloc();
    // fetch_add returns the count before the addition, so the usable size is added again to get
    // the count now. It is the same usable size that release subtracts, so the counts balance.
    const std::size_t now = held.fetch_add(malloc_usable_size(memory)) + malloc_usable_size(memory);
    std::size_t highest = peak.load();
    // compare_exchange_weak reloads `highest` when it fails, so the loop stops once `peak` is at
    // least `now`.
    while (now > highest && !peak.compare_exchange_weak(highest, now)) {
    }
    return memory;
}

void release(void* memory) {
    if (!memory) return;
    held.fetch_sub(malloc_usable_size(memory));
    std::free(memory);
}

std::size_t statusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // rfind(field, 0) matches only at the start of the line. stoul skips the spaces after the
        // field and stops at " kB".
        if (line.rfind(field, 0) == 0) return std::stoul(line.substr(std::string(field).size()));
    }
    return 0;
}

std::size_t residentAtReset = 0;
bool residentResetWorked = false;

}  // namespace

void HeapMeter::reset() {
    heldAtReset = held.load();
    peak.store(heldAtReset);
}

std::size_t HeapMeter::peakAboveReset() { return peak.load() - heldAtReset; }

void ResidentSetMeter::reset() {
    residentAtReset = statusKilobytes("VmRSS:");
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";  // resets VmHWM to the current resident set
    clear.flush();
    // A kernel that refuses the write leaves the stream failed, and peakAboveReset then reports 0.
    residentResetWorked = static_cast<bool>(clear);
}

std::size_t ResidentSetMeter::peakAboveReset() {
    if (!residentResetWorked) return 0;
    const std::size_t highest = statusKilobytes("VmHWM:");
    // VmHWM is in KiB; multiplying by 1024 gives bytes. For example, 10240 KiB at reset and a peak
    // of 12288 KiB gives 2097152.
    return highest > residentAtReset ? (highest - residentAtReset) * 1024 : 0;
}

}  // namespace bench

void* operator new(std::size_t size) { return bench::allocate(size); }
void* operator new[](std::size_t size) { return bench::allocate(size); }
void operator delete(void* memory) noexcept { bench::release(memory); }
void operator delete[](void* memory) noexcept { bench::release(memory); }
void operator delete(void* memory, std::size_t) noexcept { bench::release(memory); }
void operator delete[](void* memory, std::size_t) noexcept { bench::release(memory); }

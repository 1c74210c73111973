#pragma once

#include "linux_host/toolkit/toolkit.h"

#include <filesystem>

namespace bench {

// The service-call benchmark's reference: a bare script-message round trip with
// nothing behind it, in the same program and page as the real bridge, so both
// run under the same conditions. Only the benchmark's own program has it
// (softphone_bench.cpp). Also reports the program's own resident memory,
// since only native code can read it.
inline constexpr const char* benchFloorHandlerName = "benchFloor";

// Main thread. The handler lives as long as the content manager; `view` must
// too (it is not referenced, to keep the two from holding each other).
// Durable writes go into `scratch`, made when first needed.
void installBenchFloor(WebKitUserContentManager* manager, WebKitWebView* view, std::filesystem::path scratch);

}  // namespace bench

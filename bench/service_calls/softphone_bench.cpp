// The softphone as the service-call benchmark runs it: the very same launch and
// application, with the bare reference channel beside the bridge, so that
// both are measured in one program and one page.
#include <filesystem>

#include "bench/service_calls/bench_floor.h"
#include "linux_host/launch/run_application.h"

int main(int argc, char** argv) {
    linux_host::LaunchExtensions extensions;
    extensions.addMessageHandlers = [](WebKitUserContentManager* manager, WebKitWebView* view,
                                       const std::filesystem::path& dataDirectory) {
        bench::installBenchFloor(manager, view, dataDirectory / "bench-floor");
    };
    extensions.oneRequestCalls = true;
    return linux_host::runApplication(argc, argv, "AppDelegate", extensions);
}

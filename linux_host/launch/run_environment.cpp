/*
 * Sets the run's process-wide environment: a private umask, a refusal of the sandbox-off variable,
 * the driver address kept only with --webdriver, the inspector's HTTP variable always cleared, and
 * WebKit's cache home pointed at a chosen folder.
 */
#include "linux_host/launch/run_environment.h"

#include <sys/stat.h>

#include <cstdlib>

#include "linux_host/launch/webdriver_launch.h"

namespace linux_host {

void makeFilesPrivate() { ::umask(077); }

std::optional<std::string> settleWebKitVariables(const LaunchOptions& options, std::string& driverAddress) {
    if (std::getenv(sandboxOffVariable))
        return std::string(sandboxOffVariable) +
               " is set: it turns off the sandbox that keeps the web app's pages from the rest of the machine, "
               "and the softphone does not run without it; unset the variable";
    // WebKit opens its remote inspector wherever these say.
    if (options.webDriver) {
        const char* address = std::getenv(driverAddressVariable);
        // A missing variable goes in as nullopt, so driverAddressProblem judges that case too; the
        // address is stored only when it reports no problem.
        if (auto problem = driverAddressProblem(address ? std::optional<std::string>(address) : std::nullopt))
            return problem;
        driverAddress = address;
    } else {
        // Without --webdriver the variable is removed, so no remote inspector opens for a driver
        // nobody asked for.
        unsetenv(driverAddressVariable);
    }
    unsetenv(inspectorHttpVariable);
    return std::nullopt;
}

void useCacheFolder(const std::filesystem::path& cacheFolder) { setenv(cacheHomeVariable, cacheFolder.c_str(), 1); }

}  // namespace linux_host

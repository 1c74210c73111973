// The softphone with a message key its test pages know: a page that plays one
// which has learnt the key, the worst a page of the bundle could be, and can
// post anything at all to the channel's handler as the channel's own.
#include "linux_host/launch/run_application.h"
#include "tests/end_to_end/known_key.h"

int main(int argc, char** argv) {
    linux_host::LaunchExtensions extensions;
    extensions.fixedMessageKey = test_support::knownMessageKey;
    return linux_host::runApplication(argc, argv, "AppDelegate", extensions);
}

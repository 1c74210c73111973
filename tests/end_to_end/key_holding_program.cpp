// The softphone with a message key its test pages know: a page that plays one
// which has learnt the key, the worst a page of the bundle could be, and can
// post anything at all to the bridge's handler as the bridge's own.
#include "linux_host/launch/run_application.h"
#include "tests/end_to_end/known_key.h"

int main(int argc, char** argv) {
    linuxhost::LaunchExtensions extensions;
    extensions.fixedMessageKey = testsupport::knownMessageKey;
    return linuxhost::runApplication(argc, argv, "AppDelegate", extensions);
}

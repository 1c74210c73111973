/*
 * Starts the application loop with the class registered as "AppDelegate".
 */
#include "platform/ui_kit.h"

int main(int argc, char** argv) {
    platform::UIApplicationMain(argc, argv, nullptr, "AppDelegate");
    return 0;
}

/*
 * Runs a callback once on GLib's default main loop after a delay; the callback is boxed on the
 * heap, run by runOnce and freed by forget when the source goes.
 */
#include "driver/main_loop.h"

#include <glib.h>

namespace driver {
namespace {

gboolean runOnce(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void forget(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void runAfter(std::chrono::milliseconds delay, std::function<void()> work) {
    g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), runOnce,
                       new std::function<void()>(std::move(work)), forget);
}

}  // namespace driver

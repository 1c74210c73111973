#pragma once

#include <glib.h>

#include <chrono>

namespace test_support {

// Iterates `context` (the default one when null), blocking between turns,
// until `done` holds after a turn. Whatever could make it hold arrives as a
// source of the context, which wakes the wait; a timeout source of its own
// ends it after `limit`, as a safety net. False when `done` never held.
template <typename Predicate>
bool iterateUntil(GMainContext* context, Predicate done, std::chrono::milliseconds limit) {
    bool expired = false;
    GSource* safetyNet = g_timeout_source_new(static_cast<guint>(limit.count()));
    g_source_set_callback(
        safetyNet,
        [](gpointer data) -> gboolean {
            *static_cast<bool*>(data) = true;
            return G_SOURCE_REMOVE;
        },
        &expired, nullptr);
    g_source_attach(safetyNet, context);
    while (!done() && !expired) g_main_context_iteration(context, TRUE);
    g_source_destroy(safetyNet);
    g_source_unref(safetyNet);
    return done();
}

}  // namespace test_support

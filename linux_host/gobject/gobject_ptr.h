#pragma once

// The one way the host owns a reference to a GObject: JSCContext, JSCValue,
// GtkWidget, WebKitWebView, WebKitWebContext, GInputStream and every other
// type derived from GObject. Nothing in the host calls g_object_ref or
// g_object_unref itself; it says which reference it was given instead:
//   adopt(p)  a reference the caller now owns ("transfer full": what
//             jsc_value_new_*, jsc_context_evaluate, *_new and *_finish give);
//   retain(p) a reference of its own to an object lent to the caller
//             ("transfer none": arguments of signal handlers, getters);
//   sink(p)   a new GTK widget, whose floating reference it takes over.
//
// Not for types outside the GObject hierarchy, which have their own unref and
// would be corrupted by g_object_unref: boxed and plain GLib types such as
// GVariant, GBytes, GError, GUri, GDateTime, WebKitJavascriptResult,
// WebKitScriptMessageReply, WebKitUserScript, WebKitSecurityOrigin. Nor for
// g_malloc'd text (g_autofree).
#include <glib-object.h>

#include <cstddef>
#include <utility>

namespace linux_host {

template <class T>
class GObjectPtr {
public:
    GObjectPtr() noexcept = default;
    GObjectPtr(std::nullptr_t) noexcept {}

    // Takes over the reference the caller was given (transfer full).
    [[nodiscard]] static GObjectPtr adopt(T* object) noexcept { return GObjectPtr(object); }
    // Adds a reference of its own (transfer none).
    [[nodiscard]] static GObjectPtr retain(T* object) noexcept {
        return GObjectPtr(object ? static_cast<T*>(g_object_ref(object)) : nullptr);
    }
    // Takes over a floating reference, or adds one to an object that has none.
    [[nodiscard]] static GObjectPtr sink(T* object) noexcept {
        return GObjectPtr(object ? static_cast<T*>(g_object_ref_sink(object)) : nullptr);
    }

    // Move-only: a second owner says so with retain(get()).
    GObjectPtr(GObjectPtr&& other) noexcept : object(std::exchange(other.object, nullptr)) {}
    GObjectPtr& operator=(GObjectPtr&& other) noexcept {
        if (this != &other) {
            reset();
            object = std::exchange(other.object, nullptr);
        }
        return *this;
    }
    GObjectPtr(const GObjectPtr&) = delete;
    GObjectPtr& operator=(const GObjectPtr&) = delete;
    ~GObjectPtr() { reset(); }

    T* get() const noexcept { return object; }
    explicit operator bool() const noexcept { return object != nullptr; }

    // Drops the reference, if any.
    void reset() noexcept {
        if (T* dropped = std::exchange(object, nullptr)) g_object_unref(dropped);
    }

    // Hands the reference to a C API that keeps it and drops it later through
    // `dropReleased` (g_object_set_data_full, g_signal_connect_data).
    [[nodiscard]] T* release() noexcept { return std::exchange(object, nullptr); }
    // A GDestroyNotify for a reference handed over with release().
    static void dropReleased(gpointer object) noexcept { adopt(static_cast<T*>(object)).reset(); }

private:
    explicit GObjectPtr(T* object) noexcept : object(object) {}

    T* object = nullptr;
};

}  // namespace linux_host

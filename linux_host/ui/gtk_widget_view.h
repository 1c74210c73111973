#pragma once

#include "linux_host/toolkit/toolkit.h"

#include "platform/ui_kit.h"

namespace linux_host {

// A view backed by a GTK widget; holds its own reference to the widget.
class GtkWidgetView final : public platform::UIView {
public:
    explicit GtkWidgetView(GtkWidget* widget) : handle(GTK_WIDGET(g_object_ref_sink(widget))) {}
    ~GtkWidgetView() override { g_object_unref(handle); }
    GtkWidgetView(const GtkWidgetView&) = delete;
    GtkWidgetView& operator=(const GtkWidgetView&) = delete;

    GtkWidget* widget() const { return handle; }

private:
    GtkWidget* handle;
};

}  // namespace linux_host

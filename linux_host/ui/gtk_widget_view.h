#pragma once

#include "linux_host/toolkit/toolkit.h"

#include "linux_host/gobject/gobject_ptr.h"
#include "platform/ui_kit.h"

namespace linux_host {

// A view backed by a GTK widget; holds its own reference to the widget.
class GtkWidgetView final : public platform::UIView {
public:
    explicit GtkWidgetView(GtkWidget* widget) : handle(GObjectPtr<GtkWidget>::sink(widget)) {}

    GtkWidget* widget() const { return handle.get(); }

private:
    const GObjectPtr<GtkWidget> handle;
};

}  // namespace linux_host

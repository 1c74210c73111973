/*
 * Wraps a GTK toplevel window made by the toolkit, keeping its own reference and destroying the
 * window when the wrapper goes away. A root controller's view is attached at once only on a
 * visible window; otherwise makeKeyAndVisible attaches it just before presenting. GtkWindowScene
 * passes its callback to each window it makes, through make_shared, which shared_from_this needs.
 */
#include "linux_host/ui/gtk_window.h"

#include <utility>

#include "linux_host/ui/gtk_widget_view.h"

namespace linux_host {

GtkUIWindow::GtkUIWindow(std::function<void(const std::shared_ptr<platform::UIWindow>&)> onKeyAndVisible)
    : window(GObjectPtr<GtkWindow>::retain(toolkit::newWindow())), onKeyAndVisible(std::move(onKeyAndVisible)) {
    gtk_window_set_title(window.get(), "Softphone");
    gtk_window_set_default_size(window.get(), 390, 844);
}

GtkUIWindow::~GtkUIWindow() { toolkit::destroyWindow(window.get()); }

void GtkUIWindow::setRootViewController(std::shared_ptr<platform::UIViewController> controller) {
    UIWindow::setRootViewController(std::move(controller));
    if (gtk_widget_get_visible(GTK_WIDGET(window.get()))) showRootView();
}

void GtkUIWindow::makeKeyAndVisible() {
    key = true;
    // Runs before showRootView, so a root the callback sets on a not yet visible window still
    // appears.
    if (onKeyAndVisible) onKeyAndVisible(shared_from_this());
    showRootView();
    gtk_window_present(window.get());
}

void GtkUIWindow::showRootView() {
    const auto root = rootViewController();
    if (!root) {
        toolkit::setWindowChild(window.get(), nullptr);
        return;
    }
    // A view that is not a GtkWidgetView leaves the window empty.
    const auto view = std::dynamic_pointer_cast<GtkWidgetView>(root->view());
    toolkit::setWindowChild(window.get(), view ? view->widget() : nullptr);
}

std::shared_ptr<platform::UIWindow> GtkWindowScene::makeWindow() {
    return std::make_shared<GtkUIWindow>(onKeyAndVisible);
}

}  // namespace linux_host

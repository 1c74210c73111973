#include "linux_host/ui/gtk_window.h"

#include <utility>

#include "linux_host/ui/gtk_widget_view.h"

namespace linux_host {

GtkUIWindow::GtkUIWindow(std::function<void(const std::shared_ptr<platform::UIWindow>&)> onKeyAndVisible)
    : window(toolkit::newWindow()), onKeyAndVisible(std::move(onKeyAndVisible)) {
    // GTK owns toplevel windows; this reference keeps the object for us.
    g_object_ref(window);
    gtk_window_set_title(window, "Softphone");
    gtk_window_set_default_size(window, 390, 844);
}

GtkUIWindow::~GtkUIWindow() {
    toolkit::destroyWindow(window);
    g_object_unref(window);
}

void GtkUIWindow::setRootViewController(std::shared_ptr<platform::UIViewController> controller) {
    UIWindow::setRootViewController(std::move(controller));
    if (gtk_widget_get_visible(GTK_WIDGET(window))) showRootView();
}

void GtkUIWindow::makeKeyAndVisible() {
    key = true;
    if (onKeyAndVisible) onKeyAndVisible(shared_from_this());
    showRootView();
    gtk_window_present(window);
}

void GtkUIWindow::showRootView() {
    const auto root = rootViewController();
    if (!root) {
        toolkit::setWindowChild(window, nullptr);
        return;
    }
    const auto view = std::dynamic_pointer_cast<GtkWidgetView>(root->view());
    toolkit::setWindowChild(window, view ? view->widget() : nullptr);
}

std::shared_ptr<platform::UIWindow> GtkWindowScene::makeWindow() {
    return std::make_shared<GtkUIWindow>(onKeyAndVisible);
}

}  // namespace linux_host

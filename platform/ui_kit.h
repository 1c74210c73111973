#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/json.h"
#include "platform/mutex.h"
#include "platform/web_bridge.h"

// The narrow part of the phone's user-interface framework that the
// application host is written against: the application and its delegate,
// scenes and their delegates, windows, view controllers, storyboards, and the
// web-view shell's bridge view controller. The host supplies the concrete
// objects through `UIKitHost`.
namespace platform {

class UIResponder {
public:
    virtual ~UIResponder() = default;
};

// What a view controller shows; only the host knows what is inside.
class UIView {
public:
    virtual ~UIView() = default;
};

// What a storyboard hands to the view controllers it makes.
class NSCoder {
public:
    virtual ~NSCoder() = default;
};

// A bundle of resources; the host's main bundle when none is named.
class NSBundle {
public:
    virtual ~NSBundle() = default;
};

struct URL {
    std::string absoluteString;
    friend bool operator==(const URL&, const URL&) = default;
};

inline constexpr const char* NSUserActivityTypeBrowsingWeb = "NSUserActivityTypeBrowsingWeb";

struct NSUserActivity {
    std::string activityType;
    std::optional<URL> webpageURL;
};

using LaunchOptions = std::map<std::string, JsonValue>;
using OpenURLOptions = std::map<std::string, JsonValue>;
// Objects the system should restore after a continued activity.
using RestorableObjects = std::vector<std::shared_ptr<UIResponder>>;

class UIViewController;
class UIWindow;
class UIWindowScene;
class UIApplication;

class UIViewController : public UIResponder, public std::enable_shared_from_this<UIViewController> {
public:
    // The view, loaded on first use: `loadView`, then `viewDidLoad`.
    std::shared_ptr<UIView> view() {
        loadViewIfNeeded();
        return loadedView;
    }
    void loadViewIfNeeded() {
        if (viewLoaded) return;
        viewLoaded = true;
        loadView();
        viewDidLoad();
    }
    bool isViewLoaded() const { return viewLoaded; }

    // Makes the view; the default is an empty one of the host.
    virtual void loadView();
    virtual void viewDidLoad() {}

protected:
    void setView(std::shared_ptr<UIView> view) { loadedView = std::move(view); }

private:
    bool viewLoaded = false;
    std::shared_ptr<UIView> loadedView;
};

class UIWindow : public UIResponder {
public:
    std::shared_ptr<UIViewController> rootViewController() const { return root; }
    // Shows the controller's view (loading it) once the window is visible.
    virtual void setRootViewController(std::shared_ptr<UIViewController> controller) { root = std::move(controller); }
    virtual void makeKeyAndVisible() = 0;
    virtual bool isKeyWindow() const = 0;

private:
    std::shared_ptr<UIViewController> root;
};

struct UISceneSession {
    std::string role;
    std::string configurationName;
};

struct UISceneConnectionOptions {
    std::vector<URL> urlContexts;
};

class UIScene : public UIResponder {};

class UIWindowScene : public UIScene {
public:
    // `UIWindow(windowScene:)`: a new window shown in this scene.
    virtual std::shared_ptr<UIWindow> makeWindow() = 0;
};

class UISceneDelegate : public UIResponder {
public:
    virtual void sceneWillConnectTo(const std::shared_ptr<UIScene>& scene, const UISceneSession& session,
                                    const UISceneConnectionOptions& options) = 0;
    virtual void sceneDidDisconnect(UIScene&) {}
    virtual void sceneDidBecomeActive(UIScene&) {}
    virtual void sceneWillResignActive(UIScene&) {}
    virtual void sceneWillEnterForeground(UIScene&) {}
    virtual void sceneDidEnterBackground(UIScene&) {}
};

class UIWindowSceneDelegate : public UISceneDelegate {
public:
    // The delegate's read-write `window` property.
    virtual std::shared_ptr<UIWindow> window() const = 0;
    virtual void setWindow(std::shared_ptr<UIWindow> window) = 0;
};

class UIApplicationDelegate {
public:
    virtual ~UIApplicationDelegate() = default;

    virtual bool applicationDidFinishLaunching(UIApplication&, const LaunchOptions&) { return true; }
    virtual bool applicationOpenURL(UIApplication&, const URL&, const OpenURLOptions&) { return false; }
    virtual bool applicationContinueUserActivity(UIApplication&, const NSUserActivity&,
                                                 std::function<void(RestorableObjects)>) {
        return false;
    }
    virtual void applicationWillResignActive(UIApplication&) {}
    virtual void applicationDidEnterBackground(UIApplication&) {}
    virtual void applicationWillEnterForeground(UIApplication&) {}
    virtual void applicationDidBecomeActive(UIApplication&) {}
    virtual void applicationWillTerminate(UIApplication&) {}

    // The delegate's read-write `window` property.
    virtual std::shared_ptr<UIWindow> window() const { return nullptr; }
    virtual void setWindow(std::shared_ptr<UIWindow>) {}
};

// The one application object of the process.
class UIApplication {
public:
    virtual ~UIApplication() = default;
    virtual std::shared_ptr<UIApplicationDelegate> delegate() const = 0;
};

class UIStoryboard {
public:
    virtual ~UIStoryboard() = default;
    // Empty when the storyboard names no initial view controller.
    virtual std::shared_ptr<UIViewController> instantiateInitialViewController() = 0;

    // `UIStoryboard(name:bundle:)`; the main bundle when `bundle` is null.
    static std::shared_ptr<UIStoryboard> named(const std::string& name, NSBundle* bundle = nullptr);
};

// The web-view shell's process-wide forwarder of opened URLs and continued
// user activities.
class ApplicationEventForwarder {
public:
    virtual ~ApplicationEventForwarder() = default;
    virtual bool openURL(UIApplication& application, const URL& url, const OpenURLOptions& options) = 0;
    virtual bool continueUserActivity(UIApplication& application, const NSUserActivity& activity,
                                      std::function<void(std::optional<RestorableObjects>)> restorationHandler) = 0;

    static ApplicationEventForwarder& shared();
};

// What the shell's bridge view controller builds while its view loads.
class BridgedWebView {
public:
    virtual ~BridgedWebView() = default;
    virtual std::shared_ptr<WebBridge> bridge() const = 0;
    virtual std::shared_ptr<UIView> view() const = 0;
    // Starts loading the web application from the application bundle.
    virtual void loadWebApplication() = 0;
};

// The shell's bridge view controller. Loading its view creates the bridge
// and the web view and then calls `bridgeDidLoad`; its `viewDidLoad` starts
// loading the web application.
class BridgeViewController : public UIViewController {
public:
    BridgeViewController() = default;
    BridgeViewController(std::optional<std::string> /*nibName*/, NSBundle* /*bundle*/) {}
    explicit BridgeViewController(NSCoder& /*coder*/) {}

    // Empty until the view has been loaded.
    std::shared_ptr<WebBridge> bridge() const { return shell ? shell->bridge() : nullptr; }

    void loadView() override;
    void viewDidLoad() override {
        if (shell) shell->loadWebApplication();
    }

    // The after-load hook: the bridge exists, the web application is not loading yet.
    virtual void bridgeDidLoad() {}

private:
    std::unique_ptr<BridgedWebView> shell;
};

// The host side of this framework: the concrete views, windows, storyboards
// and shell. Installed once at start-up, before any view controller loads.
class UIKitHost {
public:
    virtual ~UIKitHost() = default;
    virtual std::shared_ptr<UIView> makePlainView() = 0;
    // Empty when the host cannot make a web view.
    virtual std::unique_ptr<BridgedWebView> makeBridgedWebView() = 0;
    virtual std::shared_ptr<UIStoryboard> storyboard(const std::string& name, NSBundle* bundle) = 0;
    virtual ApplicationEventForwarder& applicationEventForwarder() = 0;

    static UIKitHost* installed() { return slot(); }
    // Not thread-safe: install before other threads start.
    static void install(UIKitHost* host) { slot() = host; }

private:
    static UIKitHost*& slot() {
        static UIKitHost* host = nullptr;
        return host;
    }
};

inline void UIViewController::loadView() {
    if (auto* host = UIKitHost::installed()) setView(host->makePlainView());
}

inline void BridgeViewController::loadView() {
    if (auto* host = UIKitHost::installed()) shell = host->makeBridgedWebView();
    if (shell) setView(shell->view());
    bridgeDidLoad();
}

inline std::shared_ptr<UIStoryboard> UIStoryboard::named(const std::string& name, NSBundle* bundle) {
    auto* host = UIKitHost::installed();
    return host ? host->storyboard(name, bundle) : nullptr;
}

inline ApplicationEventForwarder& ApplicationEventForwarder::shared() {
    return UIKitHost::installed()->applicationEventForwarder();
}

// Classes by name, as the runtime finds them for the launch configuration and
// storyboards. A class made by a storyboard is constructed from an `NSCoder`
// when it has such a constructor.
class NSClassRegistry {
public:
    using Factory = std::function<std::shared_ptr<void>(NSCoder* coder)>;

    struct Entry {
        Factory make;
        // Each base the instances may be asked for, by the base's kind.
        std::function<std::shared_ptr<UIApplicationDelegate>(const std::shared_ptr<void>&)> asApplicationDelegate;
        std::function<std::shared_ptr<UISceneDelegate>(const std::shared_ptr<void>&)> asSceneDelegate;
        std::function<std::shared_ptr<UIViewController>(const std::shared_ptr<void>&)> asViewController;
    };

    template <typename T>
    static void add(const std::string& name) {
        Entry entry;
        entry.make = [](NSCoder* coder) -> std::shared_ptr<void> {
            if constexpr (std::is_constructible_v<T, NSCoder&>) {
                if (coder) return std::make_shared<T>(*coder);
            }
            if constexpr (std::is_default_constructible_v<T>) {
                return std::make_shared<T>();
            } else {
                return nullptr;
            }
        };
        if constexpr (std::is_base_of_v<UIApplicationDelegate, T>)
            entry.asApplicationDelegate = [](const std::shared_ptr<void>& p) { return std::static_pointer_cast<T>(p); };
        if constexpr (std::is_base_of_v<UISceneDelegate, T>)
            entry.asSceneDelegate = [](const std::shared_ptr<void>& p) { return std::static_pointer_cast<T>(p); };
        if constexpr (std::is_base_of_v<UIViewController, T>)
            entry.asViewController = [](const std::shared_ptr<void>& p) { return std::static_pointer_cast<T>(p); };
        MutexLock lock(mutex());
        entries()[name] = std::move(entry);
    }

    static std::optional<Entry> find(const std::string& name) {
        MutexLock lock(mutex());
        const auto it = entries().find(name);
        if (it == entries().end()) return std::nullopt;
        return it->second;
    }

    static std::shared_ptr<UIApplicationDelegate> makeApplicationDelegate(const std::string& name) {
        const auto entry = find(name);
        if (!entry || !entry->asApplicationDelegate) return nullptr;
        return entry->asApplicationDelegate(entry->make(nullptr));
    }
    static std::shared_ptr<UISceneDelegate> makeSceneDelegate(const std::string& name) {
        const auto entry = find(name);
        if (!entry || !entry->asSceneDelegate) return nullptr;
        return entry->asSceneDelegate(entry->make(nullptr));
    }
    static std::shared_ptr<UIViewController> makeViewController(const std::string& name, NSCoder* coder) {
        const auto entry = find(name);
        if (!entry || !entry->asViewController) return nullptr;
        return entry->asViewController(entry->make(coder));
    }

private:
    static Mutex& mutex() {
        static Mutex m;
        return m;
    }
    static std::map<std::string, Entry>& entries() REQUIRES(mutex()) {
        static std::map<std::string, Entry> all;
        return all;
    }
};

// Registers `T` under `name` when the program starts.
template <typename T>
struct NSClassRegistration {
    explicit NSClassRegistration(const char* name) { NSClassRegistry::add<T>(name); }
};

// The program's hand-over to the user-interface run loop: makes the
// application object (the default one when `principalClassName` is null) and
// the delegate of class `delegateClassName`, launches, and runs until the
// program ends.
int UIApplicationMain(int argc, char** argv, const char* principalClassName, const char* delegateClassName);

}  // namespace platform

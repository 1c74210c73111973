#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/notifications.h"
#include "platform/ui_kit.h"

namespace app {

// The application delegate: registers the incoming-call notification category,
// asks for notification authorization, hands Answer and Decline chosen on a
// notification to the web application, and forwards opened URLs and continued
// user activities to the web-view shell.
class AppDelegate : public platform::UIResponder,
                    public platform::UIApplicationDelegate,
                    public platform::UNUserNotificationCenterDelegate,
                    public std::enable_shared_from_this<AppDelegate> {
public:
    AppDelegate() = default;

    bool applicationDidFinishLaunching(platform::UIApplication& application,
                                       const platform::LaunchOptions& launchOptions) override;
    bool applicationOpenURL(platform::UIApplication& application, const platform::URL& url,
                            const platform::OpenURLOptions& options) override;
    bool applicationContinueUserActivity(platform::UIApplication& application,
                                         const platform::NSUserActivity& userActivity,
                                         std::function<void(platform::RestorableObjects)> restorationHandler) override;
    void applicationWillResignActive(platform::UIApplication&) override {}
    void applicationDidEnterBackground(platform::UIApplication&) override {}
    void applicationWillEnterForeground(platform::UIApplication&) override {}
    void applicationDidBecomeActive(platform::UIApplication&) override {}
    void applicationWillTerminate(platform::UIApplication&) override {}

    // May run on any thread; the completion handler is called before returning.
    void didReceiveNotificationResponse(platform::UNUserNotificationCenter& center,
                                        const platform::UNNotificationResponse& response,
                                        std::function<void()> completionHandler) override;

    // Main queue only.
    std::shared_ptr<platform::UIWindow> window() const override { return storedWindow; }
    void setWindow(std::shared_ptr<platform::UIWindow> window) override { storedWindow = std::move(window); }

    // The one-shot script that calls the web application's action handler;
    // its completion value tells whether it could.
    static std::string notificationActionScript(const std::string& actionIdentifier);

private:
    void deliverNotificationAction(const std::string& actionIdentifier);

    std::shared_ptr<platform::UIWindow> storedWindow;
};

}  // namespace app

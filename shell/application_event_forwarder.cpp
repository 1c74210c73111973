/*
 * Keeps the last URL the application was opened with or handed through a web-browsing activity,
 * and passes each one to the current listener. The mutex guards only the stored URL and the
 * listener.
 */
#include "shell/application_event_forwarder.h"

#include <utility>

namespace shell {

bool ApplicationEventForwarder::openURL(platform::UIApplication&, const platform::URL& url,
                                        const platform::OpenURLOptions&) {
    tell(url);
    return true;
}

bool ApplicationEventForwarder::continueUserActivity(
    platform::UIApplication&, const platform::NSUserActivity& activity,
    std::function<void(std::optional<platform::RestorableObjects>)>) {
    // Other activity types, and activities without a page URL, are declined and neither stored nor
    // forwarded.
    if (activity.activityType != platform::NSUserActivityTypeBrowsingWeb || !activity.webpageURL) return false;
    tell(*activity.webpageURL);
    return true;
}

void ApplicationEventForwarder::setListener(Listener newListener) {
    platform::MutexLock lock(mutex);
    listener = std::move(newListener);
}

std::optional<platform::URL> ApplicationEventForwarder::lastURL() const {
    platform::MutexLock lock(mutex);
    return last;
}

void ApplicationEventForwarder::tell(const platform::URL& url) {
    Listener current;
    {
        platform::MutexLock lock(mutex);
        last = url;
        current = listener;
    }
    // The listener runs outside the lock, so it may call setListener or lastURL without
    // deadlocking. A copy taken just before replacement may still run once.
    if (current) current(url);
}

}  // namespace shell

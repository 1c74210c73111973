#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "platform/mutex.h"
#include "platform/ui_kit.h"

namespace shell {

// The shell's forwarder of opened URLs and continued user activities. It
// keeps what it was told for whoever listens (the web layer, when it cares).
class ApplicationEventForwarder final : public platform::ApplicationEventForwarder {
public:
    using Listener = std::function<void(const platform::URL& url)>;

    // Every URL is accepted.
    bool openURL(platform::UIApplication& application, const platform::URL& url,
                 const platform::OpenURLOptions& options) override;
    // Accepted only for a web-browsing activity that carries a page URL; the
    // restoration handler is never called.
    bool continueUserActivity(platform::UIApplication& application, const platform::NSUserActivity& activity,
                              std::function<void(std::optional<platform::RestorableObjects>)> restorationHandler) override;

    void setListener(Listener listener);
    std::optional<platform::URL> lastURL() const;

private:
    void tell(const platform::URL& url);

    mutable platform::Mutex mutex;
    std::optional<platform::URL> last GUARDED_BY(mutex);
    Listener listener GUARDED_BY(mutex);
};

}  // namespace shell

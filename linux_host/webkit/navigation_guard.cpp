#include "linux_host/webkit/navigation_guard.h"

#include <string>
#include <utility>

#include "linux_host/webkit/navigation_policy.h"

namespace linux_host {
namespace {

std::string text(const char* value) { return value ? value : ""; }

}  // namespace

NavigationGuard::NavigationGuard(WebKitWebView* view, std::filesystem::path webDirectory, shell::Console console,
                                 std::function<void()> loadWebApplication)
    : view(view),
      webDirectory(std::move(webDirectory)),
      console(std::move(console)),
      loadWebApplication(std::move(loadWebApplication)) {
    g_signal_connect(view, "decide-policy", G_CALLBACK(decidePolicy), this);
}

NavigationGuard::~NavigationGuard() { g_signal_handlers_disconnect_by_data(view, this); }

// Nothing opens a new window either.
gboolean NavigationGuard::decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                       gpointer data) {
    auto* guard = static_cast<NavigationGuard*>(data);
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            webkit_policy_decision_ignore(decision);
            return TRUE;
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            auto* action =
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const std::string uri = text(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
            if (const auto refusal = refusalLine(uri, navigationVerdict(guard->webDirectory, uri))) {
                guard->console(*refusal);
                webkit_policy_decision_ignore(decision);
            } else {
                webkit_policy_decision_use(decision);
            }
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            // Only here does WebKitGTK tell the top frame's document apart.
            auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            const std::string uri =
                text(webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response)));
            // A frame's document may be anything the navigation policy let
            // through but a history route, which only a top document gets.
            if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) {
                const auto refusal = frameDocumentRefusal(guard->webDirectory, uri);
                if (!refusal) return FALSE;
                guard->console(*refusal);
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
            if (isBundlePage(guard->webDirectory, uri)) return FALSE;
            guard->console(notAPageLine(uri));
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }
    return FALSE;
}

// Top documents that need no response (about:srcdoc) get past the checks
// above; once one is in, the bundle's page is all that can bring the app back.
void NavigationGuard::documentCommitted(const std::string& uri) {
    if (isBundlePage(webDirectory, uri)) return;
    console(leftTheBundleLine(uri));
    loadWebApplication();
}

}  // namespace linux_host

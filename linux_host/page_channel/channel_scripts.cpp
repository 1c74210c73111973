/*
 * Builds the scripts run in the bundle's pages: a bootstrap that calls the built-in page side with
 * one settings object, and one statement per service that exposes its method names. The settings
 * take the key, the handler name, the upload address and header, and the call limits with their
 * refusal texts straight from the native constants.
 */
#include "linux_host/page_channel/channel_scripts.h"

#include "linux_host/page_channel/channel_uploads.h"
#include "linux_host/page_channel/call_limits.h"
#include "linux_host/bundle/bundle_path.h"

namespace linux_host::channel_scripts {
namespace {

// The call limits as the page side reads them, from their one home.
platform::JsonValue limitsForPage() {
    using calllimits::Excess;
    // Every number and refusal text comes from calllimits, so the page is handed exactly the
    // values native code checks against.
    return {{"maxValues", calllimits::maxValues},
            {"maxArrayLength", calllimits::maxArrayLength},
            {"maxKeys", calllimits::maxKeys},
            {"maxDepth", calllimits::maxDepth},
            {"maxUploadBytes", calllimits::maxUploadBytes},
            {"longStringLength", calllimits::longStringLength},
            {"longStringPieceLength", calllimits::longStringPieceLength},
            {"refusals",
             {{"values", calllimits::refusal(Excess::values)},
              {"arrayLength", calllimits::refusal(Excess::arrayLength)},
              {"keys", calllimits::refusal(Excess::keys)},
              {"depth", calllimits::refusal(Excess::depth)}}}};
}

}  // namespace

std::string bootstrap(const std::string& key, bool consoleThroughWebKit, bool oneRequestCalls) {
    platform::JsonValue settings = {{"key", key},
                                          {"handlerName", messageHandlerName},
                                          {"uploadAddress", std::string(bundleOrigin) + std::string(uploadPath)},
                                          {"uploadKeyHeader", std::string(uploadKeyHeader)},
                                          {"limits", limitsForPage()},
                                          {"consoleThroughWebKit", consoleThroughWebKit}};
    // Present only for one-request calls: the bundle origin joined with callPath.
    if (oneRequestCalls) settings["callAddress"] = std::string(bundleOrigin) + callPath;
    // One statement, pageChannelFunction(<settings literal>);, followed by a newline.
    return std::string(pageChannelFunction) + "(" + scriptLiteral(settings) + ");\n";
}

std::string exposure(const std::string& scriptName, const std::vector<platform::ServiceMethod>& methods) {
    platform::JsonValue names = platform::JsonValue::array();
    for (const auto& method : methods) names.push_back(method.name);
    // The && guard makes the statement do nothing on a page without window.__nativeChannel. For
    // methods dial and hangUp, the second argument is the literal of ["dial", "hangUp"].
    return "window.__nativeChannel && window.__nativeChannel.expose(" + scriptLiteral(scriptName) + ", " +
           scriptLiteral(names) + ");";
}

}  // namespace linux_host::channel_scripts

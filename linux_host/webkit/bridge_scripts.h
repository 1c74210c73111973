#pragma once

#include <string>
#include <vector>

#include "platform/json.h"
#include "platform/web_bridge.h"

namespace linuxhost {

// The page side of the bridge. Every document of the bundle gets, at its
// start, `window.__nativeBridge`, which posts calls and console lines as JSON
// text to the script message handler `messageHandlerName` and settles each
// call's promise when native code evaluates the answer script.
namespace bridgescripts {

inline constexpr const char* messageHandlerName = "softphoneBridge";

std::string bootstrap();

// Installs `window.<scriptName>` with one promise-returning function per method.
std::string exposure(const std::string& scriptName, const std::vector<platform::ServiceMethod>& methods);

// Settles the call `callId` of the page: resolves with `result`, or rejects
// with an `Error` whose message is `message` and nothing else.
std::string resolution(const std::string& callId, const platform::ResultObject& result);
std::string rejection(const std::string& callId, const std::string& message);

// `value` as JSON text that is also a valid script literal.
std::string scriptLiteral(const platform::JsonValue& value);

}  // namespace bridgescripts
}  // namespace linuxhost

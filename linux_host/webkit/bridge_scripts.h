#pragma once

#include <string>
#include <vector>

#include "platform/json.h"
#include "platform/web_bridge.h"

namespace linuxhost {

// The page side of the bridge. Every top document of the bundle gets, at its
// start, `window.__nativeBridge`, which posts calls and console lines as
// structured values to the script message handler `messageHandlerName` (a
// handler with reply), each with the key it was given:
//   a call            [key, service, method, options, number], or
//                     [key, service, method, options, {name: [piece, ...]}, number]
//                     where the long string options travel apart in pieces,
//                     or, for strict base64 text, {name: {upload: number}}
//                     once its bytes were posted to `uploadPath` (bridge_uploads.h)
//   a console line    {kind: 'console', key, level, line}
// Options over the call limits (call_limits.h) are refused before they are posted.
// and settles each call's promise from the reply, the JSON text of
// [true, value] or [false, message]; or, when the reply is `true`, from
// scripts: `window.__nativeBridge.piece(number, text)` for each piece of the
// answer's long string, then `window.__nativeBridge.settle(number,
// [true, value], name)`, which puts the pieces together as member `name` of
// `value` (see answer_script.h). An empty reply means the call was not
// delivered.
namespace bridgescripts {

inline constexpr const char* messageHandlerName = "softphoneBridge";

std::string bootstrap(const std::string& key);

// Installs `window.<scriptName>` with one promise-returning function per method.
std::string exposure(const std::string& scriptName, const std::vector<platform::ServiceMethod>& methods);

// `value` as JSON text that is also a valid script literal.
std::string scriptLiteral(const platform::JsonValue& value);

}  // namespace bridgescripts
}  // namespace linuxhost

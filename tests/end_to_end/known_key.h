#pragma once

namespace test_support {

// The message key of the key-holding program (key_holding_program.cpp); the
// hostile page test hands it to its page as `window.knownKey`.
inline constexpr const char* knownMessageKey = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";

}  // namespace test_support

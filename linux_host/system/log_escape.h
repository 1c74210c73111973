#pragma once

#include <string>
#include <string_view>

namespace linux_host {

// A value made fit for one line of log text: whatever it holds, it neither
// ends the line nor steers the terminal that shows it, and it reads back
// unambiguously. Written as escapes: the backslash itself ("\\"), line feed
// ("\n"), carriage return ("\r"), tab ("\t") and escape ("\e"); every other
// C0 control, DEL, every C1 control, the line and paragraph separators and the
// bidirectional embeddings, overrides and isolates as "\u{<hex>}"; and each
// byte that is not part of well-formed UTF-8 as "\x<two hex digits>". All
// other text, any other UTF-8 included, stays as it is.
std::string escapeLogValue(std::string_view value);

}  // namespace linux_host

#include "linux_host/webkit/script_dialog_policy.h"

#include "linux_host/system/log_escape.h"

namespace linux_host {
namespace {

// Cut at a character's start, so that the text stays well-formed where it was.
std::string boundedMessage(std::string_view message) {
    if (message.size() <= scriptDialogMessageBytes) return std::string(message);
    std::size_t end = scriptDialogMessageBytes;
    while (end > 0 && (static_cast<unsigned char>(message[end]) & 0xC0) == 0x80) --end;
    return std::string(message.substr(0, end)) + "… (" + std::to_string(message.size() - end) + " more bytes)";
}

// Inside the line's quotes: escaped as log values are, and its own quotes too,
// so that the page cannot end the quoted text and write the rest of the line.
std::string quoted(std::string_view message) {
    std::string text;
    for (const char c : escapeLogValue(boundedMessage(message))) {
        if (c == '"') text += '\\';
        text += c;
    }
    return "\"" + text + "\"";
}

}  // namespace

bool someoneAtScreen(bool headless, bool automation, bool givenDisplay) {
    return !headless && !(automation && !givenDisplay);
}

ScriptDialogAnswerer scriptDialogAnswerer(bool webDriver, bool someoneAtScreen) {
    if (webDriver) return ScriptDialogAnswerer::driver;
    return someoneAtScreen ? ScriptDialogAnswerer::person : ScriptDialogAnswerer::program;
}

ScriptDialogAnswer answerWithoutAnyone(ScriptDialogKind kind, std::string_view message) {
    const char* dialog = "alert";
    const char* answer = "dismissed";
    bool confirmed = false;
    switch (kind) {
    case ScriptDialogKind::alert:
        break;
    case ScriptDialogKind::confirm:
        dialog = "confirm";
        answer = "false";
        break;
    case ScriptDialogKind::prompt:
        dialog = "prompt";
        answer = "null";
        break;
    case ScriptDialogKind::beforeUnload:
        // Browsers show their own words for it, not the page's; so does the line.
        return {true, "⚡️  beforeunload answered: leave", {{"dialog", "beforeunload"}, {"answer", "leave"}}};
    }
    return {confirmed, "⚡️  " + std::string(dialog) + "(" + quoted(message) + ") answered: " + answer,
            {{"dialog", dialog}, {"message", boundedMessage(message)}, {"answer", answer}}};
}

}  // namespace linux_host

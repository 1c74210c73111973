#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/json.h"

namespace linux_host {

// The dialogs a page's script may open.
enum class ScriptDialogKind { alert, confirm, prompt, beforeUnload };

// Who answers a page's dialog: the program at once, the WebDriver driver
// (its user-prompt handling and alert commands), or the person at the
// screen, in GTK's dialog.
enum class ScriptDialogAnswerer { program, driver, person };

// Whether a person may be watching: not with --headless, nor with
// --automation on a display the program was not given.
bool someoneAtScreen(bool headless, bool automation, bool givenDisplay);

// A driver that started the program owns the dialogs; else the person at the
// screen, if any; else nobody would ever answer, so the program does.
ScriptDialogAnswerer scriptDialogAnswerer(bool webDriver, bool someoneAtScreen);

// The program's answer to a dialog nobody is there to answer, as a page
// takes it when a person closes the dialog: alert dismissed, confirm false,
// prompt null, and beforeunload leaves the page.
struct ScriptDialogAnswer {
    // For confirm and beforeunload: whether the page hears "OK" (leave the page).
    bool confirmed = false;
    // The line on standard output, e.g. `⚡️  confirm("Delete?") answered: false`.
    std::string line;
    // The timeline's event: {dialog, message?, answer}.
    platform::JsonValue event;
};

// The page's message is shown at most this long (in bytes of UTF-8), cut at
// a character's start with a note of how much was left out.
inline constexpr std::size_t scriptDialogMessageBytes = 200;

// `message` is the page's text, untrusted: escaped as log values are, and cut.
ScriptDialogAnswer answerWithoutAnyone(ScriptDialogKind kind, std::string_view message);

}  // namespace linux_host

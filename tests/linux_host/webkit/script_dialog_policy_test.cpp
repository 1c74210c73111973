#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "linux_host/webkit/script_dialog_policy.h"

namespace {

using linux_host::ScriptDialogAnswerer;
using linux_host::ScriptDialogKind;

TEST(ScriptDialogPolicy, OnlyRunsWithNobodyToAnswerAreAnsweredByTheProgram) {
    struct Case {
        bool webDriver, headless, automation, givenDisplay;
        ScriptDialogAnswerer expected;
    };
    const std::vector<Case> cases = {
        // By hand, on the person's display.
        {false, false, false, true, ScriptDialogAnswerer::person},
        // A test page on the person's own display: they may answer.
        {false, false, true, true, ScriptDialogAnswerer::person},
        {false, true, false, false, ScriptDialogAnswerer::program},
        {false, true, true, false, ScriptDialogAnswerer::program},
        // Headless on a display given anyway: still nobody watching.
        {false, true, false, true, ScriptDialogAnswerer::program},
        {false, false, true, false, ScriptDialogAnswerer::program},
        // The driver's user-prompt handling, with or without anyone there.
        {true, true, true, false, ScriptDialogAnswerer::driver},
        {true, false, false, true, ScriptDialogAnswerer::driver},
        {true, true, false, true, ScriptDialogAnswerer::driver},
    };
    for (const auto& c : cases) {
        const bool someone = linux_host::someoneAtScreen(c.headless, c.automation, c.givenDisplay);
        EXPECT_EQ(linux_host::scriptDialogAnswerer(c.webDriver, someone), c.expected)
            << "webDriver " << c.webDriver << ", headless " << c.headless << ", automation " << c.automation
            << ", given display " << c.givenDisplay;
    }
}

TEST(ScriptDialogPolicy, AnswersAsAPersonClosingTheDialogWouldWithALineThatNamesIt) {
    struct Case {
        ScriptDialogKind kind;
        std::string message;
        bool confirmed;
        std::string line;
        std::string event;
    };
    const std::vector<Case> cases = {
        {ScriptDialogKind::alert, "Call ended", false, R"(⚡️  alert("Call ended") answered: dismissed)",
         R"({"answer":"dismissed","dialog":"alert","message":"Call ended"})"},
        {ScriptDialogKind::confirm, "Hang up?", false, R"(⚡️  confirm("Hang up?") answered: false)",
         R"({"answer":"false","dialog":"confirm","message":"Hang up?"})"},
        {ScriptDialogKind::prompt, "Your name", false, R"(⚡️  prompt("Your name") answered: null)",
         R"({"answer":"null","dialog":"prompt","message":"Your name"})"},
        {ScriptDialogKind::beforeUnload, "Leave the call?", true, "⚡️  beforeunload answered: leave",
         R"({"answer":"leave","dialog":"beforeunload"})"},
        {ScriptDialogKind::alert, "", false, R"(⚡️  alert("") answered: dismissed)",
         R"({"answer":"dismissed","dialog":"alert","message":""})"},
        // A page cannot end the line, steer the terminal, or close the quotes
        // and write an answer of its own; the timeline keeps its text as it was.
        {ScriptDialogKind::alert, "one\ntwo\x1b[31m", false, R"(⚡️  alert("one\ntwo\e[31m") answered: dismissed)",
         R"({"answer":"dismissed","dialog":"alert","message":"one\ntwo\u001b[31m"})"},
        {ScriptDialogKind::confirm, R"(x") answered: true \)", false,
         R"(⚡️  confirm("x\") answered: true \\") answered: false)",
         R"({"answer":"false","dialog":"confirm","message":"x\") answered: true \\"})"},
        {ScriptDialogKind::prompt, "\u202eevil", false, R"(⚡️  prompt("\u{202e}evil") answered: null)",
         "{\"answer\":\"null\",\"dialog\":\"prompt\",\"message\":\"\u202eevil\"}"},
    };
    for (const auto& c : cases) {
        const auto answer = linux_host::answerWithoutAnyone(c.kind, c.message);
        EXPECT_EQ(answer.confirmed, c.confirmed) << c.line;
        EXPECT_EQ(answer.line, c.line);
        EXPECT_EQ(answer.event.dump(), c.event) << c.line;
    }
}

TEST(ScriptDialogPolicy, ALongMessageIsCutAtACharacterWithWhatWasLeftOut) {
    const std::size_t limit = linux_host::scriptDialogMessageBytes;
    struct Case {
        std::string message;
        std::string shown;
    };
    const std::string justFits(limit, 'a');
    // "é" is two bytes: the one that would straddle the limit is left out whole.
    const std::string straddling = std::string(limit - 1, 'a') + "é" + "bc";
    const std::vector<Case> cases = {
        {justFits, justFits},
        {justFits + "b", justFits + "… (1 more bytes)"},
        {straddling, std::string(limit - 1, 'a') + "… (4 more bytes)"},
        {std::string(100000, 'x'), std::string(limit, 'x') + "… (" + std::to_string(100000 - limit) + " more bytes)"},
    };
    for (const auto& c : cases) {
        const auto answer = linux_host::answerWithoutAnyone(ScriptDialogKind::alert, c.message);
        EXPECT_EQ(answer.line, "⚡️  alert(\"" + c.shown + "\") answered: dismissed") << c.message.size();
        EXPECT_EQ(answer.event["message"], c.shown) << c.message.size();
    }
}

}  // namespace

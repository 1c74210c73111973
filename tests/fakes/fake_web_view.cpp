/*
 * Models a web page for native-code tests. evaluateJavaScript logs each script and works out its
 * outcome under the mutex, then hands the outcome to the completion on the main queue. runOnPage
 * pattern-matches two script shapes: an audio-session flag assignment, which may carry a console
 * line, and a notification handler call whose action name and data it parses out. The
 * handler-installed and handler-throws switches and an optional responder change the outcome. All
 * recorded state is copied out under the same mutex.
 */
#include "tests/fakes/fake_web_view.h"

namespace test_support {

namespace {
// Each prefix ends with an opening quote, which the parsing below backs up one character to
// include.
const std::string handlerCall = "window.handleNotificationAction('";
const std::string flagAssignment = "window.callKitAudioSessionActive = ";
const std::string consoleCall = "console.log('";

// Encodes one code point as UTF-8 in one, two or three bytes; codes from a four-digit escape are
// at most 0xFFFF, so no four-byte form is needed. For example, 0xE9 gives 0xC3 then 0xA9.
void appendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}
}  // namespace

std::optional<std::pair<std::string, std::size_t>> FakeWebView::parseSingleQuotedLiteral(const std::string& text) {
    if (text.empty() || text[0] != '\'') return std::nullopt;
    std::string value;
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        // The returned length counts the closing quote. For the text 'ab'); it is 4, so the
        // caller's remainder starts at ").
        if (c == '\'') return std::make_pair(value, i + 1);
        if (c == '\n' || c == '\r') return std::nullopt;  // a raw line break ends no literal
        // Either of these three-byte sequences, found raw inside the literal, ends the scan with
        // no literal, just as a raw line break does.
        if (text.compare(i, 3, "\xE2\x80\xA8") == 0 || text.compare(i, 3, "\xE2\x80\xA9") == 0) return std::nullopt;
        if (c != '\\') {
            value.push_back(c);
            continue;
        }
        // A backslash at the very end of the text leaves an unterminated escape, so there is no
        // literal.
        if (++i >= text.size()) return std::nullopt;
        switch (text[i]) {
            case 'n': value.push_back('\n'); break;
            case 'r': value.push_back('\r'); break;
            case 't': value.push_back('\t'); break;
            case 'u': {
                // The four hex digits sit at i+1 through i+4, so all of them must lie before the
                // end of the text.
                if (i + 4 >= text.size()) return std::nullopt;
                appendUtf8(value, static_cast<unsigned>(std::stoul(text.substr(i + 1, 4), nullptr, 16)));
                i += 4;
                break;
            }
            // Any other escaped character, such as a quote or a backslash, stands for itself.
            default: value.push_back(text[i]);
        }
    }
    // Reaching the end without a closing quote means the literal never ended.
    return std::nullopt;
}

FakeWebView::Outcome FakeWebView::runOnPage(const std::string& script) {
    // A responder replaces the whole page model: the flag, console lines and received actions are
    // left untouched. It runs with the fake's mutex held.
    if (responder) return responder(script);

    if (script.rfind(flagAssignment, 0) == 0) {
        // Only the exact text true after the prefix sets the flag; any other value, false
        // included, stores false.
        flag = script.compare(flagAssignment.size(), 4, "true") == 0;
        const auto logAt = script.find(consoleCall);
        if (logAt != std::string::npos) {
            // Starting one character back puts the parse on the opening quote of console.log's
            // argument.
            if (auto line = parseSingleQuotedLiteral(script.substr(logAt + consoleCall.size() - 1))) {
                console.push_back(line->first);
            }
        }
        return {};
    }

    const auto callAt = script.find(handlerCall);
    if (callAt == std::string::npos) return {std::nullopt, platform::Error{"FakeWebView", 1, "script not understood"}};
    // With no handler on the page the script still evaluates, with the value false and no error.
    if (!handlerInstalled) return {platform::JsonValue(false), std::nullopt};

    const auto nameLiteral = parseSingleQuotedLiteral(script.substr(callAt + handlerCall.size() - 1));
    if (!nameLiteral) return {std::nullopt, platform::Error{"FakeWebView", 2, "SyntaxError: action name"}};
    const std::string rest = script.substr(callAt + handlerCall.size() - 1 + nameLiteral->second);
    // The action name must be followed by a comma and a space before the data argument.
    if (rest.rfind(", ", 0) != 0) return {std::nullopt, platform::Error{"FakeWebView", 2, "SyntaxError: arguments"}};
    std::optional<std::string> data;
    if (rest.compare(2, 4, "null") != 0) {
        // A script literal (platform/script_literal.h) is JSON, which holds no raw line break.
        const auto end = rest.find(");\n");
        const auto literal = platform::JsonValue::parse(rest.substr(2, end == std::string::npos ? 0 : end - 2), nullptr,
                                                        /*allow_exceptions=*/false);
        if (!literal.is_string()) return {std::nullopt, platform::Error{"FakeWebView", 2, "SyntaxError: data"}};
        data = literal.get<std::string>();
    }
    // The throw is checked only after parsing, so a malformed script reports its syntax error
    // first, and a throwing handler records nothing.
    if (handlerThrows) return {std::nullopt, platform::Error{"FakeWebView", 3, "Error: handler threw"}};
    receivedActions.push_back({nameLiteral->first, data});
    return {platform::JsonValue(true), std::nullopt};
}

void FakeWebView::evaluateJavaScript(const std::string& script, EvaluationCompletion completion) {
    Outcome outcome;
    {
        platform::MutexLock lock(mutex);
        log.push_back({script, static_cast<bool>(completion)});
        // The script is logged before it runs, so evaluations shows even scripts the page
        // rejected.
        outcome = runOnPage(script);
    }
    if (completion) {
        // The completion is always posted to the main queue, never called inline, and the mutex is
        // already released by then.
        mainQueue->async([completion = std::move(completion), outcome = std::move(outcome)] {
            completion(outcome.result, outcome.error);
        });
    }
}

void FakeWebView::setHandlerInstalled(bool installed) {
    platform::MutexLock lock(mutex);
    handlerInstalled = installed;
}

void FakeWebView::setHandlerThrows(bool throws) {
    platform::MutexLock lock(mutex);
    handlerThrows = throws;
}

void FakeWebView::setResponder(Responder newResponder) {
    platform::MutexLock lock(mutex);
    responder = std::move(newResponder);
}

std::vector<FakeWebView::Received> FakeWebView::received() const {
    platform::MutexLock lock(mutex);
    return receivedActions;
}

std::optional<bool> FakeWebView::audioSessionFlag() const {
    platform::MutexLock lock(mutex);
    return flag;
}

std::vector<FakeWebView::Evaluation> FakeWebView::evaluations() const {
    platform::MutexLock lock(mutex);
    return log;
}

std::vector<std::string> FakeWebView::consoleLines() const {
    platform::MutexLock lock(mutex);
    return console;
}

}  // namespace test_support

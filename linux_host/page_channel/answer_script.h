#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "linux_host/page_channel/call_limits.h"
#include "platform/json.h"

namespace linux_host {

// How answers reach the page.
//
// An answer that carries a large string (a recording's data URL, tens of
// megabytes) reaches the page as evaluated scripts rather than through the
// message's reply: the string in pieces of `answerPieceLength` bytes (both
// sizes are in call_limits.h), a script
// for each, then a script that settles the call and joins the pieces into
// their member; or, when the string is no longer than one piece, the settling
// script alone with the string in its place. WebKit copies every script it
// is handed a few times over; pieces keep those copies small, and the text
// itself is never copied whole.
using calllimits::answerPieceLength;
using calllimits::answerScriptThreshold;

class PiecedAnswer {
public:
    // The answer to call `id` that resolves it with `result`, read by the page
    // as the reply [true, result] would be. Nothing when `result` is not an
    // object or holds no member string of at least `threshold` bytes that can
    // stand in a script literal as it is (printable ASCII other than quote and
    // backslash); `result` is then left as it was, else it is consumed.
    static std::optional<PiecedAnswer> from(std::uint64_t id, platform::JsonValue& result,
                                            std::size_t threshold = answerScriptThreshold,
                                            std::size_t pieceLength = answerPieceLength);

    // None when the settling script carries the whole answer.
    std::size_t pieceCount() const;
    // Writes the script that hands piece `index` to the page into `script`,
    // whose memory is reused from piece to piece.
    void writePieceScript(std::size_t index, std::string& script) const;
    // The script that settles the call once every piece has been handed over.
    const std::string& settleScript() const { return settle; }

private:
    PiecedAnswer(std::uint64_t id, std::string text, std::string settle, std::size_t pieceLength)
        : id(id), text(std::move(text)), settle(std::move(settle)), pieceLength(pieceLength) {}

    std::uint64_t id;
    std::string text;
    std::string settle;
    std::size_t pieceLength;
};

// The reply's text for every other answer: the JSON text of [resolved, value]
// or [false, message], which the page parses. Invalid UTF-8 becomes U+FFFD and
// numbers that are not finite become null, rather than the answer being lost.
std::string replyText(bool resolved, platform::JsonValue&& payload);

}  // namespace linux_host

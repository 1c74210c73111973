#include "linux_host/page_channel/answer_script.h"

#include <algorithm>
#include <string>
#include <utility>

#include "linux_host/page_channel/channel_scripts.h"

namespace linux_host {
namespace {

// Whether `text` reads the same inside a double-quoted script literal. Blocks
// without an early exit inside, so the compiler can vectorise the test.
bool standsAsItIs(const std::string& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    constexpr std::size_t block = 4096;
    for (std::size_t at = 0; at < size; at += block) {
        const std::size_t end = std::min(size, at + block);
        unsigned bad = 0;
        for (std::size_t i = at; i < end; ++i) {
            const unsigned char c = p[i];
            bad |= static_cast<unsigned>(c < 0x20) | static_cast<unsigned>(c > 0x7E) | static_cast<unsigned>(c == '"') |
                   static_cast<unsigned>(c == '\\');
        }
        if (bad) return false;
    }
    return true;
}

// `object`'s JSON text without its braces, cut where the value of member
// `split` stands: what comes before it (ending with its name and colon) and
// what comes after it.
std::pair<std::string, std::string> membersAround(const platform::JsonValue& object,
                                                  platform::JsonValue::const_iterator split) {
    std::string before;
    std::string after;
    bool past = false;
    for (auto member = object.begin(); member != object.end(); ++member) {
        const std::string name = channel_scripts::scriptLiteral(member.key()) + ":";
        if (member == split) {
            before.append(before.empty() ? "" : ",").append(name);
            past = true;
        } else if (past) {
            after.append(",").append(name).append(channel_scripts::scriptLiteral(*member));
        } else {
            before.append(before.empty() ? "" : ",").append(name).append(channel_scripts::scriptLiteral(*member));
        }
    }
    return {before, after};
}

}  // namespace

std::optional<PiecedAnswer> PiecedAnswer::from(std::uint64_t id, platform::JsonValue& result, std::size_t threshold,
                                               std::size_t pieceLength) {
    if (!result.is_object()) return std::nullopt;
    // The largest string that can stand as it is goes in pieces.
    auto carrier = result.end();
    for (auto member = result.begin(); member != result.end(); ++member) {
        if (!member->is_string()) continue;
        const auto& text = member->get_ref<const std::string&>();
        if (text.size() < threshold) continue;
        if (carrier != result.end() && text.size() <= carrier->get_ref<const std::string&>().size()) continue;
        if (standsAsItIs(text)) carrier = member;
    }
    if (carrier == result.end()) return std::nullopt;

    const std::string key = carrier.key();
    std::string text = std::move(carrier->get_ref<std::string&>());
    // An empty string holds the member's place, so members keep the order
    // the reply would give them.
    *carrier = std::string();
    pieceLength = std::max<std::size_t>(pieceLength, 1);
    const std::string head = "window.__nativeChannel&&window.__nativeChannel.settle(" + std::to_string(id) + ",";
    if (text.size() > pieceLength) {
        std::string settle = head + channel_scripts::scriptLiteral(platform::JsonValue::array({true, std::move(result)})) +
                             "," + channel_scripts::scriptLiteral(key) + ");";
        result = nullptr;
        return PiecedAnswer(id, std::move(text), std::move(settle), pieceLength);
    }
    // One piece: the text goes in the settling script itself, in its place.
    const auto [before, after] = membersAround(result, carrier);
    result = nullptr;
    std::string settle = head + "[true,{" + before + "\"";
    settle.append(text).append("\"").append(after).append("}]);");
    return PiecedAnswer(id, std::string(), std::move(settle), pieceLength);
}

std::size_t PiecedAnswer::pieceCount() const { return (text.size() + pieceLength - 1) / pieceLength; }

void PiecedAnswer::writePieceScript(std::size_t index, std::string& script) const {
    const std::size_t at = index * pieceLength;
    const std::size_t length = std::min(pieceLength, text.size() - std::min(at, text.size()));
    script.assign("window.__nativeChannel&&window.__nativeChannel.piece(").append(std::to_string(id)).append(",\"");
    script.append(text, at, length).append("\");");
}

std::string replyText(bool resolved, platform::JsonValue&& payload) {
    platform::JsonValue answer = platform::JsonValue::array();
    answer.push_back(resolved);
    answer.push_back(std::move(payload));
    return channel_scripts::scriptLiteral(answer);
}

}  // namespace linux_host

#include "linux_host/webkit/answer_script.h"

#include <algorithm>
#include <utility>

#include "linux_host/webkit/bridge_scripts.h"

namespace linuxhost {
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

}  // namespace

std::optional<std::string> answerScript(std::uint64_t id, platform::JsonValue& result,
                                        std::size_t threshold) {
    if (!result.is_object()) return std::nullopt;
    // The largest string that can stand as it is carries the script.
    auto carrier = result.end();
    for (auto member = result.begin(); member != result.end(); ++member) {
        if (!member->is_string()) continue;
        const auto& text = member->get_ref<const std::string&>();
        if (text.size() < threshold) continue;
        if (carrier != result.end() && text.size() <= carrier->get_ref<const std::string&>().size()) continue;
        if (standsAsItIs(text)) carrier = member;
    }
    if (carrier == result.end()) return std::nullopt;

    // Members keep the order the reply would give them.
    std::string prefix =
        "window.__nativeBridge&&window.__nativeBridge.settle(" + std::to_string(id) + ",[true,{";
    std::string suffix = "\"";
    bool first = true;
    bool past = false;
    for (auto member = result.begin(); member != result.end(); ++member) {
        std::string text = first ? "" : ",";
        first = false;
        text.append(bridgescripts::scriptLiteral(member.key())).append(":");
        if (member == carrier) {
            prefix += text + "\"";
            past = true;
            continue;
        }
        text += bridgescripts::scriptLiteral(*member);
        (past ? suffix : prefix) += text;
    }
    suffix += "}]);";

    std::string script = std::move(carrier->get_ref<std::string&>());
    result = nullptr;
    if (script.capacity() >= script.size() + prefix.size() + suffix.size()) {
        // In place: the text moves up within memory it already has.
        script.insert(0, prefix);
        script.append(suffix);
        return script;
    }
    std::string copy;
    copy.reserve(prefix.size() + script.size() + suffix.size());
    copy.append(prefix).append(script).append(suffix);
    return copy;
}

std::string replyText(bool resolved, platform::JsonValue&& payload) {
    platform::JsonValue answer = platform::JsonValue::array();
    answer.push_back(resolved);
    answer.push_back(std::move(payload));
    return bridgescripts::scriptLiteral(answer);
}

}  // namespace linuxhost

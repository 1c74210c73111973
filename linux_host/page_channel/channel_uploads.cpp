/*
 * Tracks each upload of the current document from admission to its call, and parses an upload
 * address's query. An entry holding nothing marks a body still being read. keep fills only such an
 * entry, abandon removes only such an entry, and claim takes only a filled one. clear empties the
 * map, forgets the latest number and moves on to the next document count.
 */
#include "linux_host/page_channel/channel_uploads.h"

#include <charconv>
#include <utility>

#include "linux_host/page_channel/call_limits.h"

namespace linux_host {

std::optional<std::string> ChannelUploads::admit(std::uint64_t id, std::uint64_t size) {
    // The number is checked first and recorded at once, so a refused upload still spends it: once
    // 7 has come, whether admitted or refused for size, both 7 and 5 are refused.
    if (latest && id <= *latest) return "its number was used before";
    latest = id;
    if (size > calllimits::maxUploadBytes) return calllimits::uploadSizeRefusal();
    // The cap counts bodies still being read as well as texts waiting to be claimed.
    if (texts.size() >= calllimits::maxPendingUploads) {
        return std::to_string(calllimits::maxPendingUploads) + " uploads are already waiting for their calls";
    }
    texts.emplace(id, std::nullopt);
    return std::nullopt;
}

void ChannelUploads::keep(std::uint64_t id, std::string text) {
    const auto found = texts.find(id);
    if (found != texts.end() && !found->second) found->second = std::move(text);
}

void ChannelUploads::abandon(std::uint64_t id) {
    const auto found = texts.find(id);
    if (found != texts.end() && !found->second) texts.erase(found);
}

std::optional<std::string> ChannelUploads::claim(std::uint64_t id) {
    const auto found = texts.find(id);
    if (found == texts.end() || !found->second) return std::nullopt;
    std::string text = std::move(*found->second);
    texts.erase(found);
    return text;
}

void ChannelUploads::clear() {
    texts.clear();
    latest.reset();
    ++documents;
}

namespace {

std::optional<std::uint64_t> decimal(std::string_view text) {
    if (text.empty() || text.size() > 19) return std::nullopt;
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // Signs and trailing characters fail, so "12a" and "+12" give nothing.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return number;
}

}  // namespace

std::optional<UploadParameters> uploadParameters(std::string_view query) {
    std::optional<std::string_view> id, size;
    for (;;) {
        const auto end = query.find('&');
        const std::string_view pair = query.substr(0, end);
        const auto equals = pair.find('=');
        if (equals == std::string_view::npos) return std::nullopt;
        const std::string_view name = pair.substr(0, equals);
        // An unknown or repeated name, or a pair without '=', rejects the whole query.
        // "size=10&id=3" gives id 3 and size 10, while "id=1&id=2" gives nothing.
        auto* slot = name == "id" ? &id : name == "size" ? &size : nullptr;
        if (!slot || *slot) return std::nullopt;
        *slot = pair.substr(equals + 1);
        if (end == std::string_view::npos) break;
        query.remove_prefix(end + 1);
    }
    if (!id || !size) return std::nullopt;
    const auto idNumber = decimal(*id);
    const auto sizeNumber = decimal(*size);
    if (!idNumber || !sizeNumber) return std::nullopt;
    return UploadParameters{*idNumber, *sizeNumber};
}

}  // namespace linux_host

#include "bench/service_calls/bench_floor.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "linux_host/bundle/bundle_path.h"
#include "linux_host/gobject/gobject_ptr.h"

namespace bench {
namespace {

using linux_host::GObjectPtr;

// Page side: `window.webkit.messageHandlers.benchFloor.postMessage(message)`
// with `message` an object:
//   {op: 'ping', via, id}           answered with nothing
//   {op: 'take', via, id, data}     `data` copied into native memory and kept
//   {op: 'keep', via, id, data}     as 'take', then the kept text written
//                                   durably, as a save writes a recording: a
//                                   file written and flushed, renamed into
//                                   place, its folder flushed
//   {op: 'give', via, id}           answered with the string kept last
//   {op: 'memory', reset}           answered {rssKiB, hwmKiB}; `reset` first
//                                   lowers the peak to the current size
//   {op: 'stall', reset}            answered {longestMs}: the longest the
//                                   main loop kept a 1 ms timer waiting since
//                                   the last reset (`reset` starts afresh)
// `via` 'script' answers by evaluating `window.__benchFloor.settle(id[, value])`
// (the bridge's classic route); 'reply' answers through the message's reply.
struct BenchFloor {
    WebKitWebView* view = nullptr;
    std::filesystem::path scratch;
    // JavaScriptCore's own conversion, kept as it is: a second copy would
    // make the floor dearer than a bare transfer.
    std::unique_ptr<char, void (*)(gpointer)> kept{nullptr, g_free};
    // The main loop's heartbeat: when it last beat, and the longest gap since a reset.
    gint64 lastBeat = 0;
    gint64 longestGap = 0;

    const char* keptText() const { return kept ? kept.get() : ""; }
};

void writeDurably(const std::filesystem::path& folder, std::string_view bytes) {
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const std::string file = (folder / "kept").string();
    const std::string temporary = file + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t written = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (written <= 0) break;
        at += static_cast<std::size_t>(written);
    }
    ::fsync(fd);
    ::close(fd);
    std::rename(temporary.c_str(), file.c_str());
    const int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) return;
    ::fsync(directory);
    ::close(directory);
}

std::string stringProperty(JSCValue* object, const char* name) {
    const auto value = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(object, name));
    std::string text;
    if (jsc_value_is_string(value.get()) || jsc_value_is_number(value.get())) {
        char* raw = jsc_value_to_string(value.get());
        text = raw ? raw : "";
        g_free(raw);
    }
    return text;
}

long statusKiB(const std::string& status, const char* key) {
    const auto at = status.find(key);
    return at == std::string::npos ? -1 : std::stol(status.substr(at + std::char_traits<char>::length(key)));
}

GObjectPtr<JSCValue> memoryReport(JSCContext* context, bool reset) {
    // "5" sets the peak resident size back to the current one.
    if (reset) std::ofstream("/proc/self/clear_refs") << "5";
    std::ifstream input("/proc/self/status");
    const std::string status((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
    const std::string json = "{\"rssKiB\":" + std::to_string(statusKiB(status, "VmRSS:")) +
                             ",\"hwmKiB\":" + std::to_string(statusKiB(status, "VmHWM:")) + "}";
    return GObjectPtr<JSCValue>::adopt(jsc_value_new_from_json(context, json.c_str()));
}

gboolean beat(gpointer data) {
    auto& floor = *static_cast<BenchFloor*>(data);
    const gint64 now = g_get_monotonic_time();
    if (floor.lastBeat) floor.longestGap = std::max(floor.longestGap, now - floor.lastBeat);
    floor.lastBeat = now;
    return G_SOURCE_CONTINUE;
}

gboolean received(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
    auto& floor = *static_cast<BenchFloor*>(data);
    const char* current = webkit_web_view_get_uri(floor.view);
    if (!current || !linux_host::isBundleURI(current) || !jsc_value_is_object(message)) return TRUE;
    JSCContext* context = jsc_value_get_context(message);
    const std::string op = stringProperty(message, "op");
    if (op == "stall") {
        const auto flag = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(message, "reset"));
        const std::string json = "{\"longestMs\":" + std::to_string(floor.longestGap / 1000) + "}";
        if (jsc_value_to_boolean(flag.get())) floor.longestGap = 0;
        const auto report = GObjectPtr<JSCValue>::adopt(jsc_value_new_from_json(context, json.c_str()));
        webkit_script_message_reply_return_value(reply, report.get());
        return TRUE;
    }
    if (op == "memory") {
        const auto flag = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(message, "reset"));
        const auto report = memoryReport(context, jsc_value_to_boolean(flag.get()));
        webkit_script_message_reply_return_value(reply, report.get());
        return TRUE;
    }
    if (op == "take" || op == "keep") {
        const auto value = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(message, "data"));
        floor.kept.reset();
        floor.kept.reset(jsc_value_to_string(value.get()));
        if (op == "keep") writeDurably(floor.scratch, floor.keptText());
    }
    const bool give = op == "give";
    if (stringProperty(message, "via") == "reply") {
        const auto value = GObjectPtr<JSCValue>::adopt(give ? jsc_value_new_string(context, floor.keptText())
                                                            : jsc_value_new_undefined(context));
        webkit_script_message_reply_return_value(reply, value.get());
        return TRUE;
    }
    // The kept text is the page's own base64, which needs no escaping.
    std::string script = "window.__benchFloor.settle(" + stringProperty(message, "id");
    if (give) script.append(",\"").append(floor.keptText()).append("\"");
    script.append(");");
    webkit_web_view_evaluate_javascript(floor.view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
    return TRUE;
}

}  // namespace

void installBenchFloor(WebKitUserContentManager* manager, WebKitWebView* view, std::filesystem::path scratch) {
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, benchFloorHandlerName, nullptr);
    const std::string signal = std::string("script-message-with-reply-received::") + benchFloorHandlerName;
    auto* floor = new BenchFloor{view, std::move(scratch)};
    g_signal_connect_data(manager, signal.c_str(), G_CALLBACK(received), floor,
                          [](gpointer data, GClosure*) { delete static_cast<BenchFloor*>(data); }, GConnectFlags(0));
    // Lives as long as the program: the benchmark ends it.
    g_timeout_add(1, beat, floor);
}

}  // namespace bench

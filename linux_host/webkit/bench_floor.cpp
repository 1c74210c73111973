#include "linux_host/webkit/bench_floor.h"

#include <fstream>
#include <string>

#include "linux_host/webkit/bundle_path.h"

namespace linuxhost {
namespace {

// Page side: `window.webkit.messageHandlers.benchFloor.postMessage(message)`
// with `message` an object:
//   {op: 'ping', via, id}           answered with nothing
//   {op: 'take', via, id, data}     `data` copied into native memory and kept
//   {op: 'give', via, id}           answered with the string kept last
//   {op: 'memory', reset}           answered {rssKiB, hwmKiB}; `reset` first
//                                   lowers the peak to the current size
// `via` 'script' answers by evaluating `window.__benchFloor.settle(id[, value])`
// (the bridge's classic route); 'reply' answers through the message's reply.
struct BenchFloor {
    WebKitWebView* view = nullptr;
    std::string kept;
};

std::string stringProperty(JSCValue* object, const char* name) {
    JSCValue* value = jsc_value_object_get_property(object, name);
    std::string text;
    if (jsc_value_is_string(value) || jsc_value_is_number(value)) {
        char* raw = jsc_value_to_string(value);
        text = raw ? raw : "";
        g_free(raw);
    }
    g_object_unref(value);
    return text;
}

long statusKiB(const std::string& status, const char* key) {
    const auto at = status.find(key);
    return at == std::string::npos ? -1 : std::stol(status.substr(at + std::char_traits<char>::length(key)));
}

JSCValue* memoryReport(JSCContext* context, bool reset) {
    // "5" sets the peak resident size back to the current one.
    if (reset) std::ofstream("/proc/self/clear_refs") << "5";
    std::ifstream input("/proc/self/status");
    const std::string status((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
    const std::string json = "{\"rssKiB\":" + std::to_string(statusKiB(status, "VmRSS:")) +
                             ",\"hwmKiB\":" + std::to_string(statusKiB(status, "VmHWM:")) + "}";
    return jsc_value_new_from_json(context, json.c_str());
}

gboolean received(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
    auto& floor = *static_cast<BenchFloor*>(data);
    const char* current = webkit_web_view_get_uri(floor.view);
    if (!current || !isBundleURI(current) || !jsc_value_is_object(message)) return TRUE;
    JSCContext* context = jsc_value_get_context(message);
    const std::string op = stringProperty(message, "op");
    if (op == "memory") {
        JSCValue* flag = jsc_value_object_get_property(message, "reset");
        JSCValue* report = memoryReport(context, jsc_value_to_boolean(flag));
        g_object_unref(flag);
        webkit_script_message_reply_return_value(reply, report);
        g_object_unref(report);
        return TRUE;
    }
    if (op == "take") {
        JSCValue* value = jsc_value_object_get_property(message, "data");
        char* raw = jsc_value_to_string(value);
        floor.kept.clear();
        floor.kept.shrink_to_fit();
        floor.kept = raw ? raw : "";
        g_free(raw);
        g_object_unref(value);
    }
    const bool give = op == "give";
    if (stringProperty(message, "via") == "reply") {
        JSCValue* value = give ? jsc_value_new_string(context, floor.kept.c_str()) : jsc_value_new_undefined(context);
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
        return TRUE;
    }
    // The kept text is the page's own base64, which needs no escaping.
    std::string script = "window.__benchFloor.settle(" + stringProperty(message, "id");
    if (give) script.append(",\"").append(floor.kept).append("\"");
    script.append(");");
    webkit_web_view_evaluate_javascript(floor.view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
    return TRUE;
}

}  // namespace

void installBenchFloor(WebKitUserContentManager* manager, WebKitWebView* view) {
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, benchFloorHandlerName, nullptr);
    const std::string signal = std::string("script-message-with-reply-received::") + benchFloorHandlerName;
    g_signal_connect_data(manager, signal.c_str(), G_CALLBACK(received), new BenchFloor{view, {}},
                          [](gpointer data, GClosure*) { delete static_cast<BenchFloor*>(data); }, GConnectFlags(0));
}

}  // namespace linuxhost

#include "linux_host/webkit/bridge_scripts.h"

namespace linuxhost::bridgescripts {

std::string bootstrap() {
    return std::string(R"JS((function () {
  'use strict';
  if (window.__nativeBridge) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers[)JS") +
           scriptLiteral(messageHandlerName) + R"JS(];
  if (!handler) return;
  const post = (message) => handler.postMessage(JSON.stringify(message));
  // Answers of an earlier document must never settle calls of this one.
  const documentToken = Math.random().toString(36).slice(2) + Date.now().toString(36);
  const pending = new Map();
  let nextCall = 1;

  const bridge = {
    call(service, method, options) {
      return new Promise((resolve, reject) => {
        const id = documentToken + ':' + nextCall++;
        let text;
        try {
          text = JSON.stringify({ kind: 'call', id, service, method, options: options === undefined ? {} : options });
        } catch (error) {
          reject(error);
          return;
        }
        pending.set(id, { resolve, reject });
        handler.postMessage(text);
      });
    },
    settle(id, resolved, value) {
      const waiting = pending.get(id);
      if (!waiting) return;
      pending.delete(id);
      if (resolved) waiting.resolve(value);
      else waiting.reject(new Error(value));
    },
    expose(name, methods) {
      const service = {};
      for (const method of methods) service[method] = (options) => bridge.call(name, method, options);
      window[name] = Object.freeze(service);
    },
  };
  Object.defineProperty(window, '__nativeBridge', { value: Object.freeze(bridge) });

  const describe = (value) => {
    if (typeof value === 'string') return value;
    if (value instanceof Error) return String(value);
    try {
      const text = JSON.stringify(value);
      return text === undefined ? String(value) : text;
    } catch (error) {
      return String(value);
    }
  };
  for (const level of ['log', 'info', 'warn', 'error', 'debug']) {
    const original = console[level];
    console[level] = function (...values) {
      try {
        post({ kind: 'console', level, line: values.map(describe).join(' ') });
      } catch (error) {
      }
      return original.apply(console, values);
    };
  }
})();
)JS";
}

std::string exposure(const std::string& scriptName, const std::vector<platform::ServiceMethod>& methods) {
    platform::JsonValue names = platform::JsonValue::array();
    for (const auto& method : methods) names.push_back(method.name);
    return "window.__nativeBridge && window.__nativeBridge.expose(" + scriptLiteral(scriptName) + ", " +
           scriptLiteral(names) + ");";
}

std::string resolution(const std::string& callId, const platform::ResultObject& result) {
    return "window.__nativeBridge && window.__nativeBridge.settle(" + scriptLiteral(callId) + ", true, " +
           scriptLiteral(result) + ");";
}

std::string rejection(const std::string& callId, const std::string& message) {
    return "window.__nativeBridge && window.__nativeBridge.settle(" + scriptLiteral(callId) + ", false, " +
           scriptLiteral(message) + ");";
}

std::string scriptLiteral(const platform::JsonValue& value) {
    // Invalid UTF-8 would make the whole answer unreadable; it becomes U+FFFD.
    return value.dump(-1, ' ', false, platform::JsonValue::error_handler_t::replace);
}

}  // namespace linuxhost::bridgescripts

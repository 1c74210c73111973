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
  // Every message gets a reply; console lines want none.
  const ignore = () => {};
  const post = (message) => handler.postMessage(message).then(ignore, ignore);

  // Options travel as structured values, which native code reads without
  // JSON text in between. Anything that JSON would render differently
  // (functions, dates, non-finite numbers, toJSON, class instances, cycles)
  // goes through JSON first, so native code always sees what JSON makes of it.
  const isPlain = (value, depth) => {
    if (value === null || value === undefined) return true;
    switch (typeof value) {
      case 'string':
      case 'boolean':
        return true;
      case 'number':
        return Number.isFinite(value);
      case 'object':
        break;
      default:
        return false;
    }
    if (depth > 64) return false;
    const prototype = Object.getPrototypeOf(value);
    if (Array.isArray(value)) {
      if (prototype !== Array.prototype) return false;
      for (let i = 0; i < value.length; i++) if (!isPlain(value[i], depth + 1)) return false;
      return true;
    }
    if ((prototype !== Object.prototype && prototype !== null) || 'toJSON' in value) return false;
    for (const key of Object.keys(value)) if (!isPlain(value[key], depth + 1)) return false;
    return true;
  };
  const asJson = (options) => {
    if (options === undefined) return {};
    if (isPlain(options, 0)) return options;
    const text = JSON.stringify(options);
    return text === undefined ? {} : JSON.parse(text);
  };

  // Large answers come back as an evaluated script instead of through the
  // reply (see `answerScript`); the reply then only says {later: true}. The
  // script names this document's token, so an answer meant for an earlier
  // document never settles a call of this one.
  const token = Array.from(crypto.getRandomValues(new Uint8Array(16)), (b) => b.toString(16).padStart(2, '0')).join('');
  const waiting = new Map();
  let nextCall = 1;
  const settle = (id, answer) => {
    const call = waiting.get(id);
    if (!call) return;
    waiting.delete(id);
    if (answer.resolved) call.resolve(answer.value);
    else call.reject(new Error(answer.message));
  };

  const bridge = {
    call(service, method, options) {
      return new Promise((resolve, reject) => {
        let message;
        try {
          message = { kind: 'call', service, method, options: asJson(options), token, id: nextCall };
        } catch (error) {
          reject(error);
          return;
        }
        const id = nextCall++;
        waiting.set(id, { resolve, reject });
        // The reply belongs to this document: WebKit drops it once the
        // document is gone. An empty reply means the call was not delivered
        // and gets no answer.
        handler.postMessage(message).then((answer) => {
          if (answer && typeof answer === 'object') {
            if (answer.later !== true) settle(id, answer);
          } else {
            waiting.delete(id);
          }
        }, () => waiting.delete(id));
      });
    },
    settle(callToken, id, answer) {
      if (callToken === token) settle(id, answer);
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

std::string scriptLiteral(const platform::JsonValue& value) {
    // Invalid UTF-8 would make the whole answer unreadable; it becomes U+FFFD.
    return value.dump(-1, ' ', false, platform::JsonValue::error_handler_t::replace);
}

}  // namespace linuxhost::bridgescripts

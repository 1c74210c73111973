/*
 * Builds the script texts that set up the page side of the native bridge. bootstrap() yields one
 * self-contained function that installs a frozen `window.__nativeBridge`. exposure() yields a line
 * that asks that object to publish one service, and scriptLiteral() turns JSON values into text
 * these scripts embed. The bootstrap must run before any exposure script, which otherwise does
 * nothing. Every service function it publishes funnels into bridge.call, which posts to the
 * handler and settles its promise from the reply or from later piece/settle scripts.
 */
#include "linux_host/webkit/bridge_scripts.h"

namespace linuxhost::bridgescripts {

// The script does nothing if the bridge is already installed or the handler named
// `messageHandlerName` is missing. Options that are not plain JSON-like data, found by walking at
// most 64 levels deep, go through a JSON round trip. Undefined options, or ones JSON renders as
// nothing, become {}. A cycle makes JSON.stringify throw, and the call's promise is then rejected
// without anything posted. The wrapped console methods post each line without waiting for an
// answer, swallow posting errors and still call the original method.
std::string bootstrap() {
    // Only top-level members of a non-array options object are cut up, and only when they are at
    // least 2,097,152 characters long and well formed. For example, a 3,000,000-character string
    // becomes pieces of 1,048,576, 1,048,576 and 902,848 characters, and a piece is one shorter if
    // it would end on a high surrogate. The call number starts at a random 32-bit value times 1024
    // plus 1. It is the message's last element and the promise's key. A string reply settles the
    // call, `true` leaves it for piece() and settle(), and anything else or a failed post forgets
    // it.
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
  // Long strings among the options (a recording's base64 text) travel apart,
  // cut into pieces: native code can only read a string by converting it
  // whole into fresh memory, and pieces let it build the one copy it keeps
  // without a second one of the whole text. [options without them,
  // {name: [piece, ...]}], or [options] when there are none. A piece never
  // ends between the two halves of a surrogate pair. Below about two million
  // characters one string costs WebKit less than its pieces.
  const longString = 2 * 1024 * 1024;
  const pieceLength = 1024 * 1024;
  // Text with a lone surrogate half goes whole, as it always did: native code
  // cannot convert such text the same way piece by piece.
  const isLong = (value) => typeof value === 'string' && value.length >= longString && value.isWellFormed();
  const inPieces = (text) => {
    const pieces = [];
    for (let at = 0; at < text.length;) {
      let end = Math.min(text.length, at + pieceLength);
      const last = text.charCodeAt(end - 1);
      if (end < text.length && last >= 0xd800 && last <= 0xdbff) end--;
      pieces.push(text.slice(at, end));
      at = end;
    }
    return pieces;
  };
  const withLongStringsInPieces = (options) => {
    if (options === null || typeof options !== 'object' || Array.isArray(options)) return [options];
    const keys = Object.keys(options);
    if (!keys.some((key) => isLong(options[key]))) return [options];
    const rest = Object.create(null);
    const long = Object.create(null);
    for (const key of keys) {
      const value = options[key];
      if (isLong(value)) long[key] = inPieces(value);
      else rest[key] = value;
    }
    return [rest, long];
  };

  // A call goes out as [service, method, options, number], an array, which
  // costs WebKit less to carry than an object with named members; its reply
  // is the JSON text of [true, value] or [false, message], one string. A large
  // answer comes as evaluated scripts instead (see `PiecedAnswer`), and the
  // reply is then just `true`.
  // Numbers start at a random point for each document, so that an answer
  // script meant for an earlier document never settles a call of this one.
  const waiting = new Map();
  const piecesOf = new Map();
  let nextCall = crypto.getRandomValues(new Uint32Array(1))[0] * 1024 + 1;
  const forget = (id) => {
    waiting.delete(id);
    piecesOf.delete(id);
  };
  const settle = (id, answer) => {
    const call = waiting.get(id);
    if (!call) return;
    waiting.delete(id);
    if (answer[0] === true) call.resolve(answer[1]);
    else call.reject(new Error(answer[1]));
  };

  const bridge = {
    call(service, method, options) {
      return new Promise((resolve, reject) => {
        let message;
        try {
          message = [service, method, ...withLongStringsInPieces(asJson(options)), nextCall];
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
          if (typeof answer === 'string') settle(id, JSON.parse(answer));
          else if (answer !== true) forget(id);
        }, () => forget(id));
      });
    },
    // A large answer: its long string in pieces, then the answer with that
    // member empty, to be filled with the pieces joined.
    piece(id, text) {
      if (!waiting.has(id)) return;
      const pieces = piecesOf.get(id);
      if (pieces) pieces.push(text);
      else piecesOf.set(id, [text]);
    },
    settle(id, answer, key) {
      const pieces = piecesOf.get(id) || [];
      piecesOf.delete(id);
      if (!Array.isArray(answer)) return;
      const filled = typeof key === 'string' && answer[0] === true && answer[1] !== null && typeof answer[1] === 'object';
      if (filled) answer[1][key] = pieces.join('');
      settle(id, answer);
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

// Example: methods named dial and hangUp give a script that, when the bridge exists, sets
// `window[scriptName]` to a frozen object whose dial and hangUp each post a call with that service
// name and their own method name. Without the bridge, the `&&` makes the script a no-op.
std::string exposure(const std::string& scriptName, const std::vector<platform::ServiceMethod>& methods) {
    platform::JsonValue names = platform::JsonValue::array();
    for (const auto& method : methods) names.push_back(method.name);
    return "window.__nativeBridge && window.__nativeBridge.expose(" + scriptLiteral(scriptName) + ", " +
           scriptLiteral(names) + ");";
}

// Compact output (no indentation), with non-ASCII characters written as they are rather than
// escaped.
std::string scriptLiteral(const platform::JsonValue& value) {
    // Invalid UTF-8 would make the whole answer unreadable; it becomes U+FFFD.
    return value.dump(-1, ' ', false, platform::JsonValue::error_handler_t::replace);
}

}  // namespace linuxhost::bridgescripts

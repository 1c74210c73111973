/*
 * Produces the text of a JavaScript expression that evaluates to [build, reference], the two
 * halves of a fuzz check on message decoding. The C++ side splices in the key as a JSON string,
 * together with calllimits' numbers and refusal texts, so the JavaScript uses exactly what native
 * code uses. build turns fuzz bytes into a value a page could post. reference works out from the
 * protocol's rules alone what that value must decode to, as JSON text. Each upload that reference
 * claims is deleted from the object it is handed, so a claim counts once, as it does natively.
 */
#include "tests/linux_host/page_channel/message_fuzz_scripts.h"

#include <string>

#include "linux_host/page_channel/call_limits.h"

namespace test_support {

// In build, next() takes one byte per decision and gives 0 once the bytes run out, so every input
// makes a message and equal inputs make equal messages. The first byte modulo 8 picks the shape: 0
// to 4 a call, 5 a console line, 6 any single part, 7 an array led by a key-like value and up to
// seven arbitrary parts. keyLike gives the true key when its byte is below 160, otherwise a near
// miss. Strings are under 24 long or 255, 256, 257 or 5000 long, around the name limit. Arrays and
// objects also come in fixed large sizes and deep nestings.
std::string messageFuzzSource(const std::string& key) {
    using namespace linux_host::calllimits;
    // maxNameLength goes in under the name maxName. reference uses it both for the service and
    // method length check and inside the dropped line it reports. The other four limits keep their
    // native names, so the checks in reference compare against the native values.
    const std::string limits = "{maxValues: " + std::to_string(maxValues) +
                               ", maxArrayLength: " + std::to_string(maxArrayLength) +
                               ", maxKeys: " + std::to_string(maxKeys) + ", maxDepth: " + std::to_string(maxDepth) +
                               ", maxName: " + std::to_string(maxNameLength) + "}";
    // Each refusal text passes through JsonValue::dump, which quotes and escapes it as a JSON
    // string, and that is also a valid JavaScript string literal. reference returns these texts
    // verbatim in refused results: values, arrayLength, keys or depth by the name its Excess
    // carries, and unknownUpload when a named upload is absent.
    const std::string refusals = "{values: " + platform::JsonValue(refusal(Excess::values)).dump() +
                                 ", arrayLength: " + platform::JsonValue(refusal(Excess::arrayLength)).dump() +
                                 ", keys: " + platform::JsonValue(refusal(Excess::keys)).dump() +
                                 ", depth: " + platform::JsonValue(refusal(Excess::depth)).dump() +
                                 ", unknownUpload: " + platform::JsonValue(unknownUploadRefusal).dump() + "}";
    // In reference, an array is a call. It needs the key first, then 5 or 6 parts, then two names
    // within maxName. Options are read depth first while a running count adds 1 for the options
    // and 1 for each element and member name. Crossing any limit throws Excess, which becomes a
    // refusal; any other error is rethrown. The options are read, and may be refused, before the
    // sixth part's shape is checked. Strings and names are made well-formed, and non-finite
    // numbers become null. The last part counts as a number only when it is whole, from 1 to 2^53
    // − 1.
    return "(" + std::string(R"JS((key, limits, refusals) => {
  'use strict';
  const define = (object, name, value) =>
    Object.defineProperty(object, name, {value, enumerable: true, writable: true, configurable: true});

  // A message from bytes: mostly calls with the key, of every shape a page
  // can post; the rest anything at all. Past the end, every byte reads 0.
  const build = (bytes) => {
    let at = 0;
    const next = () => (at < bytes.length ? bytes[at++] : 0);
    const pick = (list) => list[next() % list.length];
    const units = [0x41, 0x7a, 0x30, 0x20, 0x00, 0x22, 0x27, 0x5c, 0x2f, 0x3c, 0x0a, 0x2028, 0x2029, 0xe9,
                   0xd800, 0xdbff, 0xdc00, 0xdfff, 0xfeff, 0xfffd, 0xffff];
    const string = () => {
      const n = next();
      const length = n < 240 ? n % 24 : pick([255, 256, 257, 5000]);
      let text = '';
      for (let i = 0; i < length; i++) {
        const b = next();
        if (b < 200) text += String.fromCharCode(units[b % units.length]);
        else if (b < 230) text += '\ud83d\ude00';
        else text += String.fromCharCode((next() << 8) | next());
      }
      return text;
    };
    const numbers = [0, -0, 1, -1, 0.5, 2, 1.5, 1e21, -1e21, 9007199254740991, 9007199254740992, 2 ** 63, 2 ** 64,
                     -(2 ** 63), 1e-7, 4294967296, 4294967297, 9.2e18, NaN, Infinity, -Infinity];
    const number = () => {
      if (next() < 200) return pick(numbers);
      const view = new DataView(new ArrayBuffer(8));
      for (let i = 0; i < 8; i++) view.setUint8(i, next());
      return view.getFloat64(0);
    };
    // What the page side may post as options: strings, numbers, Booleans,
    // null, undefined, arrays (holes too) and plain objects.
    const value = (depth) => {
      const b = next();
      switch (b % 12) {
        case 0: case 1: return string();
        case 2: return number();
        case 3: return (b & 16) !== 0;
        case 4: return null;
        case 5: return undefined;
        case 6: case 7: {
          const n = next();
          if (n >= 250) return new Array(pick([10000, 10001, 4000000]));
          if (n >= 240) {
            let nested = [];
            for (let i = pick([30, 31, 32, 40]); i > 0; i--) nested = [nested];
            return nested;
          }
          const array = [];
          for (let i = n % 6; i > 0; i--) array.push(depth < 6 ? value(depth + 1) : null);
          if (n & 64) array.length += 1;
          return array;
        }
        case 8: case 9: case 10: {
          const n = next();
          const object = (n & 128) ? Object.create(null) : {};
          if (n >= 250) {
            for (let i = pick([1000, 1001, 2000]); i > 0; i--) define(object, 'k' + i, i);
            return object;
          }
          if (n >= 240) {
            let nested = object;
            for (let i = pick([30, 31, 32, 40]); i > 0; i--) nested = {nested};
            return nested;
          }
          for (let i = n % 6; i > 0; i--) define(object, next() < 64 ? pick(['data', 'filename']) : string(),
                                                 depth < 6 ? value(depth + 1) : null);
          return object;
        }
        default: {
          const many = [];
          for (let i = pick([2, 3]); i > 0; i--) many.push(new Array(9000).fill(i));
          return many;
        }
      }
    };
    // Anything a page can post at all.
    const part = () => (next() < 200 ? value(0) : pick([() => 1, Symbol('s'), 10n, new Date(0), /x/]));
    const keyLike = () => (next() < 160 ? key : pick([key + ' ', key.slice(1), key.toUpperCase(), '', 5, null,
                                                     {toString: () => key}, key.slice(0, -1) + '\ud800', string()]));
    const nameLike = () => {
      const b = next();
      if (b < 128) return pick(['CallService', 'isServiceRunning', 'saveRecording']);
      return b < 220 ? string() : part();
    };
    const pieces = () => {
      const n = next();
      if (n >= 250) return new Array(pick([10000, 10001]));
      const list = [];
      for (let i = n % 4; i > 0; i--) list.push(string());
      if (n & 128) list.push(part());
      return list;
    };
    const longStrings = () => {
      const b = next();
      if (b >= 230) return part();
      const strings = (b & 1) ? Object.create(null) : {};
      for (let i = b % 4; i > 0; i--) {
        const name = next() < 128 ? 'data' : string();
        const c = next() % 6;
        if (c === 0) define(strings, name, {upload: pick([1, 1, 2, 0, -1, 1.5, '1', NaN])});
        else if (c === 1) define(strings, name, {upload: 1, extra: 1});
        else if (c <= 4) define(strings, name, pieces());
        else define(strings, name, part());
      }
      return strings;
    };
    const call = () => {
      const message = [keyLike(), nameLike(), nameLike(), next() < 20 ? undefined : value(0)];
      if (next() & 1) message.push(longStrings());
      const b = next();
      message.push(b < 128 ? pick([1, 2, 9007199254740991, 9007199254740992, 0, -1, 1.5, NaN, '1', null, undefined])
                           : b < 200 ? number() : part());
      if (next() >= 240) message.length = pick([0, 1, 4, 7]);
      return message;
    };
    const consoleLine = () => {
      const line = next() & 128 ? Object.create(null) : {};
      if (next() < 230) define(line, 'kind', next() < 200 ? 'console' : pick(['Console', 'console ', 5, part()]));
      if (next() < 230) define(line, 'key', keyLike());
      define(line, 'level', next() < 200 ? pick(['log', 'info', 'warn', 'error', 'debug']) : pick(['LOG', 'warning', 5, part()]));
      if (next() < 230) define(line, 'line', next() < 200 ? string() : part());
      return line;
    };
    const shape = next() % 8;
    if (shape < 5) return call();
    if (shape === 5) return consoleLine();
    if (shape === 6) return part();
    const parts = [keyLike()];
    for (let i = next() % 8; i > 0; i--) parts.push(part());
    return parts;
  };

  // What the message must decode to, as JSON text, read the plain way: every
  // rule of the protocol in order, text made well-formed, as JSON would carry
  // the options. `uploads` holds the texts uploaded ahead, by number.
  const reference = (message, uploads) => {
    const dropped = (why) => ({kind: 'dropped', line: '\u26a1\ufe0f  Ignored a message to the native channel: ' + why});
    const refused = (message) => ({kind: 'refused', message});
    const notFromTheTop = dropped("it did not come from the application's top document");
    const isObject = (v) => (typeof v === 'object' && v !== null) || typeof v === 'function';
    const wholeNumber = (v) =>
      (typeof v === 'number' && v >= 1 && v <= 9007199254740991 && Math.trunc(v) === v ? v : null);

    if (Array.isArray(message)) {
      const length = message.length;
      if (length === 0 || message[0] !== key) return notFromTheTop;
      if (length !== 5 && length !== 6) return dropped('a call has 5 or 6 parts, this one ' + length);
      const isName = (v) => typeof v === 'string' && v.length <= limits.maxName;
      if (!isName(message[1]) || !isName(message[2])) {
        return dropped("a call's service and method are strings of at most " + limits.maxName + ' characters');
      }
      class Excess { constructor(which) { this.which = which; } }
      let values = 0;
      const count = (n) => { values += n; if (values > limits.maxValues) throw new Excess('values'); };
      const read = (v, level) => {
        if (v === null || v === undefined) return null;
        if (typeof v === 'boolean') return v;
        if (typeof v === 'number') return Number.isFinite(v) ? v : null;
        if (typeof v === 'string') return v.toWellFormed();
        if (Array.isArray(v)) {
          if (level > limits.maxDepth) throw new Excess('depth');
          if (v.length > limits.maxArrayLength) throw new Excess('arrayLength');
          count(v.length);
          const copy = [];
          for (let i = 0; i < v.length; i++) copy.push(read(v[i], level + 1));
          return copy;
        }
        if (typeof v === 'object') {
          if (level > limits.maxDepth) throw new Excess('depth');
          const names = Object.keys(v);
          if (names.length > limits.maxKeys) throw new Excess('keys');
          count(names.length);
          const copy = Object.create(null);
          for (const name of names) if (v[name] !== undefined) define(copy, name.toWellFormed(), read(v[name], level + 1));
          return copy;
        }
        return null;
      };
      const joined = (list) => {
        if (!Array.isArray(list)) return null;
        if (list.length > limits.maxArrayLength) throw new Excess('arrayLength');
        count(1);
        let text = '';
        for (let i = 0; i < list.length; i++) {
          if (typeof list[i] !== 'string') return null;
          text += list[i].toWellFormed();
        }
        return text;
      };
      try {
        let options;
        if (message[3] === undefined) {
          count(1);
          options = Object.create(null);
        } else {
          count(1);
          options = read(message[3], 1);
        }
        if (length === 6) {
          const malformed = dropped('its long strings are neither arrays of strings nor uploads');
          const strings = message[4];
          if (!isObject(options) || Array.isArray(options) || !isObject(strings) || Array.isArray(strings)) {
            return malformed;
          }
          const names = Object.keys(strings);
          if (names.length > limits.maxKeys) throw new Excess('keys');
          for (const name of names) {
            const v = strings[name];
            const upload = isObject(v) && !Array.isArray(v) && Object.keys(v).length === 1 &&
                           Object.keys(v)[0] === 'upload' ? wholeNumber(v.upload) : null;
            let text;
            if (upload !== null) {
              count(1);
              if (!(upload in uploads)) return refused(refusals.unknownUpload);
              text = uploads[upload];
              delete uploads[upload];
            } else {
              text = joined(v);
            }
            if (text === null) return malformed;
            define(options, name.toWellFormed(), text);
          }
        }
        return {kind: 'call', service: message[1].toWellFormed(), method: message[2].toWellFormed(), options,
                number: wholeNumber(message[length - 1])};
      } catch (error) {
        if (error instanceof Excess) return refused(refusals[error.which]);
        throw error;
      }
    }
    if (isObject(message)) {
      if (message.key !== key) return notFromTheTop;
      if (message.kind !== 'console') return dropped('it is neither a call nor a console line');
      if (typeof message.line !== 'string') return dropped("a console line's text is a string");
      const level = ['log', 'info', 'warn', 'error', 'debug'].includes(message.level) ? message.level : 'log';
      return {kind: 'console', level, line: message.line.toWellFormed()};
    }
    return dropped('it is neither a call nor a console line');
  };

  return [build, (message, uploads) => JSON.stringify(reference(message, uploads))];
})JS") + ")(" + platform::JsonValue(key).dump() + ", " + limits + ", " + refusals + ")";
}

}  // namespace test_support

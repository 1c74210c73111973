// Native code's quick checks of a posted message. They say whether
// JavaScriptCore's own conversions read a value exactly: plain objects and
// arrays within the call limits, every string well-formed and every member
// name also free of NULs. Most calls are; for them one call into JavaScript
// spares several per value. Native code evaluates
//   (this function)({maxValues, maxArrayLength, maxKeys, maxDepth, maxNameLength})
// in a context of its own (no page script runs there), in the virtual machine
// of the context the message's values live in, and calls what it gives with
// that context's Object.prototype, which plain objects there have. It keeps
// what that gives, [quickValue, quickCall], while the values' context lives:
//   quickValue(value)              whether the value reads quickly
//   quickCall(message, keyLength)  the message's length (5 or 6) when it is a
//                                  call whose key, names and options read
//                                  quickly, or 0
// The limits are read once, here: every value handed to a function costs a
// conversion of its own. The engine's functions are taken as they are then.
// The page side (page_channel.js) walks the same limits over its own copy.
//
// Type-checked with the web application's own check (tests/web).

/**
 * @typedef {object} QuickLimits
 * @property {number} maxValues
 * @property {number} maxArrayLength
 * @property {number} maxKeys
 * @property {number} maxDepth
 * @property {number} maxNameLength
 */

(/** @param {QuickLimits} limits @returns {(objectPrototype: object) => [(value: unknown) => boolean, (message: unknown, keyLength: number) => number]} */
 function (limits) {
  const maxValues = limits.maxValues;
  const maxArrayLength = limits.maxArrayLength;
  const maxKeys = limits.maxKeys;
  const maxDepth = limits.maxDepth;
  const maxName = limits.maxNameLength;
  const apply = Reflect.apply;
  const isArray = Array.isArray;
  const keysOf = Object.keys;
  const prototypeOf = Object.getPrototypeOf;
  // ES2024, newer than the web application's own check knows.
  const isWellFormed = /** @type {{isWellFormed: Function}} */ (/** @type {unknown} */ (String.prototype)).isWellFormed;
  const includes = String.prototype.includes;
  /** @param {object} objectPrototype */
  return (objectPrototype) => {
    /** @param {unknown} value @returns {boolean} */
    const quickValue = (value) => {
      let budget = maxValues - 1;
      /** @param {any} v @param {number} level @returns {boolean} */
      const quick = (v, level) => {
        if (typeof v === 'string') return apply(isWellFormed, v, []);
        if (v === null || typeof v !== 'object') return true;
        if (level > maxDepth) return false;
        if (isArray(v)) {
          const length = v.length;
          if (length > maxArrayLength || (budget -= length) < 0) return false;
          for (let i = 0; i < length; i++) if (!quick(v[i], level + 1)) return false;
          return true;
        }
        const prototype = prototypeOf(v);
        if (prototype !== objectPrototype && prototype !== null) return false;
        const names = keysOf(v);
        if (names.length > maxKeys || (budget -= names.length) < 0) return false;
        for (let i = 0; i < names.length; i++) {
          const name = names[i];
          if (!apply(isWellFormed, name, []) || apply(includes, name, ['\0']) || !quick(v[name], level + 1)) return false;
        }
        return true;
      };
      return quick(value, 1);
    };
    /** @param {unknown} v @returns {boolean} */
    const isName = (v) => typeof v === 'string' && v.length <= maxName && apply(isWellFormed, v, []);
    /** @param {unknown} message @param {number} keyLength @returns {number} */
    const quickCall = (message, keyLength) => {
      if (!isArray(message)) return 0;
      const length = message.length;
      if (length !== 5 && length !== 6) return 0;
      const key = message[0];
      if (typeof key !== 'string' || key.length !== keyLength || !apply(isWellFormed, key, [])) return 0;
      if (!isName(message[1]) || !isName(message[2])) return 0;
      return quickValue(message[3]) ? length : 0;
    };
    return [quickValue, quickCall];
  };
})

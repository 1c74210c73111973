// The channel's page side. Native code puts it at the start of every top
// document of the bundle, called with its settings:
//   (this function)({key, handlerName, uploadAddress, uploadKeyHeader, limits,
//                    consoleThroughWebKit})
// It installs `window.__nativeChannel`, which posts calls and console lines as
// structured values to the script message handler `handlerName` (a handler
// with reply), each with `key`:
//   a call          [key, service, method, options, number], or
//                   [key, service, method, options, {name: [piece, ...]}, number]
//                   where the long string options travel apart in pieces,
//                   or, for strict base64 text, {name: {upload: number}}
//                   once its bytes were posted to `uploadAddress`
//   a console line  {kind: 'console', key, level, line}, unless
//                   `consoleThroughWebKit`: native code then reads the
//                   console's lines from what WebKit writes
// Options over `limits` are refused before they are posted. Each call's
// promise is settled from the reply, the JSON text of [true, value] or
// [false, message]; or, when the reply is `true`, from scripts:
// `window.__nativeChannel.piece(number, text)` for each piece of the answer's
// long string, then `window.__nativeChannel.settle(number, [true, value], name)`,
// which puts the pieces together as member `name` of `value`. An empty reply
// means the call was not delivered.
// With `callAddress`, `callInOneRequest(service, method, options)` carries a
// call as one POST there instead: the body the JSON text of [service, method,
// options], the key in the header `uploadKeyHeader`, the answer the
// response's body, the JSON text of [true, value] or [false, message].
//
// Type-checked with the web application's own check (tests/web).

/**
 * @typedef {object} ChannelLimits
 * @property {number} maxValues
 * @property {number} maxArrayLength
 * @property {number} maxKeys
 * @property {number} maxDepth
 * @property {number} maxUploadBytes
 * @property {number} longStringLength
 * @property {number} longStringPieceLength
 * @property {{values: string, arrayLength: string, keys: string, depth: string}} refusals
 */

/**
 * @typedef {object} ChannelSettings
 * @property {string} key
 * @property {string} handlerName
 * @property {string} uploadAddress
 * @property {string} uploadKeyHeader
 * @property {ChannelLimits} limits
 * @property {boolean} [consoleThroughWebKit]
 * @property {string} [callAddress]
 */

/**
 * @typedef {{postMessage(message: unknown): Promise<unknown>}} MessageHandler
 * @typedef {{resolve(value: unknown): void, reject(error: Error): void}} WaitingCall
 * @typedef {{[name: string]: any}} Members  a plain copy, made with no prototype
 * @typedef {(done: () => void) => void} LinePost
 */

(/** @param {ChannelSettings} settings */ function (settings) {
  'use strict';
  // What WebKit adds to the page's window, and what the channel adds to it.
  const page = /** @type {Window & {webkit?: {messageHandlers?: {[name: string]: MessageHandler}}, __nativeChannel?: object}} */ (
    /** @type {unknown} */ (window));
  if (page.__nativeChannel) return;
  const handlers = page.webkit && page.webkit.messageHandlers;
  const handler = handlers && handlers[settings.handlerName];
  if (!handler) return;
  // Every frame can post to the handler; native code heeds only messages
  // with this key, which only this script, run in the top document alone,
  // knows. What it needs of the page's globals is taken now, before any of
  // the page's own scripts runs, so no message passes through page code.
  const key = settings.key;
  const apply = Reflect.apply;
  const postMessage = handler.postMessage;
  /** @param {unknown} message @returns {Promise<unknown>} */
  const send = (message) => apply(postMessage, handler, [message]);
  // Every message gets a reply; console lines want none.
  const ignore = () => {};
  const then = Promise.prototype.then;
  /** @param {unknown} message */
  const post = (message) => apply(then, send(message), [ignore, ignore]);

  // Options travel as structured values, which native code reads without
  // JSON text in between. They are first read once into a plain copy, as
  // JSON would render them (toJSON, wrapped primitives, non-finite numbers
  // as null, functions and undefined left out, cycles refused): a getter
  // runs once, and what is checked is what WebKit copies. A copy over the
  // call limits is refused before anything is posted; WebKit's own copy of
  // a deeply nested value would take the page down.
  const limits = settings.limits;
  const stringify = JSON.stringify;
  const isArray = Array.isArray;
  const keysOf = Object.keys;
  const create = Object.create;
  const toText = String;
  const isFiniteNumber = Number.isFinite;
  const numberData = Number.prototype.valueOf;
  const stringData = String.prototype.valueOf;
  const booleanData = Boolean.prototype.valueOf;
  const bigintData = BigInt.prototype.valueOf;
  const prototypeOf = Object.getPrototypeOf;
  const objectPrototype = Object.prototype;
  const arrayPrototype = Array.prototype;
  /** @param {Function} data @param {unknown} value */
  const holds = (data, value) => {
    try {
      apply(data, value, []);
      return true;
    } catch (error) {
      return false;
    }
  };
  /** @param {unknown} options @returns {unknown} */
  const snapshot = (options) => {
    let values = 1;
    /** @type {object[]} */
    const open = [];
    /** @param {keyof ChannelLimits['refusals']} excess @returns {never} */
    const refuse = (excess) => {
      throw new Error(limits.refusals[excess]);
    };
    /** @param {number} more */
    const count = (more) => {
      values += more;
      if (values > limits.maxValues) refuse('values');
    };
    /** @param {any} value @param {string} name @param {number} level @returns {unknown} */
    const copy = (value, name, level) => {
      if (value !== null && (typeof value === 'object' || typeof value === 'bigint')) {
        const toJSON = value.toJSON;
        if (typeof toJSON === 'function') value = apply(toJSON, value, [name]);
      }
      // A wrapped primitive reads as its primitive. The probes throw for
      // anything else, which costs, so objects and arrays of the usual kind
      // skip them.
      const prototype = value !== null && typeof value === 'object' ? prototypeOf(value) : undefined;
      if (prototype !== undefined && prototype !== objectPrototype && prototype !== arrayPrototype && prototype !== null) {
        if (holds(numberData, value)) value = +value;
        else if (holds(stringData, value)) value = toText(value);
        else if (holds(booleanData, value)) value = apply(booleanData, value, []);
        else if (holds(bigintData, value)) value = apply(bigintData, value, []);
      }
      switch (typeof value) {
        case 'string':
        case 'boolean':
          return value;
        case 'number':
          return isFiniteNumber(value) ? value : null;
        case 'bigint':
          return stringify(value);  // throws, as JSON does
        case 'object':
          if (value === null) return null;
          break;
        default:
          return undefined;
      }
      for (let i = 0; i < level - 1; i++) {
        if (open[i] === value) throw new TypeError('JSON.stringify cannot serialize cyclic structures.');
      }
      if (level > limits.maxDepth) refuse('depth');
      open[level - 1] = value;
      let result;
      if (isArray(value)) {
        const length = value.length;
        if (length > limits.maxArrayLength) refuse('arrayLength');
        count(length);
        result = [];
        for (let i = 0; i < length; i++) {
          const item = copy(value[i], toText(i), level + 1);
          result[i] = item === undefined ? null : item;
        }
      } else {
        const names = keysOf(value);
        if (names.length > limits.maxKeys) refuse('keys');
        count(names.length);
        result = create(null);
        for (let i = 0; i < names.length; i++) {
          const item = copy(value[names[i]], names[i], level + 1);
          if (item !== undefined) result[names[i]] = item;
        }
      }
      open.length = level - 1;
      return result;
    };
    const copied = copy(options, '', 1);
    return copied === undefined ? {} : copied;
  };
  // Long strings among the options (a recording's base64 text) travel apart,
  // cut into pieces: native code can only read a string by converting it
  // whole into fresh memory, and pieces let it build the one copy it keeps
  // without a second one of the whole text. [options without them,
  // {name: text}], or [options] when there are none. A piece never ends
  // between the two halves of a surrogate pair.
  const longString = limits.longStringLength;
  const pieceLength = limits.longStringPieceLength;
  /** @param {unknown} value @returns {value is string} */
  const isLong = (value) => typeof value === 'string' && value.length >= longString;
  /** @param {string} text */
  const inPieces = (text) => {
    /** @type {string[]} */
    const pieces = [];
    for (let at = 0; at < text.length;) {
      let end = Math.min(text.length, at + pieceLength);
      const last = text.charCodeAt(end - 1);
      if (end < text.length && last >= 0xd800 && last <= 0xdbff) end--;
      pieces[pieces.length] = text.slice(at, end);
      at = end;
    }
    return pieces;
  };
  /** @param {unknown} options @returns {[unknown] | [Members, Members]} */
  const withLongStringsApart = (options) => {
    if (options === null || typeof options !== 'object' || isArray(options)) return [options];
    const members = /** @type {Members} */ (options);
    const names = keysOf(members);
    let anyLong = false;
    for (let i = 0; i < names.length; i++) anyLong = anyLong || isLong(members[names[i]]);
    if (!anyLong) return [options];
    const rest = create(null);
    const long = create(null);
    for (let i = 0; i < names.length; i++) {
      const value = members[names[i]];
      if (isLong(value)) long[names[i]] = value;
      else rest[names[i]] = value;
    }
    return [rest, long];
  };

  // A long string that is canonical strict base64 travels cheaper still, as
  // its bytes, three quarters of the size: WebKit carries a fetch body as
  // bytes, and native code makes the very same text again from them. Each is
  // posted to the bundle's upload address ahead of its call, which then
  // names it {upload: number}; should the upload fail, the string goes in
  // pieces after all. Strict decoding refuses anything but padded, standard
  // base64 with zero leftover bits, yet skips white space: the length check
  // proves there was none, so that the bytes encode to the text exactly.
  // Newer than the type declarations at hand.
  const fromBase64 = /** @type {{fromBase64?: Function}} */ (/** @type {unknown} */ (Uint8Array)).fromBase64;
  const bytesFromBase64 = typeof fromBase64 === 'function' ? fromBase64 : undefined;
  const byteArray = Uint8Array;
  const fetchResource = typeof fetch === 'function' ? fetch : undefined;
  const global = globalThis;
  /** @param {object | false} prototype @param {string} name */
  const getter = (prototype, name) => {
    const property = prototype && Object.getOwnPropertyDescriptor(prototype, name);
    return property && property.get;
  };
  const byteCount = getter(prototypeOf(Uint8Array.prototype), 'length');
  const responseOk = getter(typeof Response === 'function' && Response.prototype, 'ok');
  const ceil = Math.ceil;
  const canUpload = !!(bytesFromBase64 && fetchResource && byteCount && responseOk);
  // What uploads use, each there when `canUpload` says so.
  const decodeBase64 = /** @type {Function} */ (bytesFromBase64);
  const countBytes = /** @type {Function} */ (byteCount);
  const fetchUpload = /** @type {Function} */ (fetchResource);
  const isOk = /** @type {Function} */ (responseOk);
  const uploadAddress = settings.uploadAddress;
  const strictBase64 = create(null);
  strictBase64.alphabet = 'base64';
  strictBase64.lastChunkHandling = 'strict';
  let nextUpload = crypto.getRandomValues(new Uint32Array(1))[0] * 1024 + 1;
  /** @param {string} text @returns {Uint8Array | undefined} */
  const canonicalBytes = (text) => {
    let bytes;
    try {
      bytes = apply(decodeBase64, byteArray, [text, strictBase64]);
    } catch (error) {
      return undefined;
    }
    const size = apply(countBytes, bytes, []);
    return size <= limits.maxUploadBytes && 4 * ceil(size / 3) === text.length ? bytes : undefined;
  };
  // Calls `done` with the upload's number once native code has taken the
  // bytes, or with nothing. What page code may have put in the globals'
  // place since sees neither the bytes nor the key, which goes as a header:
  // an address stays in the page's resource timing entries.
  /** @param {Uint8Array} bytes @param {(id: number | undefined) => void} done */
  const upload = (bytes, done) => {
    const id = nextUpload++;
    const headers = create(null);
    headers[settings.uploadKeyHeader] = key;
    const request = create(null);
    request.method = 'POST';
    request.headers = headers;
    request.body = bytes;
    const address = uploadAddress + '?id=' + id + '&size=' + apply(countBytes, bytes, []);
    let answered = false;
    /** @param {boolean} taken */
    const answer = (taken) => {
      if (answered) return;
      answered = true;
      done(taken ? id : undefined);
    };
    try {
      apply(then, apply(fetchUpload, global, [address, request]), [
        /** @param {unknown} response */ (response) => {
          let ok = false;
          try {
            ok = apply(isOk, response, []) === true;
          } catch (error) {
          }
          answer(ok);
        },
        () => answer(false),
      ]);
    } catch (error) {
      answer(false);
    }
  };
  // The long strings part of a call's message, {name: [piece, ...] or
  // {upload: number}}, handed to `done`, at once when nothing is uploaded;
  // or what went wrong, to `failed`, once an upload was waited for.
  /** @param {Members} long @param {(part: Members) => void} done @param {(error: unknown) => void} failed */
  const longStringsPart = (long, done, failed) => {
    const names = keysOf(long);
    const part = create(null);
    let index = 0;
    const next = () => {
      while (index < names.length) {
        const name = names[index++];
        const text = long[name];
        const bytes = canUpload ? canonicalBytes(text) : undefined;
        if (bytes === undefined) {
          part[name] = inPieces(text);
          continue;
        }
        upload(bytes, (id) => {
          try {
            if (id === undefined) {
              part[name] = inPieces(text);
            } else {
              const named = create(null);
              named.upload = id;
              part[name] = named;
            }
            next();
          } catch (error) {
            failed(error);
          }
        });
        return;
      }
      done(part);
    };
    next();
  };
  // Calls are posted in the order they were made: behind a call that
  // uploads, later calls wait in line until it is posted.
  /** @type {(LinePost | undefined)[]} */
  const line = [];
  let lineStart = 0;
  let posting = false;
  const postNext = () => {
    while (!posting && lineStart < line.length) {
      const post = /** @type {LinePost} */ (line[lineStart]);
      line[lineStart++] = undefined;
      posting = true;
      let returned = false;
      post(() => {
        posting = false;
        if (returned) postNext();
      });
      returned = true;
    }
    if (!posting) {
      line.length = 0;
      lineStart = 0;
    }
  };
  /** @param {LinePost} post */
  const postInLine = (post) => {
    line[line.length] = post;
    postNext();
  };

  // A call goes out as [key, service, method, options, number], an array, which
  // costs WebKit less to carry than an object with named members; its reply
  // is the JSON text of [true, value] or [false, message], one string. A large
  // answer comes as evaluated scripts instead (see `PiecedAnswer`), and the
  // reply is then just `true`.
  // Numbers start at a random point for each document, so that an answer
  // script meant for an earlier document never settles a call of this one.
  /** @type {Map<number, WaitingCall>} */
  const waiting = new Map();
  /** @type {Map<number, string[]>} */
  const piecesOf = new Map();
  let nextCall = crypto.getRandomValues(new Uint32Array(1))[0] * 1024 + 1;
  /** @param {number} id */
  const forget = (id) => {
    waiting.delete(id);
    piecesOf.delete(id);
  };
  /** @param {number} id @param {[boolean, any]} answer */
  const settle = (id, answer) => {
    const call = waiting.get(id);
    if (!call) return;
    waiting.delete(id);
    if (answer[0] === true) call.resolve(answer[1]);
    else call.reject(new Error(answer[1]));
  };

  // One request per call: JSON.stringify renders the options as the call
  // reads them, and native code bounds them while it parses the text.
  const callAddress = settings.callAddress;
  const responseText = typeof Response === 'function' ? Response.prototype.text : undefined;
  const parse = JSON.parse;
  /** @param {string} service @param {string} method @param {unknown} options @returns {Promise<unknown>} */
  const callInOneRequest = (service, method, options) => new Promise((resolve, reject) => {
    let body;
    try {
      body = stringify([service, method, options === undefined ? {} : options]);
    } catch (error) {
      reject(error);
      return;
    }
    const headers = create(null);
    headers[settings.uploadKeyHeader] = key;
    const request = create(null);
    request.method = 'POST';
    request.headers = headers;
    request.body = body;
    const undelivered = () => reject(new Error('The call was not delivered'));
    /** @param {string} text */
    const answered = (text) => {
      let answer;
      try {
        answer = parse(text);
      } catch (error) {
        undelivered();
        return;
      }
      if (answer[0] === true) resolve(answer[1]);
      else reject(new Error(answer[1]));
    };
    try {
      apply(then, apply(fetchUpload, global, [callAddress, request]), [
        /** @param {unknown} response */ (response) => {
          if (apply(isOk, response, []) !== true) {
            undelivered();
            return;
          }
          apply(then, apply(/** @type {Function} */ (responseText), response, []), [answered, undelivered]);
        },
        undelivered,
      ]);
    } catch (error) {
      undelivered();
    }
  });

  const channel = {
    callInOneRequest: callAddress && canUpload && responseText ? callInOneRequest : undefined,
    /** @param {string} service @param {string} method @param {unknown} options @returns {Promise<unknown>} */
    call(service, method, options) {
      return new Promise((resolve, reject) => {
        let parts;
        try {
          parts = withLongStringsApart(snapshot(options));
        } catch (error) {
          reject(error);
          return;
        }
        const id = nextCall++;
        waiting.set(id, { resolve, reject });
        // A message WebKit cannot carry settles the call as failed.
        /** @param {any} error */
        const fail = (error) => {
          forget(id);
          reject(new Error(toText(error && error.message !== undefined ? error.message : error)));
        };
        /** @param {Members | undefined} longStrings */
        const post = (longStrings) => {
          const message = longStrings === undefined ? [key, service, method, parts[0], id]
                                                    : [key, service, method, parts[0], longStrings, id];
          let posted;
          try {
            posted = send(message);
          } catch (error) {
            fail(error);
            return;
          }
          // The reply belongs to this document: WebKit drops it once the
          // document is gone. An empty reply means the call was not delivered
          // and gets no answer.
          apply(then, posted, [(answer) => {
            if (typeof answer === 'string') settle(id, JSON.parse(answer));
            else if (answer !== true) forget(id);
          }, fail]);
        };
        // With nothing uploading ahead of it, a call without long strings
        // is posted at once, as waiting in line would post it.
        if (parts.length === 1 && !posting && lineStart === line.length) {
          post(undefined);
          return;
        }
        postInLine((done) => {
          /** @param {Members | undefined} longStrings */
          const finish = (longStrings) => {
            try {
              post(longStrings);
            } finally {
              done();
            }
          };
          /** @param {unknown} error */
          const failed = (error) => {
            fail(error);
            done();
          };
          try {
            if (parts.length === 1) finish(undefined);
            else longStringsPart(parts[1], finish, failed);
          } catch (error) {
            failed(error);
          }
        });
      });
    },
    // A large answer: its long string in pieces, then the answer with that
    // member empty, to be filled with the pieces joined.
    /** @param {number} id @param {string} text */
    piece(id, text) {
      if (!waiting.has(id)) return;
      const pieces = piecesOf.get(id);
      if (pieces) pieces.push(text);
      else piecesOf.set(id, [text]);
    },
    /** @param {number} id @param {unknown} answer @param {unknown} member */
    settle(id, answer, member) {
      const pieces = piecesOf.get(id) || [];
      piecesOf.delete(id);
      if (!Array.isArray(answer)) return;
      const filled = typeof member === 'string' && answer[0] === true && answer[1] !== null && typeof answer[1] === 'object';
      if (filled) answer[1][member] = pieces.join('');
      settle(id, /** @type {[boolean, any]} */ (answer));
    },
    /** @param {string} name @param {string[]} methods */
    expose(name, methods) {
      /** @type {{[method: string]: (options: unknown) => Promise<unknown>}} */
      const service = {};
      for (const method of methods) service[method] = (options) => channel.call(name, method, options);
      /** @type {{[name: string]: unknown}} */ (/** @type {unknown} */ (window))[name] = Object.freeze(service);
    },
  };
  Object.defineProperty(window, '__nativeChannel', { value: Object.freeze(channel) });

  /** @param {unknown} value */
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
  // Console lines reach native code by one way: posted, or, when native code
  // reads what WebKit writes of the page's console (its workers', frames' and
  // WebKit's own messages come that way only), through the console's own
  // method, given the line as it would have been posted: the same text
  // either way, and one line for each call.
  const consoleThroughWebKit = settings.consoleThroughWebKit === true;
  for (const level of /** @type {const} */ (['log', 'info', 'warn', 'error', 'debug'])) {
    const original = console[level];
    console[level] = function (/** @type {unknown[]} */ ...values) {
      if (consoleThroughWebKit) {
        let line;
        try {
          line = values.map(describe).join(' ');
        } catch (error) {
          return apply(original, console, values);
        }
        return apply(original, console, [line]);
      }
      try {
        post({ kind: 'console', key, level, line: values.map(describe).join(' ') });
      } catch (error) {
      }
      return apply(original, console, values);
    };
  }
})

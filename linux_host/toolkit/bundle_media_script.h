#pragma once

#include <string>

namespace linux_host::toolkit {

// WebKitGTK 2.50's media player (GStreamer's playbin over WebKitWebSrc) loads
// only http(s), blob, data and file addresses (isProtocolAllowed in
// GStreamerCommon.cpp; WebKitWebSrc's protocols): an <audio> or <video> given
// an address of a scheme registered with webkit_web_context_register_uri_scheme
// ends with MediaError 4 at readyState 0, whatever the scheme answers. No
// setting or security-manager registration changes that. So, in every frame
// of a bundle document, a media element given a bundle address plays the same
// bytes from a blob: address, fetched through the scheme once per file, while
// `src`, `currentSrc` and getAttribute('src') report the address it was given.
// It covers the src property and attribute of media and <source> elements,
// `new Audio(url)`, and elements the parser or innerHTML makes; play() and
// load() called before the bytes are in wait for them. The blob stays for the
// document's life (a seek reads it again). A page whose Content Security
// Policy leaves blob: out of media-src still fails. Remove once WebKitGTK's
// player loads from registered schemes. `origin` is the bundle's, e.g.
// "app://bundle"; the script is injected at document start into bundle frames.
inline std::string bundleMediaScript(const std::string& origin) {
    return "(" + std::string(R"bundle_media((prefix) => {
  'use strict';
  if (!location.href.startsWith(prefix)) return;
  const fetchFile = window.fetch.bind(window);
  const native = {
    mediaSrc: Object.getOwnPropertyDescriptor(HTMLMediaElement.prototype, 'src'),
    sourceSrc: Object.getOwnPropertyDescriptor(HTMLSourceElement.prototype, 'src'),
    currentSrc: Object.getOwnPropertyDescriptor(HTMLMediaElement.prototype, 'currentSrc'),
    getAttribute: Element.prototype.getAttribute,
    setAttribute: Element.prototype.setAttribute,
    removeAttribute: Element.prototype.removeAttribute,
    play: HTMLMediaElement.prototype.play,
    load: HTMLMediaElement.prototype.load,
  };
  const blobs = new Map();      // file address -> promise of its blob: address (null when not served)
  const fileOfBlob = new Map(); // blob: address -> file address
  const given = new WeakMap();  // element -> { value, address } it was given
  const pending = new WeakMap(); // media element -> promise settled once its bytes are in place

  const isMediaOrSource = (element) => element instanceof HTMLMediaElement || element instanceof HTMLSourceElement;
  const bundleAddress = (value) => {
    try {
      const url = new URL(String(value), document.baseURI).href;
      return url.startsWith(prefix) ? url : null;
    } catch (error) {
      return null;
    }
  };
  const blobOf = (file) => {
    let blob = blobs.get(file);
    if (!blob) {
      blob = fetchFile(file)
        .then((response) => (response.ok ? response.blob() : null))
        .then((bytes) => {
          if (!bytes) return null;
          const url = URL.createObjectURL(bytes);
          fileOfBlob.set(url, file);
          return url;
        }, () => null);
      blobs.set(file, blob);
    }
    return blob;
  };

  // Takes a bundle address for `element`; false for any other value, which
  // goes to the element as it is.
  const swap = (element, value) => {
    const address = bundleAddress(value);
    if (!address) {
      given.delete(element);
      return false;
    }
    const hashAt = address.indexOf('#');
    const file = hashAt < 0 ? address : address.slice(0, hashAt);
    const hash = hashAt < 0 ? '' : address.slice(hashAt);
    const record = { value: String(value), address };
    given.set(element, record);
    const media = element instanceof HTMLMediaElement ? element
      : element.parentElement instanceof HTMLMediaElement ? element.parentElement : null;
    const done = blobOf(file).then((blob) => {
      if (given.get(element) !== record) return;
      // A file the bundle does not serve fails as it would have.
      native.setAttribute.call(element, 'src', blob ? blob + hash : address);
      if (element instanceof HTMLSourceElement && media) native.load.call(media);
    });
    if (media) {
      pending.set(media, done);
      done.then(() => { if (pending.get(media) === done) pending.delete(media); });
    }
    return true;
  };

  for (const [proto, descriptor] of [[HTMLMediaElement.prototype, native.mediaSrc],
    [HTMLSourceElement.prototype, native.sourceSrc]]) {
    Object.defineProperty(proto, 'src', {
      configurable: true,
      enumerable: descriptor.enumerable,
      get() {
        const record = given.get(this);
        return record ? record.address : descriptor.get.call(this);
      },
      set(value) {
        if (!swap(this, value)) descriptor.set.call(this, value);
      },
    });
  }
  Object.defineProperty(HTMLMediaElement.prototype, 'currentSrc', {
    configurable: true,
    enumerable: native.currentSrc.enumerable,
    get() {
      const current = native.currentSrc.get.call(this);
      const hashAt = current.indexOf('#');
      const file = fileOfBlob.get(hashAt < 0 ? current : current.slice(0, hashAt));
      return file ? file + (hashAt < 0 ? '' : current.slice(hashAt)) : current;
    },
  });
  Element.prototype.getAttribute = function getAttribute(name) {
    if (isMediaOrSource(this) && String(name).toLowerCase() === 'src') {
      const record = given.get(this);
      if (record) return record.value;
    }
    return native.getAttribute.call(this, name);
  };
  Element.prototype.setAttribute = function setAttribute(name, value) {
    if (isMediaOrSource(this) && String(name).toLowerCase() === 'src' && swap(this, value)) return;
    native.setAttribute.call(this, name, value);
  };
  Element.prototype.removeAttribute = function removeAttribute(name) {
    if (isMediaOrSource(this) && String(name).toLowerCase() === 'src') given.delete(this);
    native.removeAttribute.call(this, name);
  };
  HTMLMediaElement.prototype.play = function play() {
    const waiting = pending.get(this);
    return waiting ? waiting.then(() => native.play.call(this)) : native.play.call(this);
  };
  HTMLMediaElement.prototype.load = function load() {
    const waiting = pending.get(this);
    if (waiting) waiting.then(() => native.load.call(this));
    else native.load.call(this);
  };
  const NativeAudio = window.Audio;
  const Audio = function Audio(src) {
    if (!new.target) throw new TypeError("Audio requires 'new'");
    const audio = new NativeAudio();
    if (src !== undefined) audio.src = src;
    return audio;
  };
  Audio.prototype = NativeAudio.prototype;
  Object.defineProperty(window, 'Audio', { value: Audio, writable: true, configurable: true });

  // Elements the parser, innerHTML or a cloned node brings: their bundle
  // address is taken off before their load starts, and swapped in.
  const adopt = (element) => {
    if (!isMediaOrSource(element)) return;
    const value = native.getAttribute.call(element, 'src');
    if (value === null || !bundleAddress(value)) return;
    native.removeAttribute.call(element, 'src');
    swap(element, value);
  };
  new MutationObserver((records) => {
    for (const record of records) {
      if (record.type === 'attributes') {
        adopt(record.target);
        continue;
      }
      for (const node of record.addedNodes) {
        if (node.nodeType !== Node.ELEMENT_NODE) continue;
        adopt(node);
        for (const element of node.querySelectorAll('audio[src], video[src], source[src]')) adopt(element);
      }
    }
  }).observe(document, { childList: true, subtree: true, attributes: true, attributeFilter: ['src'] });
})bundle_media") + ")(" + "'" + origin + "/');";
}

}  // namespace linux_host::toolkit

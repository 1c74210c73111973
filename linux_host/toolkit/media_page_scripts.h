/*
 * Returns two page scripts as source text, each a self-invoking expression that replaces a native
 * API with a wrapper and keeps the native one in its closure. The recorder script installs a
 * MediaRecorder subclass. Its own listeners swallow each trusted dataavailable and stop event.
 * They pass the bytes through a promise chain so chunks are handled in arrival order, split them
 * into whole MP4 boxes and hold them. The subclass then dispatches repaired BlobEvents and a stop
 * event of its own. The microphone script wraps MediaDevices.prototype.getUserMedia, only adding a
 * console warning before rethrowing the same error, and the two scripts touch different APIs and
 * share no state.
 */
#pragma once

// Scripts for every document of the bundle that make up for what WebKitGTK
// 2.50's media capture gets wrong on Debian 12's GStreamer 1.22. Each is one
// expression, run at document start before the page's own scripts.

namespace linux_host::toolkit {

// MediaRecorder's audio/mp4, repaired (WebKitGTK 2.50 without GStreamer's
// isofmp4mux, which Debian 12 does not ship; WebKit falls back to mp4mux):
// - mp4mux writes fragments into an appsink, which cannot seek, so the
//   movie's duration (mvex/mehd), written last by seeking back, stays 0 and
//   a player takes the first fragment's length (1 s) for the recording's;
// - WebKit's appsink hands some buffers over both as preroll and as sample,
//   so a box now and then stands twice in a row (ftyp, a moof) and playback
//   stops there with a decode error;
// - stop() flushes the pipeline before its end of stream, and the fragment
//   mp4mux is filling (up to 1 s) is lost more often than not.
// So the wrapper records in short slices, drops a box that repeats the one
// before it, answers stop() at once (state "inactive") but stops WebKit's
// recorder only once a fragment reaching past that moment has come, cuts
// that fragment's samples back to it, and, for a recording handed over in
// one piece (start() without a timeslice), writes the total into mehd.
// With a timeslice the pieces go out as they fill; the first is out before
// the length is known, so such a file keeps mehd 0. The page's dataavailable
// and stop listeners see the repaired data, in order.
inline const char* mediaRecorderRepairScript() {
    // Nothing is replaced when MediaRecorder or BlobEvent is missing, and repair runs only for an
    // mp4 mimeType; once a box header is invalid or the first box is not ftyp, later bytes pass on
    // without being split into boxes. The stop moment in media time is the first fragment's tfdt
    // start plus the wall-clock time from the start event to stop(). Example: stop 2.4 s after
    // start, first start 0, a fragment from 2.0 to 3.0 s of ten samples of duration 100 at scale
    // 1000; the trim loop drops six, keeps four, ending at 2.4 s. If handling a chunk throws, its
    // original blob is dispatched.
    return R"js((() => {
  'use strict';
  const Native = window.MediaRecorder;
  if (typeof Native !== 'function' || typeof BlobEvent !== 'function') return;

  const typeAt = (bytes, at) => String.fromCharCode(bytes[at + 4], bytes[at + 5], bytes[at + 6], bytes[at + 7]);
  const viewOf = (bytes) => new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);

  // The size of the box at `at`, or 0 while its header is not all there;
  // Infinity for a box that runs to the end of the file.
  function sizeAt(bytes, at, end) {
    if (end - at < 8) return 0;
    const view = new DataView(bytes.buffer, bytes.byteOffset + at);
    const size = view.getUint32(0);
    if (size === 0) return Infinity;
    if (size === 1) return end - at < 16 ? 0 : Number(view.getBigUint64(8));
    return size;
  }

  function childrenOf(bytes, start, end) {
    const boxes = [];
    for (let at = start; at < end;) {
      const size = sizeAt(bytes, at, end);
      if (size < 8 || at + size > end) break;
      const long = new DataView(bytes.buffer, bytes.byteOffset + at).getUint32(0) === 1;
      boxes.push({ type: typeAt(bytes, at), at, size, body: at + (long ? 16 : 8) });
      at += size;
    }
    return boxes;
  }

  function find(bytes, box, path) {
    let found = [box];
    for (const type of path) {
      found = found.flatMap((b) => childrenOf(bytes, b.body, b.at + b.size).filter((c) => c.type === type));
    }
    return found;
  }

  const whole = (bytes) => ({ type: typeAt(bytes, 0), at: 0, size: bytes.length, body: 8 });

  // The one track of a moov: its time scale and default sample duration, and
  // where mehd and mvhd's time scale are; null for anything else.
  function movieOf(moov) {
    const view = viewOf(moov);
    const box = whole(moov);
    const version = (b) => moov[b.body];
    const traks = find(moov, box, ['trak']);
    const mvhd = find(moov, box, ['mvhd'])[0];
    const mehd = find(moov, box, ['mvex', 'mehd'])[0];
    const trex = find(moov, box, ['mvex', 'trex']);
    if (traks.length !== 1 || !mvhd || !mehd || trex.length !== 1) return null;
    const mdhd = find(moov, traks[0], ['mdia', 'mdhd'])[0];
    if (!mdhd) return null;
    return {
      scale: view.getUint32(mdhd.body + (version(mdhd) === 1 ? 20 : 12)),
      movieScale: view.getUint32(mvhd.body + (version(mvhd) === 1 ? 20 : 12)),
      sampleDuration: view.getUint32(trex[0].body + 12),
      mehd,
    };
  }

  // A moof of one traf and one trun with each sample's duration and size,
  // its data right after it in one mdat: its samples' durations and sizes.
  function fragmentOf(moof, movie) {
    const view = viewOf(moof);
    const trafs = find(moof, whole(moof), ['traf']);
    if (trafs.length !== 1) return null;
    const tfhd = find(moof, trafs[0], ['tfhd'])[0];
    const tfdt = find(moof, trafs[0], ['tfdt'])[0];
    const truns = find(moof, trafs[0], ['trun']);
    if (!tfhd || !tfdt || truns.length !== 1 || view.getUint32(tfhd.body) & 0x1) return null;
    const trun = truns[0];
    const flags = view.getUint32(trun.body) & 0xffffff;
    if ((flags & 0x301) !== 0x301) return null;
    const count = view.getUint32(trun.body + 4);
    const entrySize = 4 * [0x100, 0x200, 0x400, 0x800].filter((bit) => flags & bit).length;
    const entries = trun.body + 12 + (flags & 0x4 ? 4 : 0);
    if (entries + count * entrySize > trun.at + trun.size) return null;
    const durations = [];
    const sizes = [];
    for (let i = 0; i < count; ++i) {
      durations.push(view.getUint32(entries + i * entrySize));
      sizes.push(view.getUint32(entries + i * entrySize + 4));
    }
    const time = moof[tfdt.body] === 1 ? Number(view.getBigUint64(tfdt.body + 4)) : view.getUint32(tfdt.body + 4);
    return {
      start: time / movie.scale,
      end: (time + durations.reduce((sum, d) => sum + d, 0)) / movie.scale,
      durations, sizes, trun, traf: trafs[0], entries, entrySize, dataOffset: view.getInt32(trun.body + 8),
    };
  }

  // The fragment cut to its first `keep` samples, moof and mdat anew.
  function cutFragment(moof, mdat, fragment, keep) {
    const removed = (fragment.durations.length - keep) * fragment.entrySize;
    const cutAt = fragment.entries + keep * fragment.entrySize;
    const newMoof = new Uint8Array(moof.length - removed);
    newMoof.set(moof.subarray(0, cutAt));
    newMoof.set(moof.subarray(cutAt + removed), cutAt);
    const view = viewOf(newMoof);
    for (const box of [whole(moof), fragment.traf, fragment.trun]) view.setUint32(box.at, box.size - removed);
    view.setUint32(fragment.trun.body + 4, keep);
    view.setInt32(fragment.trun.body + 8, fragment.dataOffset - removed);
    const bytes = fragment.sizes.slice(0, keep).reduce((sum, size) => sum + size, 0);
    const newMdat = mdat.slice(0, 8 + bytes);
    viewOf(newMdat).setUint32(0, 8 + bytes);
    return [newMoof, newMdat];
  }

  class MediaRecorder extends Native {
    #timeslice = 0;
    #pending = new Uint8Array(0);
    #previous = null;
    #intact = true;
    #held = [];
    #handedOver = false;
    #movie = null;
    #startedAt = 0;
    #firstTime = null;
    #stopAt = null;
    #stopTimer = 0;
    #lastHandOver = 0;
    #requested = false;
    #queue = Promise.resolve();

    constructor(...args) {
      super(...args);
      this.addEventListener('start', (event) => {
        if (event.isTrusted) this.#startedAt = performance.now();
      });
      this.addEventListener('dataavailable', (event) => {
        if (!event.isTrusted || !this.#repairing()) return;
        event.stopImmediatePropagation();
        const last = super.state === 'inactive';
        const { data, timecode } = event;
        this.#queue = this.#queue
          .then(async () => this.#received(new Uint8Array(await data.arrayBuffer()), last, data.type, timecode))
          .catch(() => this.dispatchEvent(new BlobEvent('dataavailable', { data, timecode })));
      });
      this.addEventListener('stop', (event) => {
        if (!event.isTrusted || !this.#repairing()) return;
        event.stopImmediatePropagation();
        this.#queue = this.#queue.then(() => {
          clearTimeout(this.#stopTimer);
          this.#reset();
          this.dispatchEvent(new Event('stop'));
        });
      });
    }

    #repairing() { return /^(audio|video)\/mp4/.test(super.mimeType); }

    #reset() {
      this.#pending = new Uint8Array(0);
      this.#previous = null;
      this.#intact = true;
      this.#held = [];
      this.#handedOver = false;
      this.#movie = null;
      this.#firstTime = null;
      this.#stopAt = null;
    }

    get state() { return this.#stopAt !== null && super.state !== 'inactive' ? 'inactive' : super.state; }

    // WebKit's recorder hands its data over every 100 ms, whatever the page
    // asked: the wrapper sees each fragment come and hands over as asked.
    start(timeslice) {
      super.start(100);
      this.#reset();
      this.#timeslice = Number(timeslice) > 0 ? Number(timeslice) : 0;
      this.#lastHandOver = performance.now();
    }

    stop() {
      if (super.state === 'inactive' || this.#stopAt !== null || !this.#repairing() || !this.#intact) return super.stop();
      this.#stopAt = performance.now();
      // Should no fragment come, the recorder is stopped anyway.
      this.#stopTimer = setTimeout(() => this.#stopNative(), 2500);
    }

    requestData() {
      if (super.state === 'inactive' || this.#stopAt !== null) return super.requestData();
      this.#requested = true;
      super.requestData();
    }

    #stopNative() {
      clearTimeout(this.#stopTimer);
      if (super.state !== 'inactive') super.stop();
    }

    // Whole top-level boxes of the bytes so far, a repeat of the one before dropped.
    #split(bytes, last) {
      const all = new Uint8Array(this.#pending.length + bytes.length);
      all.set(this.#pending);
      all.set(bytes, this.#pending.length);
      if (this.#previous === null && all.length >= 8 && typeAt(all, 0) !== 'ftyp') this.#intact = false;
      if (!this.#intact) {
        this.#pending = new Uint8Array(0);
        return [all];
      }
      const boxes = [];
      let at = 0;
      for (;;) {
        const size = sizeAt(all, at, all.length);
        if (size === Infinity || (size !== 0 && size < 8)) {
          this.#intact = false;
          boxes.push(all.slice(at));
          at = all.length;
          break;
        }
        if (size === 0 || at + size > all.length) break;
        const box = all.slice(at, at + size);
        const previous = this.#previous;
        if (!(previous && previous.length === box.length && previous.every((byte, i) => byte === box[i]))) boxes.push(box);
        this.#previous = box;
        at += size;
      }
      this.#pending = all.slice(at);
      if (last && this.#pending.length) {
        boxes.push(this.#pending);
        this.#pending = new Uint8Array(0);
      }
      return boxes;
    }

    // The held boxes with fragments past the stop cut off, and those without
    // their data dropped; the end of the last one kept, in seconds.
    #cut() {
      const stopTime = this.#stopAt === null ? Infinity
        : (this.#firstTime || 0) + (this.#stopAt - this.#startedAt) / 1000;
      const kept = [];
      let end = 0;
      for (let i = 0; i < this.#held.length; ++i) {
        const box = this.#held[i];
        if (typeAt(box, 0) !== 'moof' || !this.#movie) {
          kept.push(box);
          continue;
        }
        const mdat = this.#held[i + 1];
        const fragment = fragmentOf(box, this.#movie);
        if (!mdat || typeAt(mdat, 0) !== 'mdat') continue;
        ++i;
        if (!fragment || fragment.dataOffset !== box.length + 8) {
          kept.push(box, mdat);
          continue;
        }
        if (fragment.start >= stopTime) continue;
        let keep = fragment.durations.length;
        let time = fragment.end;
        while (keep > 1 && time - fragment.durations[keep - 1] / this.#movie.scale >= stopTime) {
          time -= fragment.durations[--keep] / this.#movie.scale;
        }
        kept.push(...(keep < fragment.durations.length ? cutFragment(box, mdat, fragment, keep) : [box, mdat]));
        end = Math.max(end, time);
      }
      return { kept, end };
    }

    #handOver(boxes, type, timecode) {
      const size = boxes.reduce((sum, box) => sum + box.length, 0);
      const bytes = new Uint8Array(size);
      let at = 0;
      for (const box of boxes) {
        bytes.set(box, at);
        at += box.length;
      }
      this.#handedOver = true;
      this.#lastHandOver = performance.now();
      this.dispatchEvent(new BlobEvent('dataavailable', { data: new Blob([bytes], { type }), timecode }));
    }

    #received(bytes, last, type, timecode) {
      for (const box of this.#split(bytes, last)) {
        const kind = box.length >= 8 ? typeAt(box, 0) : '';
        if (kind === 'moov' && this.#intact) this.#movie = movieOf(box);
        if (kind === 'moof' && this.#movie && this.#firstTime === null) {
          const fragment = fragmentOf(box, this.#movie);
          if (fragment) this.#firstTime = fragment.start;
        }
        this.#held.push(box);
      }
      if (last) {
        const { kept, end } = this.#cut();
        if (!this.#handedOver && this.#movie && end > 0) {
          const moov = kept.find((box) => typeAt(box, 0) === 'moov');
          const mehd = this.#movie.mehd;
          const duration = Math.round(end * this.#movie.movieScale);
          if (moov && moov[mehd.body] === 1) viewOf(moov).setBigUint64(mehd.body + 4, BigInt(duration));
          else if (moov) viewOf(moov).setUint32(mehd.body + 4, Math.min(duration, 0xffffffff));
        }
        this.#held = [];
        this.#handOver(kept, type, timecode);
        return;
      }
      if (this.#stopAt !== null) {
        // A whole fragment that reaches the moment of stop(): WebKit may stop now.
        const stopTime = (this.#firstTime || 0) + (this.#stopAt - this.#startedAt) / 1000;
        const fragments = this.#held.filter((box) => typeAt(box, 0) === 'moof');
        const lastMoof = this.#held.lastIndexOf(fragments[fragments.length - 1]);
        const complete = lastMoof >= 0 && this.#held[lastMoof + 1] && typeAt(this.#held[lastMoof + 1], 0) === 'mdat';
        const fragment = complete && this.#movie ? fragmentOf(this.#held[lastMoof], this.#movie) : null;
        if (!this.#intact || !this.#movie || (fragment && fragment.end >= stopTime)) this.#stopNative();
        return;
      }
      const due = this.#timeslice && performance.now() - this.#lastHandOver >= this.#timeslice && this.#held.length;
      if (due || this.#requested) {
        this.#requested = false;
        // A moof waits for its mdat.
        const tail = this.#held.length && typeAt(this.#held[this.#held.length - 1], 0) === 'moof' ? this.#held.splice(-1) : [];
        const { kept } = this.#cut();
        this.#held = tail;
        this.#handOver(kept, type, timecode);
      }
    }
  }
  window.MediaRecorder = MediaRecorder;
})();)js";
}

// WebKit answers a getUserMedia for which the machine has no device with a
// bare "OverconstrainedError: Invalid constraint", and never asks the host
// for permission: this says why, in one warning of the page's console.
inline const char* missingMicrophoneNoticeScript() {
    // A warning is logged only when the rejection is an OverconstrainedError, audio was asked for,
    // and a new enumerateDevices call lists no audioinput; a failing enumeration counts as a
    // microphone being present, so it logs nothing. Either way the caller's promise rejects with
    // the original error, so a page's own handling is unchanged. Both native methods are captured
    // before the prototype is patched, so the wrapper calls WebKit's getUserMedia rather than
    // itself.
    return R"js((() => {
  'use strict';
  if (typeof MediaDevices !== 'function' || !MediaDevices.prototype.getUserMedia) return;
  const getUserMedia = MediaDevices.prototype.getUserMedia;
  const enumerateDevices = MediaDevices.prototype.enumerateDevices;
  async function noMicrophone(devices, constraints, error) {
    if (!error || error.name !== 'OverconstrainedError' || !constraints || !constraints.audio) return false;
    try {
      const found = await enumerateDevices.call(devices);
      return !found.some((device) => device.kind === 'audioinput');
    } catch (_) {
      return false;
    }
  }
  MediaDevices.prototype.getUserMedia = function (constraints) {
    return getUserMedia.call(this, constraints).catch(async (error) => {
      if (await noMicrophone(this, constraints, error)) {
        console.warn('⚡️  getUserMedia failed: WebKit finds no microphone on this machine ' +
                     '(--headless and --webdriver give pages its mock microphone)');
      }
      throw error;
    });
  };
})();)js";
}

}  // namespace linux_host::toolkit

// @ts-check
// A short test tone as a WAV file, and the base64 text the call service takes
// recordings in. No DOM here, so it also runs outside a browser.
(function () {
  'use strict';

  /** @param {DataView} view @param {number} offset @param {string} text */
  function writeAscii(view, offset, text) {
    for (let i = 0; i < text.length; i++) view.setUint8(offset + i, text.charCodeAt(i));
  }

  /**
   * A sine tone as a PCM WAV file: mono, 16-bit, little-endian. Starts and ends
   * with a 10 ms fade so that playback does not click.
   * @param {ToneOptions} [options]
   * @returns {Uint8Array}
   */
  function makeToneWav(options = {}) {
    const frequency = options.frequency ?? 440;
    const seconds = options.seconds ?? 1;
    const sampleRate = options.sampleRate ?? 8000;
    const amplitude = options.amplitude ?? 0.5;
    const samples = Math.round(seconds * sampleRate);
    const dataBytes = samples * 2;
    const view = new DataView(new ArrayBuffer(44 + dataBytes));

    writeAscii(view, 0, 'RIFF');
    view.setUint32(4, 36 + dataBytes, true);
    writeAscii(view, 8, 'WAVE');
    writeAscii(view, 12, 'fmt ');
    view.setUint32(16, 16, true); // size of the format chunk
    view.setUint16(20, 1, true); // PCM
    view.setUint16(22, 1, true); // mono
    view.setUint32(24, sampleRate, true);
    view.setUint32(28, sampleRate * 2, true); // bytes per second
    view.setUint16(32, 2, true); // bytes per sample frame
    view.setUint16(34, 16, true); // bits per sample
    writeAscii(view, 36, 'data');
    view.setUint32(40, dataBytes, true);

    const fade = Math.max(1, Math.round(sampleRate * 0.01));
    for (let i = 0; i < samples; i++) {
      const envelope = Math.min(1, i / fade, (samples - 1 - i) / fade);
      const value = Math.sin((2 * Math.PI * frequency * i) / sampleRate) * amplitude * envelope;
      view.setInt16(44 + 2 * i, Math.round(value * 32767), true);
    }
    return new Uint8Array(view.buffer);
  }

  const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';

  /**
   * Standard base64 with "=" padding and no line breaks.
   * @param {Uint8Array} bytes
   * @returns {string}
   */
  function bytesToBase64(bytes) {
    const parts = [];
    let i = 0;
    for (; i + 2 < bytes.length; i += 3) {
      const n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
      parts.push(alphabet[n >> 18] + alphabet[(n >> 12) & 63] + alphabet[(n >> 6) & 63] + alphabet[n & 63]);
    }
    const rest = bytes.length - i;
    if (rest === 1) {
      const n = bytes[i] << 16;
      parts.push(alphabet[n >> 18] + alphabet[(n >> 12) & 63] + '==');
    } else if (rest === 2) {
      const n = (bytes[i] << 16) | (bytes[i + 1] << 8);
      parts.push(alphabet[n >> 18] + alphabet[(n >> 12) & 63] + alphabet[(n >> 6) & 63] + '=');
    }
    return parts.join('');
  }

  /**
   * A recording name that sorts by time and stays unique within a session:
   * "tone-20240501-142233-045". The service adds the extension.
   * @param {Date} date
   * @returns {string}
   */
  function toneRecordingName(date) {
    /** @param {number} n @param {number} [width] */
    const pad = (n, width = 2) => String(n).padStart(width, '0');
    return (
      'tone-' +
      date.getFullYear() + pad(date.getMonth() + 1) + pad(date.getDate()) + '-' +
      pad(date.getHours()) + pad(date.getMinutes()) + pad(date.getSeconds()) + '-' +
      pad(date.getMilliseconds(), 3)
    );
  }

  globalThis.SoftphoneTone = Object.freeze({ makeToneWav, bytesToBase64, toneRecordingName });
})();

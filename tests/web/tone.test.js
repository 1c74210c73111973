// The page's tone and base64 helpers, run outside a browser.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

function loadHelpers() {
  const source = fs.readFileSync(path.join(__dirname, '..', '..', 'web', 'tone.js'), 'utf8');
  const context = vm.createContext({});
  vm.runInContext(source, context, { filename: 'tone.js' });
  return context.SoftphoneTone;
}

const { makeToneWav, bytesToBase64, toneRecordingName } = loadHelpers();

function samplesOf(wav) {
  const view = new DataView(wav.buffer, wav.byteOffset, wav.byteLength);
  const samples = [];
  for (let offset = 44; offset < wav.byteLength; offset += 2) samples.push(view.getInt16(offset, true));
  return samples;
}

test('the tone is a PCM WAV file that says what it holds', () => {
  const wav = makeToneWav({ frequency: 440, seconds: 1, sampleRate: 8000 });
  const view = new DataView(wav.buffer, wav.byteOffset, wav.byteLength);
  const ascii = (offset) => String.fromCharCode(...wav.subarray(offset, offset + 4));
  assert.equal(wav.byteLength, 44 + 8000 * 2);
  assert.equal(ascii(0), 'RIFF');
  assert.equal(view.getUint32(4, true), wav.byteLength - 8);
  assert.equal(ascii(8), 'WAVE');
  assert.equal(ascii(12), 'fmt ');
  assert.equal(view.getUint32(16, true), 16);
  assert.equal(view.getUint16(20, true), 1, 'PCM');
  assert.equal(view.getUint16(22, true), 1, 'mono');
  assert.equal(view.getUint32(24, true), 8000);
  assert.equal(view.getUint32(28, true), 16000, 'bytes per second');
  assert.equal(view.getUint16(32, true), 2, 'block align');
  assert.equal(view.getUint16(34, true), 16, 'bits per sample');
  assert.equal(ascii(36), 'data');
  assert.equal(view.getUint32(40, true), 16000);
});

test('the tone has the asked-for pitch, level and length, and fades in and out', () => {
  const cases = [
    { frequency: 440, seconds: 1, sampleRate: 8000, amplitude: 0.5 },
    { frequency: 1000, seconds: 0.25, sampleRate: 16000, amplitude: 0.9 },
  ];
  for (const options of cases) {
    const samples = samplesOf(makeToneWav(options));
    assert.equal(samples.length, Math.round(options.seconds * options.sampleRate));
    let crossings = 0;
    for (let i = 1; i < samples.length; i++) if ((samples[i - 1] < 0) !== (samples[i] < 0)) crossings++;
    const expected = 2 * options.frequency * options.seconds;
    assert.ok(Math.abs(crossings - expected) <= 2, `${crossings} zero crossings, expected about ${expected}`);
    const peak = Math.max(...samples.map(Math.abs));
    assert.ok(Math.abs(peak - options.amplitude * 32767) < 0.01 * 32767, `peak ${peak}`);
    assert.equal(samples[0], 0);
    assert.equal(samples[samples.length - 1], 0);
  }
});

test('base64 matches the standard encoding at every padding length and across long inputs', () => {
  const random = new Uint8Array(100003);
  for (let i = 0; i < random.length; i++) random[i] = (i * 7919 + (i >> 3)) & 0xff;
  const inputs = [0, 1, 2, 3, 4, 5].map((n) => random.subarray(0, n));
  inputs.push(new Uint8Array([0xff, 0xfe, 0xfd, 0x00, 0x3e, 0x3f]), random, makeToneWav());
  for (const bytes of inputs) {
    assert.equal(bytesToBase64(bytes), Buffer.from(bytes).toString('base64'), `${bytes.length} bytes`);
  }
});

test('recording names sort by time, differ by the millisecond and are plain file names', () => {
  const first = toneRecordingName(new Date(2024, 4, 1, 9, 5, 7, 45));
  const next = toneRecordingName(new Date(2024, 4, 1, 9, 5, 7, 46));
  assert.equal(first, 'tone-20240501-090507-045');
  assert.ok(first < next);
  assert.doesNotMatch(first, /[/.]/);
});

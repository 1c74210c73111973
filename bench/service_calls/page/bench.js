// The bridge against a bare script-message round trip in the same page and
// run, through its messages (`CallService`) and through the single transport,
// one request to the bundle's scheme per call (`callInOneRequest`). Sides alternate round by round (and the side that goes first turns
// over each round), so the machine's drift falls on all of them alike. The
// result is printed as a Markdown table, one console line per row, each
// starting with "BENCH ".
'use strict';

const ROUNDS = 6;
const SEQUENTIAL_CALLS = 1000;
// WebKit coarsens performance.now() to whole milliseconds, far above one
// call's round trip; one-at-a-time latencies are therefore the mean of each
// run of this many consecutive calls.
const BLOCK = 100;
const IN_FLIGHT_CALLS = 2000;
const MiB = 1024 * 1024;
const RECORDING_SIZES = [1 * MiB, 10 * MiB, 50 * MiB];
// Small transfers are over in milliseconds, where one disturbance weighs
// heavily; they get more rounds.
const RECORDING_ROUNDS = { [1 * MiB]: 15, [10 * MiB]: 11, [50 * MiB]: 5 };
// Transfers timed together in each round.
const RECORDING_REPEATS = { [1 * MiB]: 5, [10 * MiB]: 1, [50 * MiB]: 1 };
// The largest upload: how long the main loop keeps others waiting while it comes in.
const LARGEST_UPLOAD = 256 * MiB;
const PING_ROUNDS = 3;

// The single transport, where the program serves it (softphone-bench does).
const oneRequest = window.__nativeChannel && window.__nativeChannel.callInOneRequest;
const viaOneRequest = (method, options) => oneRequest('CallService', method, options);

const floorHandler = window.webkit.messageHandlers.benchFloor;
const floorWaiting = new Map();
let floorNext = 1;
window.__benchFloor = Object.freeze({
  settle(id, value) {
    const resolve = floorWaiting.get(id);
    if (!resolve) return;
    floorWaiting.delete(id);
    resolve(value);
  },
});

// The bare channel, answered by an evaluated script or by the message's reply.
const floor = {
  script(op, data) {
    return new Promise((resolve) => {
      const id = floorNext++;
      floorWaiting.set(id, resolve);
      floorHandler.postMessage(data === undefined ? { op, via: 'script', id } : { op, via: 'script', id, data });
    });
  },
  reply(op, data) {
    return floorHandler.postMessage(data === undefined ? { op, via: 'reply' } : { op, via: 'reply', data });
  },
};

// The program's (UI process's) resident memory in KiB; `reset` lowers its peak first.
const memory = (reset) => floorHandler.postMessage({ op: 'memory', reset });

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const sorted = (values) => Float64Array.from(values).sort();
const quantile = (values, q) => {
  const s = sorted(values);
  return s[Math.min(s.length - 1, Math.floor(q * s.length))];
};
const median = (values) => quantile(values, 0.5);

// Turns the order of `sides` over every round.
function roundOrder(sides, round) {
  const order = sides.slice(round % sides.length).concat(sides.slice(0, round % sides.length));
  return round % 2 === 0 ? order : order.reverse();
}

const smallSides = {
  service: () => window.CallService.isServiceRunning({}),
  oneRequest: () => viaOneRequest('isServiceRunning', {}),
  floorScript: () => floor.script('ping'),
  floorReply: () => floor.reply('ping'),
};

async function oneAtATime(call, count, latencies) {
  const start = performance.now();
  for (let i = 0; i < count; i += BLOCK) {
    const t0 = performance.now();
    for (let j = 0; j < BLOCK; j++) await call();
    latencies.push((performance.now() - t0) / BLOCK);
  }
  return performance.now() - start;
}

async function inFlight(call, count, latencies) {
  const start = performance.now();
  const calls = [];
  for (let i = 0; i < count; i++) {
    const t0 = performance.now();
    calls.push(call().then(() => latencies.push(performance.now() - t0)));
  }
  await Promise.all(calls);
  return performance.now() - start;
}

async function measureSmall() {
  const names = Object.keys(smallSides);
  const results = {};
  for (const shape of ['sequential', 'inFlight']) {
    results[shape] = {};
    for (const name of names) results[shape][name] = { latencies: [], time: 0, calls: 0 };
  }
  // One warm-up round of each, not counted.
  for (const name of names) {
    await oneAtATime(smallSides[name], 4 * BLOCK, []);
    await inFlight(smallSides[name], IN_FLIGHT_CALLS, []);
  }
  for (let round = 0; round < ROUNDS; round++) {
    for (const name of roundOrder(names, round)) {
      const r = results.sequential[name];
      r.time += await oneAtATime(smallSides[name], SEQUENTIAL_CALLS, r.latencies);
      r.calls += SEQUENTIAL_CALLS;
    }
    for (const name of roundOrder(names, round)) {
      const r = results.inFlight[name];
      r.time += await inFlight(smallSides[name], IN_FLIGHT_CALLS, r.latencies);
      r.calls += IN_FLIGHT_CALLS;
    }
  }
  return results;
}

// Base64 text of `size` random bytes, built once: a recording's bytes never
// repeat, and text that does would let WebKit and the bridge carry it far
// more cheaply than a real one.
function base64Of(size) {
  const bytes = new Uint8Array(size);
  for (let i = 0; i < size; i += 65536) crypto.getRandomValues(bytes.subarray(i, Math.min(size, i + 65536)));
  const parts = [];
  // 3 × 8190 bytes: every part but the last encodes without padding.
  for (let at = 0; at < size; at += 3 * 8190) {
    const view = bytes.subarray(at, Math.min(size, at + 3 * 8190));
    let binary = '';
    for (let i = 0; i < view.length; i += 8190) binary += String.fromCharCode.apply(null, view.subarray(i, i + 8190));
    parts.push(btoa(binary));
  }
  const text = parts.join('');
  refuseRepeatingText(text);
  text.charCodeAt(text.length - 1);  // a flat string before anything is timed
  return text;
}

// Throws when two blocks of the text are the same. Blocks are 65,536
// characters: pieces of any power-of-two length from there up are made of
// whole blocks, and text with a shorter power-of-two period repeats whole
// blocks, so either way text whose pieces repeat is refused.
const REPEAT_BLOCK = 65536;
function refuseRepeatingText(text) {
  const seen = new Map();
  for (let at = 0; at + REPEAT_BLOCK <= text.length; at += REPEAT_BLOCK) {
    const head = text.slice(at, at + 48);
    const earlier = seen.get(head);
    if (earlier !== undefined && text.slice(earlier, earlier + REPEAT_BLOCK) === text.slice(at, at + REPEAT_BLOCK)) {
      throw new Error('the recording data repeats (characters ' + earlier + ' and ' + at +
        ' start the same block); a benchmark on it would flatter the transfer');
    }
    seen.set(head, at);
  }
}

// Time in ms and peak resident growth in KiB of one transfer: the mean time
// of `repeat` transfers in a row, as a millisecond timer cannot time one
// short transfer.
async function measured(transfer, check, repeat) {
  await sleep(30);
  const before = await memory(true);
  const t0 = performance.now();
  for (let i = 0; i < repeat; i++) {
    const value = await transfer();
    if (!check(value)) throw new Error('a transfer gave the wrong answer: ' + String(value).slice(0, 200));
  }
  const time = (performance.now() - t0) / repeat;
  const after = await memory(false);
  return { time, peakKiB: after.hwmKiB - before.rssKiB };
}

async function measureRecordings() {
  const results = [];
  for (const size of RECORDING_SIZES) {
    const data = base64Of(size);
    const repeat = RECORDING_REPEATS[size];
    const filename = 'bench-' + size + '.m4a';
    const url = (value) => value && value.success === true && typeof value.url === 'string' &&
      value.url.length === 'data:audio/mp4;base64,'.length + data.length && value.url.endsWith(data.slice(-64));
    const same = (value) => typeof value === 'string' && value.length === data.length && value.endsWith(data.slice(-64));
    const sides = {
      save: {
        service: () => measured(() => window.CallService.saveRecording({ filename, data }), (v) => v && v.success === true, repeat),
        oneRequest: () => measured(() => viaOneRequest('saveRecording', { filename: 'one-' + filename, data }), (v) => v && v.success === true, repeat),
        floorScript: () => measured(() => floor.script('take', data), () => true, repeat),
        floorReply: () => measured(() => floor.reply('take', data), () => true, repeat),
        // A save's own floor: the transfer and a durable write of what it carried.
        floorDurable: () => measured(() => floor.script('keep', data), () => true, repeat),
      },
      read: {
        service: () => measured(() => window.CallService.getRecordingFileUrl({ filename }), url, repeat),
        oneRequest: () => measured(() => viaOneRequest('getRecordingFileUrl', { filename: 'one-' + filename }), url, repeat),
        floorScript: () => measured(() => floor.script('give'), same, repeat),
        floorReply: () => measured(() => floor.reply('give'), same, repeat),
      },
    };
    const row = { size, save: {}, read: {} };
    for (const op of ['save', 'read']) {
      for (const name of Object.keys(sides[op])) row[op][name] = { time: [], peakKiB: [] };
    }
    // Warm-up: the files exist and the floor keeps a string before anything counts.
    await sides.save.service();
    await sides.save.oneRequest();
    await sides.save.floorDurable();
    await sides.save.floorReply();
    for (let round = 0; round < RECORDING_ROUNDS[size]; round++) {
      for (const name of roundOrder(Object.keys(sides.save), round)) {
        // Each floor reads back what it took itself.
        for (const op of ['save', 'read']) {
          if (!sides[op][name]) continue;
          const one = await sides[op][name]();
          row[op][name].time.push(one.time);
          row[op][name].peakKiB.push(one.peakKiB);
        }
      }
    }
    results.push(row);
  }
  return results;
}

// The main loop while the largest upload comes in: the longest the
// program's main loop kept a 1 ms timer waiting, and bare round trips
// through it (the reply floor), one after another, while a save of
// LARGEST_UPLOAD bytes is under way, against the same with nothing going on.
// Calls through the channel keep the order they were made in, so a call made
// after the save waits for it; the round trips show what every answer needs,
// a main loop free to hand it over.
async function measureMainLoopDuringUpload() {
  const data = base64Of(LARGEST_UPLOAD);
  const idle = [];
  const during = [];
  const saves = [];
  const stalls = { idle: [], during: [] };
  const stall = (reset) => floorHandler.postMessage({ op: 'stall', reset }).then((r) => r.longestMs);
  for (let round = 0; round < PING_ROUNDS; round++) {
    await sleep(100);
    await stall(true);
    for (let i = 0; i < 200; i++) {
      const t0 = performance.now();
      await floor.reply('ping');
      idle.push(performance.now() - t0);
    }
    stalls.idle.push(await stall(true));
    let done = false;
    const t0 = performance.now();
    const save = window.CallService.saveRecording({ filename: 'bench-largest.m4a', data }).then((value) => {
      done = true;
      if (!value || value.success !== true) throw new Error('the largest save answered ' + JSON.stringify(value));
    });
    // The page's own work on the text comes first; round trips start once it has posted the upload.
    await sleep(0);
    while (!done) {
      const p0 = performance.now();
      await floor.reply('ping');
      if (!done) during.push(performance.now() - p0);
    }
    await save;
    saves.push(performance.now() - t0);
    stalls.during.push(await stall(true));
  }
  return { idle, during, saves, stalls };
}

const fmt = (value, digits) => value.toFixed(digits);

function table(small, recordings, largest) {
  const lines = [];
  const add = (cells) => lines.push('| ' + cells.join(' | ') + ' |');
  add(['shape', 'measure', 'CallService', 'one request', 'floor: script answer', 'floor: reply answer',
    'floor: script answer + durable write', 'CallService ÷ script floor', 'one request ÷ script floor',
    'CallService ÷ durable floor', 'target (÷ script floor)']);
  add(['---', '---', '---:', '---:', '---:', '---:', '---:', '---:', '---:', '---:', '---']);
  const names = ['service', 'oneRequest', 'floorScript', 'floorReply'];
  const ratios = (values) => [fmt(values[0] / values[2], 2), fmt(values[1] / values[2], 2)];
  const shapes = [['sequential', 'isServiceRunning, one at a time (mean of ' + BLOCK + ')'],
    ['inFlight', 'isServiceRunning, ' + IN_FLIGHT_CALLS.toLocaleString('en') + ' in flight']];
  for (const [shape, label] of shapes) {
    const r = small[shape];
    const time = names.map((n) => r[n].time / (r[n].calls / (shape === 'inFlight' ? IN_FLIGHT_CALLS : SEQUENTIAL_CALLS)));
    const p50 = names.map((n) => median(r[n].latencies));
    const p99 = names.map((n) => quantile(r[n].latencies, 0.99));
    if (shape === 'inFlight') {
      add([label, 'time ms for all', ...time.map((v) => fmt(v, 0)), '', ...ratios(time), '', '≤ 0.80']);
    }
    add([label, 'p50 ms', ...p50.map((v) => fmt(v, 3)), '', ...ratios(p50), '', shape === 'sequential' ? '≤ 1.10' : '']);
    add([label, 'p99 ms', ...p99.map((v) => fmt(v, 3)), '', ...ratios(p99), '', '']);
  }
  for (const row of recordings) {
    const mb = row.size / MiB + ' MiB';
    for (const [op, label] of [['save', 'saveRecording'], ['read', 'getRecordingFileUrl']]) {
      const durable = row[op].floorDurable;
      const time = names.map((n) => median(row[op][n].time));
      const peak = names.map((n) => median(row[op][n].peakKiB) / 1024);
      const durableTime = durable ? median(durable.time) : undefined;
      const durablePeak = durable ? median(durable.peakKiB) / 1024 : undefined;
      // Peaks under 1 MiB count as 1 MiB: the allocators' reuse of memory the
      // process already had moves them by that much from round to round.
      const peakRatios = () => [0, 1].map((i) => fmt(Math.max(peak[i], 1) / Math.max(peak[2], 1), 2));
      const repeats = RECORDING_REPEATS[row.size];
      const timeLabel = repeats > 1 ? 'time ms (mean of ' + repeats + ')' : 'time ms';
      // A 1 MiB save is held to the transfer plus the durable write it
      // includes; everything else to the bare transfer.
      const small = row.size === 1 * MiB;
      const target = op === 'read' ? (small ? '≤ 1.25' : '≤ 0.60') : small ? '≤ 1.25 × durable floor' : '≤ 0.80';
      add([label + ', ' + mb, timeLabel, ...time.map((v) => fmt(v, 1)), durable ? fmt(durableTime, 1) : '',
        ...ratios(time), durable ? fmt(time[0] / durableTime, 2) : '', target]);
      add([label + ', ' + mb, 'peak MiB above baseline', ...peak.map((v) => fmt(v, 1)),
        durable ? fmt(durablePeak, 1) : '', ...peakRatios(),
        durable ? fmt(Math.max(peak[0], 1) / Math.max(durablePeak, 1), 2) : '', target]);
    }
  }
  const during = 'during a ' + LARGEST_UPLOAD / MiB + ' MiB save (saves took ' +
    largest.saves.map((v) => fmt(v, 0)).join(', ') + ' ms)';
  add(['longest main-loop stall ' + during, 'ms, each save (idle: ' + largest.stalls.idle.join(', ') + ')',
    largest.stalls.during.join(', '), '', '', '', '', '', '', '', '']);
  const label = 'reply floor round trip ' + during + ', ' + largest.during.length + ' trips';
  for (const [measure, q] of [['p50 ms', 0.5], ['p99 ms', 0.99], ['max ms', 1]]) {
    const during = quantile(largest.during, q);
    const idle = quantile(largest.idle, q);
    add([label, measure + ' (idle: ' + fmt(idle, 3) + ')', '', '', '', fmt(during, 3), '', '', '', '',
      q === 0.99 ? '≤ CallService one-at-a-time p99' : '']);
  }
  return lines;
}

(async () => {
  let status = 0;
  try {
    const running = await window.CallService.isServiceRunning({});
    if (!running || running.isRunning !== false) throw new Error('isServiceRunning answered ' + JSON.stringify(running));
    const small = await measureSmall();
    const recordings = await measureRecordings();
    const largest = await measureMainLoopDuringUpload();
    for (const line of table(small, recordings, largest)) console.log('BENCH ' + line);
  } catch (error) {
    console.log('BENCH FAILED ' + String(error && error.stack || error));
    status = 1;
  }
  window.systemCallScreen.quit(status);
})();

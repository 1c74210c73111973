// The page of bench/bundle_load/run: CallService round trips, one after the
// other, first with nothing else going on (the floor), then while the page
// fetches the bundle's large.bin through to its end. After each phase it
// prints its BUNDLE_LOAD line and waits until the script has sampled the
// program (a recording named bench-sampled-1, then -2, appears).
'use strict';

const cs = window.CallService;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const floorCalls = 200;
// Between two calls, as a web app's own traffic would leave room.
const gapMs = 5;

async function timedCall(latencies) {
  const start = performance.now();
  await cs.isServiceRunning({});
  latencies.push(performance.now() - start);
}

function summary(name, latencies, extra) {
  const sorted = latencies.slice().sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return 'BUNDLE_LOAD ' + name + ' calls=' + sorted.length + ' p50=' + at(0.5).toFixed(2) + ' p95=' +
    at(0.95).toFixed(2) + ' max=' + sorted[sorted.length - 1].toFixed(2) + (extra ? ' ' + extra : '');
}

async function sampled(phase) {
  for (;;) {
    try {
      await cs.getRecordingFileUrl({ filename: 'bench-sampled-' + phase });
      return;
    } catch (error) {
      await sleep(50);
    }
  }
}

(async () => {
  try {
    const floor = [];
    for (let i = 0; i < floorCalls; i++) {
      await timedCall(floor);
      await sleep(gapMs);
    }
    console.log(summary('floor', floor));
    await sampled(1);

    const during = [];
    let loaded = 0;
    let finished = false;
    const start = performance.now();
    const load = (async () => {
      const response = await fetch('large.bin');
      const reader = response.body.getReader();
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        loaded += value.length;
      }
      finished = true;
      return response.status;
    })();
    while (!finished) {
      await timedCall(during);
      await sleep(gapMs);
    }
    const status = await load;
    console.log(summary('load', during, 'status=' + status + ' bytes=' + loaded + ' seconds=' +
      ((performance.now() - start) / 1000).toFixed(2)));
    await sampled(2);
    console.log('BUNDLE_LOAD DONE');
    window.systemCallScreen.quit(0);
  } catch (error) {
    console.log('BUNDLE_LOAD FAILED ' + String(error && error.stack || error));
    window.systemCallScreen.quit(1);
  }
})();

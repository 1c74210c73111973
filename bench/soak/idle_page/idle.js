// Idle soak: single CallService calls with long quiet gaps between them, as a
// web app that polls now and then makes them. Before each call after the
// first the page prints "IDLE sample PHASE N" and waits 1.5 s while
// bench/soak/idle samples the program, quiet for a whole gap by then. The
// last line is "IDLE DONE ...", and the program exits with 0 only when every
// call was answered as expected.
'use strict';

const schedule = window.IDLE_SCHEDULE;
const SAMPLING_MS = 1500;
const CALL_TIMEOUT_MS = 15000;
const cs = window.CallService;
const screen = window.systemCallScreen;
const tally = { calls: 0, samples: 0, failures: 0 };
const started = performance.now();

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const elapsed = () => ((performance.now() - started) / 1000).toFixed(1);

function fail(what) {
  tally.failures++;
  console.log('IDLE FAIL ' + what);
}

async function oneCall() {
  tally.calls++;
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error('not answered within ' + CALL_TIMEOUT_MS + ' ms')), CALL_TIMEOUT_MS);
  });
  try {
    const answer = await Promise.race([cs.isServiceRunning({}), timeout]);
    if (JSON.stringify(answer) !== JSON.stringify({ isRunning: false })) fail('call ' + tally.calls + ' answered ' + JSON.stringify(answer));
  } catch (error) {
    fail('call ' + tally.calls + ': ' + String(error && error.message || error));
  } finally {
    clearTimeout(timer);
  }
}

async function sampled(phase, index) {
  tally.samples++;
  console.log('IDLE sample ' + phase + ' ' + index + ' seconds=' + elapsed());
  await sleep(SAMPLING_MS);
}

async function idle() {
  if (!cs || !screen) {
    fail('window.CallService or window.systemCallScreen is missing (run with --automation)');
    return;
  }
  await oneCall();
  // Gaps of 12, 13 and 14 s in turn, each counted from the call's answer.
  for (let gap = 1; gap <= schedule.gaps; gap++) {
    await sleep((schedule.gapSeconds + (gap - 1) % 3) * 1000 - SAMPLING_MS);
    await sampled('gaps', gap);
    await oneCall();
  }
  // Then a call on a fixed period, the sample just before each.
  const periods = Math.floor(schedule.steadySeconds / schedule.periodSeconds);
  let next = performance.now() + schedule.periodSeconds * 1000;
  for (let period = 1; period <= periods; period++) {
    await sleep(next - SAMPLING_MS - performance.now());
    await sampled('steady', period);
    await sleep(next - performance.now());
    next += schedule.periodSeconds * 1000;
    await oneCall();
  }
}

idle()
  .catch((error) => fail(String(error && error.stack || error)))
  .then(() => {
    console.log('IDLE DONE calls=' + tally.calls + ' samples=' + tally.samples + ' failures=' + tally.failures +
      ' seconds=' + elapsed());
    screen.quit(tally.failures === 0 ? 0 : 1);
  });

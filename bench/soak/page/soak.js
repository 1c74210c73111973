// Soak: 100,000 isServiceRunning calls and 1,000 whole call flows through
// window.CallService and window.systemCallScreen, every answer checked.
// The work goes in tenths; after each the page prints
// "SOAK checkpoint N P% ..." and waits until bench/soak/run has sampled the
// processes and left the file soak-sampled-N.m4a in the recordings folder.
// The last line is "SOAK DONE ...", and the program exits with 0 only when
// nothing failed.
'use strict';

const FLOWS = 1000;
const CALLS = 100000;
const TENTHS = 10;
const BATCH = CALLS / FLOWS;  // in flight at once, one batch before each flow
const RECORDING_BYTES = 1024 * 1024;
const STEP_TIMEOUT_MS = 15000;
const SAMPLE_TIMEOUT_MS = 180000;
// Past this many the run is broken, not soaking: stop early.
const GIVE_UP_AFTER_FAILURES = 100;
const FAILURES_PRINTED = 30;

const cs = window.CallService;
const screen = window.systemCallScreen;
const tally = { serviceCalls: 0, batchCalls: 0, screenCalls: 0, flows: 0, failures: 0 };
const started = performance.now();

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const elapsed = () => ((performance.now() - started) / 1000).toFixed(1);
const short = (text) => (text.length > 200 ? text.slice(0, 200) + '… (' + text.length + ' characters)' : text);
const describe = (value) => short(JSON.stringify(value) ?? String(value));
const reason = (error) => short(String(error && error.message !== undefined ? error.message : error));

function fail(what, detail) {
  tally.failures++;
  if (tally.failures <= FAILURES_PRINTED) console.log('SOAK FAIL ' + what + ': ' + detail);
  else if (tally.failures === FAILURES_PRINTED + 1) console.log('SOAK FAIL (further failures only counted)');
}

class StepFailed extends Error {}

// Settles as `promise` does, or rejects once `ms` have passed, so a call
// that is never answered fails the run instead of hanging it.
function within(promise, what, ms = STEP_TIMEOUT_MS) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(what + ' was not settled within ' + ms + ' ms')), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

function service(method, options) {
  tally.serviceCalls++;
  return cs[method](options);
}

function onScreen(method, ...args) {
  tally.screenCalls++;
  return screen[method](...args);
}

const exactly = (expected) => (value) => JSON.stringify(value) === JSON.stringify(expected);
const succeeded = exactly({ success: true });
const running = (isRunning) => exactly({ isRunning });

// Awaits a flow's step; throws StepFailed unless it resolves with a value `accept` takes.
async function step(what, promise, accept) {
  let value;
  try {
    value = await within(promise, what);
  } catch (error) {
    throw new StepFailed(what + ' rejected: ' + reason(error));
  }
  if (!accept(value)) throw new StepFailed(what + ' resolved ' + describe(value));
  return value;
}

async function stepRejects(what, promise, message) {
  let value;
  try {
    value = await within(promise, what);
  } catch (error) {
    if (error instanceof Error && error.message === message) return;
    throw new StepFailed(what + ' rejected with ' + reason(error) + ', not ' + message);
  }
  throw new StepFailed(what + ' resolved ' + describe(value));
}

// The actions of the current flow, as "NAME" or "NAME data".
const received = [];
let waiter = null;
window.handleNotificationAction = (action, data) => {
  received.push(data === null ? action : action + ' ' + data);
  if (waiter && received.length >= waiter.count) {
    const { resolve } = waiter;
    waiter = null;
    resolve();
  }
};

async function actionsReach(count, after) {
  if (received.length >= count) return;
  try {
    await within(new Promise((resolve) => { waiter = { count, resolve }; }), 'the action after ' + after);
  } catch (error) {
    waiter = null;
    throw new StepFailed(reason(error) + '; actions so far: ' + received.join(', '));
  }
}

// Base64 text of `size` fresh random bytes, as a recording's bytes never repeat.
function randomBase64(size) {
  const bytes = new Uint8Array(size);
  for (let at = 0; at < size; at += 65536) crypto.getRandomValues(bytes.subarray(at, Math.min(size, at + 65536)));
  const parts = [];
  // 3 × 8190 bytes a part: every part but the last encodes without padding.
  for (let at = 0; at < size; at += 3 * 8190) {
    const view = bytes.subarray(at, Math.min(size, at + 3 * 8190));
    parts.push(btoa(String.fromCharCode.apply(null, view)));
  }
  return parts.join('');
}

const DIGITS = '1234567890*#';
const FLOW_ACTIONS = ['ANSWER_CALL', 'AUDIO_SESSION_ACTIVATED', 'MUTE_CALL', 'UNMUTE_CALL', 'HOLD_CALL',
  'UNHOLD_CALL', 'PLAY_DTMF ' + DIGITS, 'AUDIO_SESSION_DEACTIVATED'];

// An incoming call answered on the system call screen, muted and unmuted,
// held and resumed, keypad digits, hung up; then a recording saved, read back
// byte for byte and deleted.
async function flow(n) {
  received.length = 0;
  const name = 'soak-' + n;
  const data = randomBase64(RECORDING_BYTES);
  await step('showIncomingCallNotification', service('showIncomingCallNotification',
    { callerName: 'Soak caller ' + n, callerNumber: '+1555' + String(n).padStart(7, '0') }), succeeded);
  await step('systemCallScreen.answer', onScreen('answer'), succeeded);
  await actionsReach(2, 'answering');
  await step('setCallMuted true', service('setCallMuted', { muted: true }), succeeded);
  await actionsReach(3, 'muting');
  await step('setCallMuted false', service('setCallMuted', { muted: false }), succeeded);
  await actionsReach(4, 'unmuting');
  await step('setCallHeld true', service('setCallHeld', { onHold: true }), succeeded);
  await actionsReach(5, 'holding');
  await step('setCallHeld false', service('setCallHeld', { onHold: false }), succeeded);
  await actionsReach(6, 'resuming');
  await step('systemCallScreen.playDTMF', onScreen('playDTMF', DIGITS), succeeded);
  await actionsReach(7, 'keypad digits');
  await step('stopCall', service('stopCall'), succeeded);
  await actionsReach(8, 'hanging up');
  if (received.join('|') !== FLOW_ACTIONS.join('|')) throw new StepFailed('actions ' + received.join(', '));

  const saved = await step('saveRecording', service('saveRecording', { filename: name, data, mimeType: 'audio/mp4' }),
    (v) => v && v.success === true && v.filename === name + '.m4a' && Object.keys(v).length === 3 &&
      typeof v.filePath === 'string' && v.filePath.endsWith('/CallRecordings/' + name + '.m4a'));
  await step('getRecordingFileUrl', service('getRecordingFileUrl', { filename: saved.filename }),
    (v) => v && v.success === true && v.url === 'data:audio/mp4;base64,' + data && Object.keys(v).length === 2);
  await step('deleteRecordingFile', service('deleteRecordingFile', { filename: saved.filename }), succeeded);
  await stepRejects('getRecordingFileUrl after deleting', service('getRecordingFileUrl', { filename: saved.filename }),
    'Failed to read file: Recording file not found: ' + saved.filename);
}

async function flowChecked(n) {
  try {
    await flow(n);
    tally.flows++;
  } catch (error) {
    fail('flow ' + n, error instanceof StepFailed ? error.message : String(error && error.stack || error));
    // Leave no call or recording behind for the next flow.
    await screen.reset().catch(() => {});
    await cs.stopCall().catch(() => {});
    await cs.deleteRecordingFile({ filename: 'soak-' + n + '.m4a' }).catch(() => {});
    waiter = null;
  }
}

async function batch() {
  const calls = [];
  for (let i = 0; i < BATCH; i++) calls.push(service('isServiceRunning'));
  tally.batchCalls += BATCH;
  let answers;
  try {
    answers = await within(Promise.allSettled(calls), 'a batch of ' + BATCH + ' isServiceRunning calls');
  } catch (error) {
    fail('isServiceRunning batch', reason(error));
    return;
  }
  const good = running(false);
  for (const answer of answers) {
    if (answer.status !== 'fulfilled') fail('isServiceRunning', 'rejected: ' + reason(answer.reason));
    else if (!good(answer.value)) fail('isServiceRunning', 'resolved ' + describe(answer.value));
  }
}

// Prints the checkpoint and waits for the runner's file. The files are
// looked for through the service itself, the one channel the page has to
// the data folder.
async function checkpoint(index) {
  const state = await within(onScreen('state'), 'systemCallScreen.state');
  const live = state.calls.filter((call) => call.status !== 'ended').length;
  if (live !== 0 || state.audio.active !== false) fail('checkpoint ' + index, 'calls still live: ' + live + ', audio active: ' + state.audio.active);
  console.log('SOAK checkpoint ' + index + ' ' + (index * 100 / TENTHS) + '%' +
    ' serviceCalls=' + tally.serviceCalls + ' batchCalls=' + tally.batchCalls + ' flows=' + tally.flows +
    ' screenCalls=' + tally.screenCalls + ' failures=' + tally.failures +
    ' systemCalls=' + state.calls.length + ' seconds=' + elapsed());
  const marker = 'soak-sampled-' + index + '.m4a';
  const missing = 'Failed to read file: Recording file not found: ' + marker;
  const end = Date.now() + SAMPLE_TIMEOUT_MS;
  for (;;) {
    try {
      await within(cs.getRecordingFileUrl({ filename: marker }), 'looking for ' + marker);
      break;
    } catch (error) {
      if (reason(error) !== missing) {
        fail('checkpoint ' + index, 'looking for ' + marker + ': ' + reason(error));
        return;
      }
    }
    if (Date.now() > end) {
      fail('checkpoint ' + index, 'the runner left no ' + marker + ' within ' + SAMPLE_TIMEOUT_MS + ' ms');
      return;
    }
    await sleep(250);
  }
  await cs.deleteRecordingFile({ filename: marker })
    .catch((error) => fail('checkpoint ' + index, 'deleting ' + marker + ': ' + reason(error)));
}

async function soak() {
  if (!cs || !screen) {
    fail('start', 'window.CallService or window.systemCallScreen is missing (run with --automation)');
    return;
  }
  const flowsPerTenth = FLOWS / TENTHS;
  for (let tenth = 1; tenth <= TENTHS; tenth++) {
    for (let i = 0; i < flowsPerTenth; i++) {
      await batch();
      await flowChecked((tenth - 1) * flowsPerTenth + i);
      if (tally.failures > GIVE_UP_AFTER_FAILURES) return;
    }
    await checkpoint(tenth);
  }
}

soak()
  .catch((error) => fail('soak', String(error && error.stack || error)))
  .then(() => {
    console.log('SOAK DONE serviceCalls=' + tally.serviceCalls + ' batchCalls=' + tally.batchCalls +
      ' flows=' + tally.flows + ' screenCalls=' + tally.screenCalls + ' failures=' + tally.failures +
      ' seconds=' + elapsed());
    screen.quit(tally.failures === 0 ? 0 : 1);
  });

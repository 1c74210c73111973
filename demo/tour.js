// A scripted call through the demo web app, run by `scripts/run` on a machine
// without a display: `softphone --headless --automation --automation-script
// demo/tour.js`. It acts as the user on the page and on the system call
// screen, and prints one line per event: what the web app called and
// received (taken from the page's own live log) and what the screen showed.
(function () {
  'use strict';
  if (window.top !== window) return;

  const started = performance.now();
  const print = (who, what) => {
    const seconds = ((performance.now() - started) / 1000).toFixed(3).padStart(7);
    console.log(`[${seconds}] ${who.padEnd(11)} ${what}`);
  };
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const screen = () => window.systemCallScreen;

  // The system call screen, as a line, whenever what it shows changes.
  let lastScreen = '';
  async function showScreen() {
    const { calls, audio } = await screen().state();
    const live = calls.filter((call) => call.status !== 'ended');
    let shown = live.length === 0 ? 'no call' : live.map((call) =>
      `${call.callerName ?? ''} (${call.handle ?? ''}) ${call.status}${call.muted ? ', muted' : ''}`).join('; ');
    if (audio.active) shown += ' | audio active';
    if (shown !== lastScreen) {
      lastScreen = shown;
      print('screen', shown);
    }
  }

  async function waitFor(condition, what, timeoutMs = 10000) {
    const deadline = performance.now() + timeoutMs;
    for (;;) {
      await showScreen();
      if (await condition()) return;
      if (performance.now() > deadline) throw new Error(`timed out waiting for ${what}`);
      await sleep(50);
    }
  }
  const callIs = (status) => async () => (await screen().state()).calls.some((call) => call.status === status);
  const pageLogHas = (pattern) => () => [...document.querySelectorAll('#log .entry .text')]
    .some((entry) => pattern.test(entry.textContent ?? ''));

  function click(selector, who = 'user') {
    const target = document.querySelector(selector);
    if (!(target instanceof HTMLElement)) throw new Error(`nothing to click at ${selector}`);
    print(who, `taps "${target.textContent?.trim()}" in the web app`);
    target.click();
  }
  async function onScreen(what, operation) {
    print('user', `${what} on the system call screen`);
    await operation();
    await sleep(150);
    await showScreen();
  }

  // The page's live log, echoed as it grows.
  function followPageLog() {
    const list = document.getElementById('log');
    if (!list) throw new Error('the page has no live log');
    new MutationObserver((changes) => {
      for (const change of changes) {
        for (const node of change.addedNodes) {
          if (!(node instanceof HTMLElement)) continue;
          const kind = node.querySelector('.kind')?.textContent ?? '';
          const text = node.querySelector('.text')?.textContent ?? '';
          print('web app', `${kind.padEnd(6)} ${text}`);
        }
      }
    }).observe(list, { childList: true });
  }

  async function tour() {
    followPageLog();
    print('tour', '— an incoming call —');
    click('#incoming');
    await waitFor(callIs('ringing'), 'the call to ring');
    await onScreen('taps Answer', () => screen().answer());
    await waitFor(pageLogHas(/AUDIO_SESSION_ACTIVATED/), 'the audio session');
    await onScreen('presses 1 on the keypad', () => screen().playDTMF('1'));
    await onScreen('presses 2 on the keypad', () => screen().playDTMF('2'));
    await onScreen('taps Mute', () => screen().setMuted(true));
    await waitFor(pageLogHas(/MUTE_CALL/), 'the mute action');
    click('#mute');
    await waitFor(pageLogHas(/UNMUTE_CALL/), 'the unmute action');

    print('tour', '— a recording —');
    click('#save-tone');
    await waitFor(() => document.querySelector('#recording-list button') !== null, 'the saved recording');
    click('#recording-list li:last-child button');
    await waitFor(pageLogHas(/getRecordingFileUrl →/), 'the recording read back');

    const shot = await screen().screenshot();
    print('tour', `screenshot of the app and the system call screen mid-call: ${shot.path}`);

    print('tour', '— hang-up —');
    await onScreen('taps End', () => screen().end());
    await waitFor(pageLogHas(/AUDIO_SESSION_DEACTIVATED/), 'the audio session to end');
    await showScreen();
    print('tour', 'done');
  }

  window.addEventListener('load', () => {
    tour().then(() => screen().quit(0), (error) => {
      print('tour', `failed: ${error instanceof Error ? error.message : String(error)}`);
      screen().quit(1);
    });
  });
})();

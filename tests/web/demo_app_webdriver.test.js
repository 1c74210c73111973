// The demo web app in the softphone, driven as a web developer drives their
// own: selenium-webdriver talking to WebKit's driver, which runs the program.
// A call each way through the page's own controls and the system call screen,
// the microphone, a screenshot, and nothing of the run left afterwards.
//
// SOFTPHONE is the program, SOFTPHONE_WEB_DIR the web app (default: web/).
'use strict';
const { describe, it, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { Builder, By } = require('selenium-webdriver');
const { DriverService } = require('selenium-webdriver/remote');

const driverProgram = '/usr/bin/WebKitWebDriver';
const program = process.env.SOFTPHONE;
const webDir = path.resolve(process.env.SOFTPHONE_WEB_DIR ?? path.join(__dirname, '..', '..', 'web'));
const waitLimitMs = 20000;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Processes whose environment carries the run's marker: all that the driver
// started, however far down. Zombies show no environment and are not counted.
function processesMarked(marker) {
  const found = [];
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const environment = fs.readFileSync(`/proc/${name}/environ`, 'latin1').split('\0');
      if (!environment.includes(`SOFTPHONE_TEST_RUN=${marker}`)) continue;
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'latin1');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      const command = fs.readFileSync(`/proc/${name}/cmdline`, 'latin1').split('\0').join(' ').trim();
      found.push({ pid: Number(name), parent, command });
    } catch {
      // Gone meanwhile, or not ours to read.
    }
  }
  return found;
}

// The program outlives a driver that ends under it: what a run leaves is
// found by its marker and ended here.
function killProcessesMarked(marker) {
  for (const left of processesMarked(marker)) {
    console.error(`killing what the run left: ${left.pid} ${left.command}`);
    try {
      process.kill(left.pid, 'SIGKILL');
    } catch {
      // Ended meanwhile.
    }
  }
}

const describeProcesses = (list) => list.map((p) => `${p.pid} (parent ${p.parent}): ${p.command}`).join('\n') || 'none';

// What the demo app shows: its call card, its tags and flag, its live log.
function readPage() {
  const text = (id) => document.getElementById(id)?.textContent ?? null;
  const shown = (id) => document.getElementById(id)?.hidden === false;
  return {
    status: text('service-status'),
    title: text('call-title'),
    detail: text('call-detail'),
    tags: ['tag-muted', 'tag-held', 'tag-audio'].filter(shown).map(text),
    flag: text('audio-flag'),
    mute: text('mute'),
    hangup: text('hangup'),
    answerShown: shown('answer'),
    number: /** @type {HTMLInputElement} */ (document.getElementById('number')).value,
    log: [...document.querySelectorAll('#log .entry')].map(
      (entry) => `${entry.querySelector('.kind')?.textContent} ${entry.querySelector('.text')?.textContent}`,
    ),
  };
}

const actionsIn = (page) => page.log.filter((line) => line.startsWith('action ')).map((line) => line.slice(7));
const liveCalls = (screen) => screen.calls.filter((call) => call.status !== 'ended');

describe('the demo web app under WebDriver', () => {
  const directory = fs.mkdtempSync(path.join(os.tmpdir(), 'softphone-webdriver-'));
  const driverLogPath = path.join(directory, 'driver.log');
  const marker = `demo-app-webdriver-${process.pid}-${path.basename(directory)}`;
  let service;
  let driver;
  let sessionOpen = false;

  const driverLog = () => {
    try {
      return fs.readFileSync(driverLogPath, 'utf8').trim().split('\n').slice(-40).join('\n');
    } catch {
      return '(none)';
    }
  };

  // Element click answers "unsupported operation": Debian 12's WebKitGTK for
  // GTK 4 is built without WebDriver's input. The element the driver found is
  // clicked from the page instead; every tap goes through here, so going over
  // to element.click() is one change.
  async function tap(selector) {
    const element = await driver.findElement(By.css(selector));
    await driver.executeScript((target) => target.click(), element);
  }

  // One method of window.systemCallScreen; its rejection becomes a failure here.
  async function callScreen(method, ...args) {
    const answer = await driver.executeAsyncScript(
      (name, options, done) => {
        window.systemCallScreen[name](...options).then(
          (value) => done({ value }),
          (error) => done({ error: error instanceof Error ? error.message : String(error) }),
        );
      },
      method,
      args,
    );
    if ('error' in answer) assert.fail(`systemCallScreen.${method}(${args.map((a) => JSON.stringify(a))}) rejected: ${answer.error}`);
    return answer.value;
  }

  // Looks at the page and the system call screen until `condition` holds of
  // them; if it never does, the failure shows both as they last were.
  async function waitFor(what, condition) {
    const deadline = Date.now() + waitLimitMs;
    for (;;) {
      const page = await driver.executeScript(readPage);
      const screen = await callScreen('state');
      if (condition(page, screen)) return { page, screen };
      if (Date.now() > deadline) {
        assert.fail(
          `waited ${waitLimitMs / 1000} s for ${what}\n` +
            `the page shows: ${JSON.stringify({ ...page, log: undefined }, null, 1)}\n` +
            `its live log:\n  ${page.log.join('\n  ')}\n` +
            `the system call screen: ${JSON.stringify(screen)}`,
        );
      }
      await sleep(100);
    }
  }

  // Interrupted, the run still ends what it started.
  for (const signal of ['SIGINT', 'SIGTERM']) {
    process.once(signal, () => {
      killProcessesMarked(marker);
      fs.rmSync(directory, { recursive: true, force: true });
      process.exit(1);
    });
  }

  before(async () => {
    assert.ok(program && path.isAbsolute(program), `SOFTPHONE must name the program by its absolute path, not '${program}'`);
    const environment = { ...process.env, SOFTPHONE_TEST_RUN: marker };
    const log = fs.openSync(driverLogPath, 'w');
    service = new DriverService.Builder(driverProgram)
      .setLoopback(true)
      .addArguments('--host=127.0.0.1')
      .setEnvironment(environment)
      .setStdio(['ignore', log, log])
      .build();
    const address = await service.start().finally(() => fs.closeSync(log));
    try {
      driver = await new Builder()
        .disableEnvironmentOverrides()
        .usingServer(address)
        .withCapabilities({
          browserName: 'softphone',
          'webkitgtk:browserOptions': {
            binary: program,
            args: ['--webdriver', '--headless', '--automation', '--web-dir', webDir, '--data-dir', path.join(directory, 'data')],
          },
        })
        .build();
      sessionOpen = true;
    } catch (error) {
      error.message += `\ndriver's log:\n${driverLog()}`;
      throw error;
    }
  });

  afterEach((t) => {
    if (!t.passed) console.error(`after "${t.name}", the driver's log (the program's output with it):\n${driverLog()}`);
  });

  after(async () => {
    if (sessionOpen) await driver.quit().catch((error) => console.error(`deleting the session: ${error.message}`));
    if (service) await service.kill();
    killProcessesMarked(marker);
    fs.rmSync(directory, { recursive: true, force: true });
  });

  it('opens the demo app in the softphone, with the native service connected', async () => {
    const capabilities = await driver.getCapabilities();
    assert.equal(capabilities.getBrowserName(), 'softphone');
    assert.equal(await driver.getTitle(), 'Softphone');
    const { page } = await waitFor('the service to connect', (p) => p.status === 'Native service connected');
    assert.equal(page.title, 'No call');
    assert.equal(page.flag, 'callKitAudioSessionActive: undefined');
  });

  it('dials a number on the pad and calls it; ending it on the system call screen hangs up the page', async () => {
    const before = await driver.executeScript(readPage);
    for (let i = 0; i < before.number.length; i += 1) await tap('#backspace');
    for (const key of '5550123') await tap(`#keypad button[data-key="${key}"]`);
    assert.equal((await driver.executeScript(readPage)).number, '5550123');
    await tap('#call');

    const { page, screen } = await waitFor(
      'the call to connect and its audio session to start',
      (p, s) => p.title === 'In call with 5550123' && p.flag === 'callKitAudioSessionActive: true' && s.audio.active,
    );
    assert.deepEqual(
      liveCalls(screen).map(({ handle, direction, status }) => ({ handle, direction, status })),
      [{ handle: '5550123', direction: 'outgoing', status: 'connected' }],
    );
    assert.deepEqual(actionsIn(page), ['AUDIO_SESSION_ACTIVATED']);
    assert.ok(page.tags.includes('Audio active'), page.tags.join(', '));

    await callScreen('end');
    const ended = await waitFor(
      'the call to end in the page',
      (p, s) => p.title === 'No call' && p.flag === 'callKitAudioSessionActive: false' && liveCalls(s).length === 0,
    );
    assert.deepEqual(actionsIn(ended.page), ['AUDIO_SESSION_ACTIVATED', 'HANGUP', 'AUDIO_SESSION_DEACTIVATED']);
    assert.deepEqual(ended.page.tags, []);
  });

  it('reports an incoming call from the page, and answering it on the system call screen connects the page', async () => {
    await tap('#clear-log');
    await tap('.incoming summary');
    await tap('#incoming');
    const ringing = await waitFor('the call to ring on the system call screen', (p, s) =>
      liveCalls(s).some((call) => call.status === 'ringing'),
    );
    const [call] = liveCalls(ringing.screen);
    assert.deepEqual(
      { callerName: call.callerName, handle: call.handle, direction: call.direction },
      { callerName: 'Ada Lovelace', handle: '+15550100', direction: 'incoming' },
    );
    assert.equal(ringing.page.title, 'Incoming call from Ada Lovelace');
    assert.ok(ringing.page.answerShown, 'the page offers Answer');
    assert.equal(ringing.page.hangup, 'Decline');
    assert.ok(
      ringing.page.log.includes('call showIncomingCallNotification({"callerName":"Ada Lovelace","callerNumber":"+15550100"})'),
      ringing.page.log.join('\n'),
    );

    assert.deepEqual(await callScreen('answer', call.uuid), { success: true });
    const { page, screen } = await waitFor(
      'the page to connect and the audio session to start',
      (p) => p.title === 'In call with Ada Lovelace' && p.flag === 'callKitAudioSessionActive: true',
    );
    assert.deepEqual(actionsIn(page), ['ANSWER_CALL', 'AUDIO_SESSION_ACTIVATED']);
    assert.ok(page.log.includes('flag callKitAudioSessionActive = true (was false)'), page.log.join('\n'));
    assert.equal(page.detail, '+15550100');
    assert.deepEqual(page.tags, ['Audio active']);
    assert.equal(liveCalls(screen)[0].status, 'connected');
    assert.equal(screen.audio.active, true);
  });

  it('mutes from the page, and the system call screen mutes the call too', async () => {
    await tap('#mute');
    const { page, screen } = await waitFor('the call to be muted', (p, s) =>
      liveCalls(s).some((call) => call.muted) && p.tags.includes('Muted'),
    );
    assert.ok(page.log.includes('call setCallMuted({"muted":true})'), page.log.join('\n'));
    assert.deepEqual(actionsIn(page).slice(-1), ['MUTE_CALL']);
    assert.equal(page.mute, 'Unmute');
    assert.equal(liveCalls(screen)[0].status, 'connected');
  });

  it('gives the page the microphone: getUserMedia answers with a live audio track', async () => {
    const answer = await driver.executeAsyncScript((done) => {
      navigator.mediaDevices.getUserMedia({ audio: true }).then(
        (stream) => {
          const tracks = stream.getTracks().map((t) => ({ kind: t.kind, readyState: t.readyState }));
          for (const track of stream.getTracks()) track.stop();
          done({ tracks });
        },
        (error) => done({ error: `${error.name}: ${error.message}` }),
      );
    });
    assert.deepEqual(answer, { tracks: [{ kind: 'audio', readyState: 'live' }] });
  });

  it('takes a screenshot of the page mid-call', async () => {
    // A screenshot waits for the page's next paint, and the demo app paints
    // nothing while a call just goes on: a pixel in a corner keeps changing
    // until the screenshot is taken.
    await driver.executeScript(() => {
      const pixel = document.createElement('div');
      pixel.id = 'repaint';
      pixel.style.cssText = 'position: fixed; right: 0; bottom: 0; width: 1px; height: 1px;';
      document.body.append(pixel);
      let on = false;
      window.repaintTimer = setInterval(() => {
        on = !on;
        pixel.style.background = on ? '#000' : '#fff';
      }, 50);
    });
    const picture = Buffer.from(await driver.takeScreenshot(), 'base64');
    await driver.executeScript(() => {
      clearInterval(window.repaintTimer);
      document.getElementById('repaint')?.remove();
    });
    assert.deepEqual([...picture.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], 'a PNG signature');
    assert.equal(picture.toString('latin1', 12, 16), 'IHDR');
    const width = picture.readUInt32BE(16);
    const height = picture.readUInt32BE(20);
    assert.ok(width >= 320 && height >= 320, `a picture of the whole page, not ${width}×${height}`);
    assert.ok(picture.length > 10000, `more than a blank page's worth: ${picture.length} bytes`);
  });

  it('hangs up from the page: the call and its audio session end everywhere', async () => {
    await tap('#clear-log');
    await tap('#hangup');
    const { page, screen } = await waitFor(
      'the call and its audio session to end',
      (p, s) => p.title === 'No call' && p.flag === 'callKitAudioSessionActive: false' && !s.audio.active,
    );
    assert.deepEqual(liveCalls(screen), []);
    assert.ok(page.log.includes('call stopCall()'), page.log.join('\n'));
    assert.ok(page.log.includes('result stopCall → {"success":true}'), page.log.join('\n'));
    // The page ended the call itself: it is not told so again.
    assert.deepEqual(actionsIn(page), ['AUDIO_SESSION_DEACTIVATED']);
    assert.deepEqual(page.tags, []);
    assert.equal(page.mute, 'Mute');
  });

  it('deleting the session ends the program, and stopping the driver leaves nothing of the run', async () => {
    const [driverProcess, ...others] = processesMarked(marker).filter((p) => p.parent === process.pid);
    assert.ok(driverProcess && others.length === 0, `one driver started by this test: ${describeProcesses(processesMarked(marker))}`);
    const children = () => processesMarked(marker).filter((p) => p.parent === driverProcess.pid);
    assert.ok(
      children().some((p) => p.command.includes(' --webdriver ')),
      `the driver runs the program:\n${describeProcesses(processesMarked(marker))}`,
    );

    await driver.quit();
    sessionOpen = false;
    let left;
    const deadline = Date.now() + waitLimitMs;
    while ((left = processesMarked(marker).filter((p) => p.pid !== driverProcess.pid)).length > 0 && Date.now() < deadline) {
      await sleep(100);
    }
    assert.deepEqual(children(), [], 'the program is still there');
    assert.equal(describeProcesses(left), 'none', 'what the program started is still there');

    await service.kill();
    service = undefined;
    while ((left = processesMarked(marker)).length > 0 && Date.now() < deadline + waitLimitMs) await sleep(100);
    assert.equal(describeProcesses(left), 'none', 'the driver is still there');
  });
});

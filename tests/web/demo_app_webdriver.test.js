// The demo web app in the softphone, driven as a web developer drives their
// own: selenium-webdriver talking to WebKit's driver, which runs the program.
// Clicks, typing, keys and the wheel reach the page as the driver's input,
// the way a user's would; the phone's user acts on the system call screen.
// The dial pad by mouse and keyboard, a call each way, the web app's console,
// the microphone, screenshots (also of a page left still), and nothing of the
// run left after.
//
// SOFTPHONE is the program, SOFTPHONE_WEB_DIR the web app (default: web/).
'use strict';
const { describe, it, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { Builder, By, Key } = require('selenium-webdriver');
const { DriverService } = require('selenium-webdriver/remote');
const { decodePng, shareOfPixels } = require('./png');

const driverProgram = '/usr/bin/WebKitWebDriver';
const program = process.env.SOFTPHONE;
const webDir = path.resolve(process.env.SOFTPHONE_WEB_DIR ?? path.join(__dirname, '..', '..', 'web'));
const waitLimitMs = 20000;
// A screenshot that hangs fails its test here rather than at ctest's limit.
const screenshotLimitMs = 15000;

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

// Resolves as `command` does, or fails once `limitMs` has gone by.
async function answered(what, command, limitMs) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: no answer in ${limitMs / 1000} s`)), limitMs);
  });
  try {
    return await Promise.race([command, timeout]);
  } finally {
    clearTimeout(timer);
  }
}

const rgb = ([r, g, b]) => [r, g, b];
const light = (pixel) => rgb(pixel).every((c) => c > 200);
const dark = (pixel) => rgb(pixel).every((c) => c < 90);
const green = ([r, g, b]) => g > r + 40 && g > b + 20;

// A screenshot of the page as it is in its window: its light cards with dark
// text on them, neither a black nor a blank picture.
function assertShowsPage(picture, viewport) {
  assert.deepEqual({ width: picture.width, height: picture.height }, viewport, 'a picture of the page in its window');
  const lightShare = shareOfPixels(picture, light);
  const darkShare = shareOfPixels(picture, dark);
  assert.ok(lightShare > 0.5, `mostly light, as the page is: ${(lightShare * 100).toFixed(1)}% light pixels`);
  assert.ok(darkShare > 0.002, `the page's text in it: ${(darkShare * 100).toFixed(2)}% dark pixels`);
}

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

  const click = async (selector) => (await driver.findElement(By.css(selector))).click();
  const valueOf = async (id) => (await driver.findElement(By.id(id))).getProperty('value');

  // Each press is a key, or keys held together, pressed and let go as a user would.
  async function press(...presses) {
    const actions = driver.actions();
    for (const keys of presses.map((p) => [p].flat())) {
      for (const key of keys) actions.keyDown(key);
      for (const key of [...keys].reverse()) actions.keyUp(key);
    }
    await actions.perform();
  }

  // One method of window.systemCallScreen; its rejection becomes a failure here.
  async function callScreen(method, ...args) {
    const answer = await driver.executeAsyncScript(
      (name, options, done) => {
        window.systemCallScreen[name](...options).then(
          (value) => done({ value }),
          (error) => done({ rejected: error instanceof Error ? error.message : String(error) }),
        );
      },
      method,
      args,
    );
    if ('rejected' in answer) assert.fail(`systemCallScreen.${method}(${args.map((a) => JSON.stringify(a))}) rejected: ${answer.rejected}`);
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
    // Whether what reaches the document came from the driver's input (trusted)
    // or from a script; read back once the commands are done.
    await driver.executeScript(() => {
      window.inputSeen = [];
      for (const type of ['pointerdown', 'click', 'keydown', 'input', 'wheel']) {
        document.addEventListener(type, (event) => window.inputSeen.push({ type, trusted: event.isTrusted }), true);
      }
    });
  });

  it('dials on the keypad: each click shows its digit, and ⌫ takes the last one back', async () => {
    await (await driver.findElement(By.id('number'))).clear();
    assert.equal(await valueOf('number'), '');
    let dialled = '';
    for (const key of '5550123*#') {
      await click(`#keypad button[data-key="${key}"]`);
      dialled += key;
      assert.equal(await valueOf('number'), dialled, `after clicking ${key}`);
    }
    await click('#backspace');
    await click('#backspace');
    assert.equal(await valueOf('number'), '5550123');
  });

  it('types into the number field as into any field, where its caret is: the dial pad leaves those keys alone', async () => {
    const number = await driver.findElement(By.id('number'));
    await number.clear();
    await number.sendKeys('+44 20 7946 0958');
    assert.equal(await valueOf('number'), '+44 20 7946 0958');
    await number.sendKeys(Key.BACK_SPACE);
    assert.equal(await valueOf('number'), '+44 20 7946 095');
    await press(Key.BACK_SPACE, Key.BACK_SPACE);
    assert.equal(await valueOf('number'), '+44 20 7946 0');
    await press(Key.HOME, '0', '0', Key.DELETE);
    assert.equal(await valueOf('number'), '0044 20 7946 0');
  });

  it('dials from the keyboard while no field has the focus; keys a script makes up dial nothing', async () => {
    await (await driver.findElement(By.id('number'))).clear();
    // A click on the call card's title takes the focus out of the field.
    const title = await driver.findElement(By.id('call-title'));
    await driver.actions().move({ origin: title }).press().release().perform();
    assert.equal(await (await driver.switchTo().activeElement()).getTagName(), 'body');

    const steps = [
      { press: ['5'], shows: '5' },
      { press: ['5', '5', '0'], shows: '5550' },
      { press: ['*', '#'], shows: '5550*#' },
      { press: [Key.BACK_SPACE, Key.BACK_SPACE], shows: '5550' },
      { press: ['a', '+', Key.ENTER], shows: '5550' },
      { press: [[Key.CONTROL, '7'], [Key.ALT, '8']], shows: '5550' },
      { press: ['1', '2', '3'], shows: '5550123' },
    ];
    for (const step of steps) {
      await press(...step.press);
      assert.equal(await valueOf('number'), step.shows, `after ${JSON.stringify(step.press)}`);
    }

    await driver.executeScript(() => {
      document.body.dispatchEvent(new KeyboardEvent('keydown', { key: '9', bubbles: true, cancelable: true }));
    });
    assert.equal(await valueOf('number'), '5550123', 'a keydown made up by a script dials');
  });

  it('scrolls the page with the wheel', async () => {
    const scrolled = () => driver.executeScript(() => window.scrollY);
    assert.equal(await scrolled(), 0);
    await driver.actions().scroll(100, 300, 0, 300).perform();
    await driver.wait(async () => (await scrolled()) > 0, waitLimitMs, 'the page to scroll down');
    await driver.actions().scroll(100, 300, 0, -1000).perform();
    await driver.wait(async () => (await scrolled()) === 0, waitLimitMs, 'the page to scroll back up');
  });

  it('had every click, key and turn of the wheel reach the page as the user\'s own', async () => {
    const seen = await driver.executeScript(() => window.inputSeen);
    const kinds = (trusted) => [...new Set(seen.filter((event) => event.trusted === trusted).map((event) => event.type))].sort();
    assert.deepEqual(kinds(true), ['click', 'input', 'keydown', 'pointerdown', 'wheel']);
    assert.deepEqual(kinds(false), ['keydown'], 'the one keydown made up by a script, and nothing else');
    assert.equal(seen.filter((event) => !event.trusted).length, 1);
  });

  // Taken once right away, and again after the page, already captured, has
  // not changed for a while: there is no new paint to wait for then. Each is
  // taken whatever the one before gave, so that a failure tells of all.
  async function stillPageScreenshots(screenshots) {
    const failures = [];
    for (const when of ['at once', 'after 3 s of a still page']) {
      if (when !== 'at once') await sleep(3000); // deliberately: nothing on the page changes meanwhile
      for (const { of, take, check } of screenshots) {
        try {
          check(decodePng(Buffer.from(await answered(`a screenshot of ${of}`, take(), screenshotLimitMs), 'base64')));
        } catch (error) {
          failures.push(`${when}, ${error.message}`);
        }
      }
    }
    assert.deepEqual(failures, []);
  }

  async function callButtonScreenshot(checkPixels) {
    const callButton = await driver.findElement(By.id('call'));
    const { width, height } = await callButton.getRect();
    return {
      of: 'the green Call button',
      take: () => callButton.takeScreenshot(),
      check: (picture) => {
        assert.ok(
          Math.abs(picture.width - width) <= 1 && Math.abs(picture.height - height) <= 1,
          `the button's ${width}×${height}, not ${picture.width}×${picture.height}`,
        );
        if (!checkPixels) return;
        const greenShare = shareOfPixels(picture, green);
        assert.ok(greenShare > 0.6, `mostly green: ${(greenShare * 100).toFixed(1)}% green pixels`);
      },
    };
  }

  it('answers screenshots of a page left still, whole with the page in it and of one element at its size', async () => {
    const viewport = await driver.executeScript(() => ({ width: window.innerWidth, height: window.innerHeight }));
    await stillPageScreenshots([
      { of: 'the whole page', take: () => driver.takeScreenshot(), check: (picture) => assertShowsPage(picture, viewport) },
      await callButtonScreenshot(false),
    ]);
  });

  // The element's screenshot is the part of the page's screenshot where the
  // element stands, pixel for pixel, and the button is green in it.
  it('shows the element in an element screenshot, as the page\'s screenshot shows it there', async () => {
    const callButton = await driver.findElement(By.id('call'));
    const rect = await callButton.getRect();
    const shot = async (of, take) => decodePng(Buffer.from(await answered(`a screenshot of ${of}`, take, screenshotLimitMs), 'base64'));
    const page = await shot('the whole page', driver.takeScreenshot());
    const button = await shot('the Call button', callButton.takeScreenshot());
    const [left, top] = [Math.round(rect.x), Math.round(rect.y)];
    const differing = [];
    for (let y = 0; y < button.height; y += 1) {
      for (let x = 0; x < button.width; x += 1) {
        const [seen, there] = [rgb(button.pixel(x, y)), rgb(page.pixel(left + x, top + y))];
        if (seen.some((c, i) => c !== there[i])) differing.push(`(${x}, ${y}): ${seen} instead of ${there}`);
      }
    }
    assert.deepEqual(differing.slice(0, 5), [], `${differing.length} of ${button.width * button.height} pixels differ from the page's at ${JSON.stringify(rect)}`);
    await stillPageScreenshots([await callButtonScreenshot(true)]);
  });

  it('calls the dialled number; ending it on the system call screen hangs up the page', async () => {
    await click('#call');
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

  it("gives the test the web app's console, which the program also prints", async () => {
    // The native side logs each change of the audio session flag in the page.
    const lines = await callScreen('console');
    const expected = ['callKitAudioSessionActive set to true', 'callKitAudioSessionActive set to false'];
    assert.deepEqual(
      lines.filter(({ line }) => line.startsWith('callKitAudioSessionActive')),
      expected.map((line) => ({ level: 'log', line })),
    );
    const printed = fs.readFileSync(driverLogPath, 'utf8').split('\n');
    for (const line of expected) assert.ok(printed.includes(`[page console.log] ${line}`), `"${line}" in\n${driverLog()}`);
  });

  it('reports the incoming call typed into the page\'s form; answering it on the system call screen connects the page', async () => {
    await click('#clear-log');
    await click('.incoming summary');
    for (const [id, text] of [['caller-name', 'Grace Hopper'], ['caller-number', '+15550199']]) {
      const input = await driver.findElement(By.id(id));
      await input.clear();
      await input.sendKeys(text);
      assert.equal(await valueOf(id), text);
    }
    assert.equal(await valueOf('number'), '5550123', 'digits typed into the form went to the dial pad too');
    await click('#incoming');

    const ringing = await waitFor('the call to ring on the system call screen', (p, s) =>
      liveCalls(s).some((call) => call.status === 'ringing'),
    );
    const [call] = liveCalls(ringing.screen);
    assert.deepEqual(
      { callerName: call.callerName, handle: call.handle, direction: call.direction },
      { callerName: 'Grace Hopper', handle: '+15550199', direction: 'incoming' },
    );
    assert.equal(ringing.page.title, 'Incoming call from Grace Hopper');
    assert.ok(ringing.page.answerShown, 'the page offers Answer');
    assert.equal(ringing.page.hangup, 'Decline');
    assert.ok(
      ringing.page.log.includes('call showIncomingCallNotification({"callerName":"Grace Hopper","callerNumber":"+15550199"})'),
      ringing.page.log.join('\n'),
    );

    assert.deepEqual(await callScreen('answer', call.uuid), { success: true });
    const { page, screen } = await waitFor(
      'the page to connect and the audio session to start',
      (p) => p.title === 'In call with Grace Hopper' && p.flag === 'callKitAudioSessionActive: true',
    );
    assert.deepEqual(actionsIn(page), ['ANSWER_CALL', 'AUDIO_SESSION_ACTIVATED']);
    assert.ok(page.log.includes('flag callKitAudioSessionActive = true (was false)'), page.log.join('\n'));
    assert.equal(page.detail, '+15550199');
    assert.deepEqual(page.tags, ['Audio active']);
    assert.equal(liveCalls(screen)[0].status, 'connected');
    assert.equal(screen.audio.active, true);
  });

  it('mutes from the page, and the system call screen mutes the call too', async () => {
    await click('#mute');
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
    const viewport = await driver.executeScript(() => ({ width: window.innerWidth, height: window.innerHeight }));
    const picture = decodePng(Buffer.from(await answered('a screenshot', driver.takeScreenshot(), screenshotLimitMs), 'base64'));
    assertShowsPage(picture, viewport);
  });

  it('hangs up from the page: the call and its audio session end everywhere', async () => {
    await click('#clear-log');
    await click('#hangup');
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

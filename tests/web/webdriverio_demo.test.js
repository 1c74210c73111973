// The demo web app driven with WebdriverIO's standalone remote(), talking to
// WebKit's WebDriver driver that the test starts itself on a free loopback
// port: a number typed and dialled, called, seen on the system call screen
// and in an element screenshot, and ended there. The driver has no WebDriver
// BiDi, which WebdriverIO asks for unless told to keep to classic WebDriver.
//
// SOFTPHONE is the program, SOFTPHONE_WEB_DIR the web app (default: web/).
'use strict';
const { describe, it, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { remote, Key } = require('webdriverio');
const { decodePng, shareOfPixels } = require('./png');

const driverProgram = '/usr/bin/WebKitWebDriver';
const program = process.env.SOFTPHONE;
const webDir = path.resolve(process.env.SOFTPHONE_WEB_DIR ?? path.join(__dirname, '..', '..', 'web'));
const waitLimitMs = 20000;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A loopback port nothing listens on at the moment.
function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// The live processes of a process group: the driver leads its own, and what
// it starts (the program, its display, WebKit's processes) stays in it.
function processesInGroup(group) {
  const found = [];
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'latin1');
      const [state, , processGroup] = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      if (Number(processGroup) !== group || state === 'Z') continue;
      const command = fs.readFileSync(`/proc/${name}/cmdline`, 'latin1').split('\0').join(' ').trim();
      found.push({ pid: Number(name), command });
    } catch {
      // Gone meanwhile.
    }
  }
  return found;
}

describe('the demo web app under WebdriverIO', () => {
  const directory = fs.mkdtempSync(path.join(os.tmpdir(), 'softphone-webdriverio-'));
  const driverLogPath = path.join(directory, 'driver.log');
  let driver;
  let port;
  let browser;

  const driverLog = () => {
    try {
      return fs.readFileSync(driverLogPath, 'utf8').trim().split('\n').slice(-40).join('\n');
    } catch {
      return '(none)';
    }
  };
  const othersThanDriver = () => processesInGroup(driver.pid).filter((p) => p.pid !== driver.pid);
  const describeProcesses = (list) => list.map((p) => `${p.pid}: ${p.command}`).join('\n') || 'none';

  // How the driver starts the program.
  const browserOptions = {
    binary: program,
    args: ['--webdriver', '--headless', '--automation', '--web-dir', webDir, '--data-dir', path.join(directory, 'data')],
  };

  // The phone's user, through window.systemCallScreen; a rejection throws here.
  const callScreen = (method, ...args) =>
    browser.execute((name, options) => window.systemCallScreen[name](...options), method, args);

  async function shows(selector, text) {
    const element = await browser.$(selector);
    let shown;
    try {
      await browser.waitUntil(async () => (shown = await element.getText()) === text, { timeout: waitLimitMs });
    } catch {
      assert.fail(`${selector} never showed "${text}"; it shows "${shown}"`);
    }
  }

  // Ends the driver and whatever of the run is left with it.
  const killDriverGroup = () => {
    try {
      process.kill(-driver.pid, 'SIGKILL');
    } catch {
      // The group has ended already.
    }
  };
  for (const signal of ['SIGINT', 'SIGTERM']) {
    process.once(signal, () => {
      if (driver) killDriverGroup();
      fs.rmSync(directory, { recursive: true, force: true });
      process.exit(1);
    });
  }

  before(async () => {
    assert.ok(program && path.isAbsolute(program), `SOFTPHONE must name the program by its absolute path, not '${program}'`);
    port = await freePort();
    const log = fs.openSync(driverLogPath, 'w');
    driver = spawn(driverProgram, [`--port=${port}`, '--host=127.0.0.1'], { detached: true, stdio: ['ignore', log, log] });
    fs.closeSync(log);
    const deadline = Date.now() + waitLimitMs;
    for (;;) {
      if (driver.exitCode !== null || driver.signalCode !== null) assert.fail(`the driver ended at start:\n${driverLog()}`);
      try {
        if ((await fetch(`http://127.0.0.1:${port}/status`)).ok) break;
      } catch {
        // Not listening yet.
      }
      if (Date.now() > deadline) assert.fail(`the driver never listened on port ${port}:\n${driverLog()}`);
      await sleep(50);
    }
  });

  afterEach((t) => {
    if (!t.passed) console.error(`after "${t.name}", the driver's log (the program's output with it):\n${driverLog()}`);
  });

  after(async () => {
    if (browser) await browser.deleteSession().catch((error) => console.error(`deleting the session: ${error.message}`));
    if (driver) {
      killDriverGroup();
      const deadline = Date.now() + waitLimitMs;
      while (processesInGroup(driver.pid).length > 0 && Date.now() < deadline) await sleep(100);
    }
    fs.rmSync(directory, { recursive: true, force: true });
  });

  it("is refused WebdriverIO's default, a session with WebDriver BiDi, and starts no program for it", async () => {
    const capabilities = { browserName: 'softphone', 'webkitgtk:browserOptions': browserOptions };
    await assert.rejects(remote({ hostname: '127.0.0.1', port, logLevel: 'silent', capabilities }), /Failed to match capabilities/);
    assert.equal(describeProcesses(othersThanDriver()), 'none');
  });

  it('opens the demo app in a classic WebDriver session', async () => {
    browser = await remote({
      hostname: '127.0.0.1',
      port, // WebKitWebDriver's: --port=N --host=127.0.0.1
      capabilities: {
        browserName: 'softphone',
        // Else WebdriverIO asks for WebDriver BiDi, which this driver lacks.
        'wdio:enforceWebDriverClassic': true,
        'webkitgtk:browserOptions': browserOptions,
      },
      logLevel: 'warn',
      waitforTimeout: waitLimitMs,
    });
    assert.equal(browser.capabilities.browserName, 'softphone');
    assert.equal(browser.isBidi, false);
    assert.equal(await browser.getTitle(), 'Softphone');
    await shows('#service-status', 'Native service connected');
  });

  it('types a number, dials on the keypad and from the keyboard, and deletes with Backspace', async () => {
    const number = await browser.$('#number');
    await number.setValue('555');
    assert.equal(await number.getValue(), '555', 'setValue replaces what the field held');
    await number.addValue('01');
    assert.equal(await number.getValue(), '55501');
    await browser.$('#keypad button[data-key="2"]').click();
    assert.equal(await number.getValue(), '555012');

    // A click on the call card's title takes the focus out of the field:
    // keys then go to the dial pad.
    await browser.action('pointer').move({ origin: await browser.$('#call-title') }).down().up().perform();
    await browser.keys(['3', '9']);
    assert.equal(await number.getValue(), '55501239');
    await browser.action('key').down(Key.Backspace).up(Key.Backspace).perform();
    assert.equal(await number.getValue(), '5550123');
  });

  it('scrolls the page with the wheel', async () => {
    // WebKit undoes a wheel's scrolling when actions are released, which
    // perform() does unless told not to.
    const scrolled = () => browser.execute(() => window.scrollY);
    await browser.action('wheel').scroll({ x: 100, y: 300, deltaY: 300 }).perform(true);
    await browser.waitUntil(async () => (await scrolled()) > 0, { timeoutMsg: 'the page never scrolled down' });
    await browser.action('wheel').scroll({ x: 100, y: 300, deltaY: -1000 }).perform(true);
    await browser.waitUntil(async () => (await scrolled()) === 0, { timeoutMsg: 'the page never scrolled back up' });
  });

  let hangUpPicture;
  it('calls the number: the system call screen has the call, and the Hang up button has its screenshot', async () => {
    await browser.$('#call').click();
    await shows('#call-title', 'In call with 5550123');
    await shows('#audio-flag', 'callKitAudioSessionActive: true');
    const { calls } = await callScreen('state');
    assert.deepEqual(
      calls.map(({ handle, direction, status }) => ({ handle, direction, status })),
      [{ handle: '5550123', direction: 'outgoing', status: 'connected' }],
    );

    const hangUp = await browser.$('#hangup');
    const file = path.join(directory, 'hang-up.png');
    await hangUp.saveScreenshot(file);
    const picture = decodePng(fs.readFileSync(file));
    const { width, height } = await hangUp.getSize();
    assert.ok(
      Math.abs(picture.width - width) <= 1 && Math.abs(picture.height - height) <= 1,
      `the button's ${width}×${height}, not ${picture.width}×${picture.height}`,
    );
    hangUpPicture = picture;
  });

  it('shows the red Hang up button in its element screenshot, as the page\'s screenshot shows it there', async () => {
    assert.ok(hangUpPicture, 'no screenshot was taken');
    const redShare = shareOfPixels(hangUpPicture, ([r, g, b]) => r > g + 60 && r > b + 60);
    assert.ok(redShare > 0.6, `mostly red: ${(redShare * 100).toFixed(1)}% red pixels`);
    const { x, y } = await browser.$('#hangup').getLocation();
    const page = decodePng(Buffer.from(await browser.takeScreenshot(), 'base64'));
    const [left, top] = [Math.round(x), Math.round(y)];
    let differing = 0;
    for (let row = 0; row < hangUpPicture.height; row += 1) {
      for (let column = 0; column < hangUpPicture.width; column += 1) {
        const seen = hangUpPicture.pixel(column, row);
        const there = page.pixel(left + column, top + row);
        if ([0, 1, 2].some((c) => seen[c] !== there[c])) differing += 1;
      }
    }
    assert.equal(differing, 0, `pixels of the element's screenshot unlike the page's at (${left}, ${top})`);
  });

  it('ends the call on the system call screen, and the page hangs up', async () => {
    await callScreen('end');
    await shows('#call-title', 'No call');
    await shows('#audio-flag', 'callKitAudioSessionActive: false');
    const { calls } = await callScreen('state');
    assert.deepEqual(calls.map((call) => call.status), ['ended']);
  });

  it('deleting the session ends the program; stopping the driver leaves nothing of the run', async () => {
    assert.ok(
      othersThanDriver().some((p) => p.command.includes(' --webdriver ')),
      `the driver runs the program:\n${describeProcesses(processesInGroup(driver.pid))}`,
    );
    await browser.deleteSession();
    browser = undefined;
    const deadline = Date.now() + waitLimitMs;
    while (othersThanDriver().length > 0 && Date.now() < deadline) await sleep(100);
    assert.equal(describeProcesses(othersThanDriver()), 'none', 'the program or what it started is still there');

    driver.kill('SIGTERM');
    while (processesInGroup(driver.pid).length > 0 && Date.now() < deadline + waitLimitMs) await sleep(100);
    assert.equal(describeProcesses(processesInGroup(driver.pid)), 'none', 'the driver is still there');
  });
});

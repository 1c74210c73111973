// softphone-driver under the WebDriver clients as their users write them:
// selenium-webdriver given the driver's address by usingServer, and
// WebdriverIO's remote() with its default settings (it asks for BiDi, and
// gets a classic session). The clients come from tests/web's node_modules.
//
// SOFTPHONE_DRIVER is the driver, SOFTPHONE the program, SOFTPHONE_WEB_DIR the web app.
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { driverReady } = require('./driver_ready');

const modules = path.join(__dirname, '..', 'web', 'node_modules');
const { Builder, By, until } = require(path.join(modules, 'selenium-webdriver'));
const { remote } = require(path.join(modules, 'webdriverio'));

const webDir = path.resolve(process.env.SOFTPHONE_WEB_DIR ?? path.join(__dirname, '..', '..', 'web'));

describe('softphone-driver under WebDriver clients', () => {
  // The driver's sessions' folders, in one of the test's own.
  const directory = fs.mkdtempSync(path.join(os.tmpdir(), 'softphone-driver-clients-'));
  let driverProcess;
  let port;

  before(async () => {
    driverProcess = spawn(process.env.SOFTPHONE_DRIVER,
      ['--port', '0', '--max-sessions', '2', '--program', process.env.SOFTPHONE],
      { stdio: ['ignore', 'pipe', 'inherit'], env: { ...process.env, TMPDIR: directory } });
    const ready = await driverReady(driverProcess);
    assert.equal(ready.maxSessions, 2);
    port = ready.port;
  });

  after(async () => {
    try {
      if (driverProcess.exitCode !== null) return;
      const ended = new Promise((resolve) => driverProcess.once('exit', resolve));
      driverProcess.kill('SIGTERM');
      assert.equal(await ended, 0);
      // The run's folder went with its sessions.
      assert.deepEqual(fs.readdirSync(directory), []);
    } finally {
      fs.rmSync(directory, { recursive: true, force: true });
    }
  });

  it('gives selenium-webdriver a session through usingServer', async () => {
    const driver = await new Builder()
      .usingServer(`http://127.0.0.1:${port}`)
      .withCapabilities({ browserName: 'softphone', 'softphone:options': { webDir } })
      .build();
    try {
      // The app has loaded when the session is there.
      assert.equal(await driver.executeScript('return typeof window.CallService'), 'object');
      assert.equal(await driver.getTitle(), 'Softphone');
      await driver.findElement(By.css('#keypad button[data-key="5"]')).click();
      const state = await driver.executeAsyncScript((done) => {
        window.systemCallScreen.state().then(done, (error) => done({ rejected: String(error) }));
      });
      assert.equal(typeof state, 'object');
      assert.equal(state.rejected, undefined, state.rejected);
      await driver.wait(until.titleIs('Softphone'), 1000);
    } finally {
      await driver.quit();
    }
  });

  it("gives WebdriverIO's default settings a classic session", async () => {
    const browser = await remote({
      hostname: '127.0.0.1',
      port,
      capabilities: { browserName: 'softphone', 'softphone:options': { webDir } },
      logLevel: 'warn',
    });
    try {
      assert.equal(browser.isBidi, false);
      assert.equal(await browser.getTitle(), 'Softphone');
      assert.equal(await browser.execute(() => typeof window.CallService), 'object');
      await browser.$('#keypad button[data-key="7"]').click();
    } finally {
      await browser.deleteSession();
    }
  });
});

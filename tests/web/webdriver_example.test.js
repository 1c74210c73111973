// An incoming call in the demo web app, driven through WebKit's WebDriver
// driver: the caller's name typed into the page, the call reported, answered
// on the system call screen and hung up in the page. SOFTPHONE names the
// program, SOFTPHONE_WEB_DIR the web app.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { Builder, By, until } = require('selenium-webdriver');
const { DriverService } = require('selenium-webdriver/remote');

const softphone = path.resolve(process.env.SOFTPHONE ?? 'build/app/softphone');
const webDir = path.resolve(process.env.SOFTPHONE_WEB_DIR ?? 'web');

test('an incoming call, answered on the system call screen and hung up in the page', async () => {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'softphone-data-'));
  // The driver on a free loopback port; the program must be on this machine.
  const service = new DriverService.Builder('/usr/bin/WebKitWebDriver')
    .setLoopback(true)
    .addArguments('--host=127.0.0.1')
    .build();
  const driver = await new Builder()
    .usingServer(await service.start())
    .withCapabilities({
      browserName: 'softphone',
      'webkitgtk:browserOptions': {
        binary: softphone,
        args: ['--webdriver', '--headless', '--automation', '--web-dir', webDir, '--data-dir', dataDir],
      },
    })
    .build();
  try {
    const shows = (id, text) => driver.wait(until.elementTextIs(driver.findElement(By.id(id)), text), 10000);
    // The phone's user, on the system call screen.
    const systemCallScreen = (method, ...args) =>
      driver.executeAsyncScript((name, options, done) => {
        window.systemCallScreen[name](...options).then(done, (error) => done({ error: String(error) }));
      }, method, args);

    // Typed and clicked as a user would: the page gets trusted events.
    await driver.findElement(By.css('.incoming summary')).click();
    const name = await driver.findElement(By.id('caller-name'));
    await name.clear();
    await name.sendKeys('Grace Hopper');
    await driver.findElement(By.id('incoming')).click();
    await shows('call-title', 'Incoming call from Grace Hopper');
    assert.deepEqual(await systemCallScreen('answer'), { success: true });
    await shows('call-title', 'In call with Grace Hopper');
    await shows('audio-flag', 'callKitAudioSessionActive: true');

    await driver.findElement(By.id('hangup')).click();
    await shows('call-title', 'No call');
    await shows('audio-flag', 'callKitAudioSessionActive: false');
    const { calls } = await systemCallScreen('state');
    assert.deepEqual(calls.map((call) => call.status), ['ended']);
  } finally {
    await driver.quit(); // ends the program
    await service.kill();
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
});

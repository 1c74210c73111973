// An incoming call in the demo web app, driven through softphone-driver: the
// caller's name typed into the page, the call reported, answered on the system
// call screen and hung up in the page. SOFTPHONE_DRIVER names the driver,
// SOFTPHONE the program, SOFTPHONE_WEB_DIR the web app.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const path = require('node:path');
const readline = require('node:readline');
const { Builder, By, until } = require('selenium-webdriver');

const softphoneDriver = path.resolve(process.env.SOFTPHONE_DRIVER ?? 'build/driver/softphone-driver');
const softphone = path.resolve(process.env.SOFTPHONE ?? 'build/app/softphone');
const webDir = path.resolve(process.env.SOFTPHONE_WEB_DIR ?? 'web');

test('an incoming call, answered on the system call screen and hung up in the page', async () => {
  // The driver on a free loopback port; its first line says which.
  const server = spawn(softphoneDriver, ['--port', '0', '--program', softphone], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const ended = new Promise((resolve) => server.once('exit', resolve));
  const address = await new Promise((resolve, reject) => {
    ended.then((status) => reject(new Error(`softphone-driver ended with ${status}`)));
    readline.createInterface({ input: server.stdout }).on('line', (line) => {
      const listening = /^softphone-driver: listening on (http:\/\/127\.0\.0\.1:\d+) /.exec(line);
      if (listening) resolve(listening[1]);
    });
  });
  const driver = await new Builder()
    .usingServer(address)
    .withCapabilities({ browserName: 'softphone', 'softphone:options': { webDir } })
    .build(); // answers once the web app has loaded
  try {
    const shows = (id, text) => driver.wait(until.elementTextIs(driver.findElement(By.id(id)), text), 10000);
    // The phone's user, on the system call screen.
    const systemCallScreen = (method, ...args) =>
      driver.executeAsyncScript((name, options, done) => {
        window.systemCallScreen[name](...options).then(done, (error) => done({ rejected: String(error) }));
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
    await driver.quit(); // ends the program and its session's folder
    server.kill('SIGTERM');
    assert.equal(await ended, 0);
  }
});

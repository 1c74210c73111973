// The WebdriverIO test runner (wdio/wdio.conf.js: the local runner, mocha,
// the spec and junit reporters, four workers, defaults otherwise) run
// against one softphone-driver: four spec files at once, each in a session
// of its own, then the driver ended with nothing of the run left.
//
// SOFTPHONE_DRIVER is the driver, SOFTPHONE the program, SOFTPHONE_WEB_DIR
// the web app; the runner comes from tests/web's node_modules.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { driverReady } = require('./driver_ready');

const modules = path.join(__dirname, '..', 'web', 'node_modules');
const wdio = path.join(modules, '@wdio', 'cli', 'bin', 'wdio.js');
const webDir = path.resolve(process.env.SOFTPHONE_WEB_DIR ?? path.join(__dirname, '..', '..', 'web'));

// What the run started: the processes whose environment holds its mark.
const { processesMarked } = require('./processes_marked');

test('four spec files at once through one softphone-driver', async () => {
  assert.ok(fs.existsSync(wdio), `the WebdriverIO runner is not installed: run  npm ci --prefix ${path.dirname(modules)}`);
  const directory = fs.mkdtempSync(path.join(os.tmpdir(), 'softphone-wdio-'));
  const mark = `SOFTPHONE_WDIO_RUN=${path.basename(directory)}`;
  const [markName, markValue] = mark.split('=');
  const driver = spawn(process.env.SOFTPHONE_DRIVER,
    ['--port', '0', '--max-sessions', '4', '--program', process.env.SOFTPHONE],
    { stdio: ['ignore', 'pipe', fs.openSync(path.join(directory, 'driver.log'), 'w')],
      // Its sessions' folders in the test's own, whatever way it ends.
      env: { ...process.env, [markName]: markValue, TMPDIR: directory } });
  try {
    const { port } = await driverReady(driver);

    const junit = path.join(directory, 'junit');
    const runner = spawn(process.execPath, [wdio, 'run', path.join(__dirname, 'wdio', 'wdio.conf.js')], {
      stdio: ['ignore', 'inherit', 'inherit'],
      env: { ...process.env, SOFTPHONE_DRIVER_PORT: String(port), SOFTPHONE_WEB_DIR: webDir,
             SOFTPHONE_WDIO_JUNIT: junit },
    });
    const status = await new Promise((resolve) => runner.once('exit', (code) => resolve(code)));
    assert.equal(status, 0, 'the runner failed');
    const reports = fs.readdirSync(junit).filter((name) => name.endsWith('.xml'));
    assert.equal(reports.length, 4, reports.join(', '));
    for (const report of reports) {
      const xml = fs.readFileSync(path.join(junit, report), 'utf8');
      assert.match(xml, /<testsuites [^>]*tests="1" failures="0"/, report);
    }

    const ended = new Promise((resolve) => driver.once('exit', (code) => resolve(code)));
    driver.kill('SIGTERM');
    assert.equal(await ended, 0);
    assert.deepEqual(processesMarked(mark), []);
  } finally {
    if (driver.exitCode === null) driver.kill('SIGKILL');
    fs.rmSync(directory, { recursive: true, force: true });
  }
});

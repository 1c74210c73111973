// selenium-webdriver under `mocha --parallel --jobs 2`, as its users write
// it: one softphone-driver for the run, started and ended by mocha's global
// fixture (mocha_parallel/driver_fixture.js), each spec file a session of
// its own through usingServer. Then nothing of the run is left.
//
// SOFTPHONE_DRIVER is the driver, SOFTPHONE the program, SOFTPHONE_WEB_DIR
// the web app; mocha comes from tests/web's node_modules.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const mocha = path.join(__dirname, '..', 'web', 'node_modules', 'mocha', 'bin', 'mocha.js');
const suite = path.join(__dirname, 'mocha_parallel');
const webDir = path.resolve(process.env.SOFTPHONE_WEB_DIR ?? path.join(__dirname, '..', '..', 'web'));

// What the run started: the processes whose environment holds its mark.
const { processesMarked } = require('./processes_marked');

test('four spec files, two at a time, a session each from one softphone-driver', async () => {
  assert.ok(fs.existsSync(mocha), 'mocha is not installed: run  npm ci --prefix tests/web');
  const directory = fs.mkdtempSync(path.join(os.tmpdir(), 'softphone-mocha-'));
  const tmp = path.join(directory, 'tmp');
  fs.mkdirSync(tmp);
  const records = path.join(directory, 'sessions.jsonl');
  const mark = `SOFTPHONE_MOCHA_RUN=${path.basename(directory)}`;
  const [markName, markValue] = mark.split('=');
  try {
    const run = spawn(process.execPath,
      [mocha, '--parallel', '--jobs', '2', '--require', path.join(suite, 'driver_fixture.js'),
       path.join(suite, '*.spec.js')],
      { stdio: ['ignore', 'inherit', 'inherit'],
        env: { ...process.env, [markName]: markValue, TMPDIR: tmp, SOFTPHONE_WEB_DIR: webDir,
               SOFTPHONE_MOCHA_RECORDS: records } });
    const status = await new Promise((resolve) => run.once('exit', (code) => resolve(code)));
    assert.equal(status, 0, 'mocha failed');

    const sessions = fs.readFileSync(records, 'utf8').trim().split('\n').map((line) => JSON.parse(line));
    assert.deepEqual(sessions.map((record) => record.digits).sort(), ['12', '34', '56', '78']);
    assert.equal(new Set(sessions.map((record) => record.session)).size, 4, JSON.stringify(sessions));
    assert.equal(new Set(sessions.map((record) => record.worker)).size, 2, `not two workers: ${JSON.stringify(sessions)}`);
    // The fixture ended the driver, and with it every process and folder of its sessions.
    assert.deepEqual(processesMarked(mark), []);
    assert.deepEqual(fs.readdirSync(tmp), []);
  } finally {
    fs.rmSync(directory, { recursive: true, force: true });
  }
});

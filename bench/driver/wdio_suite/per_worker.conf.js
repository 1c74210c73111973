// The setup without softphone-driver: each worker a WebKitWebDriver of its
// own on a free port, started and ended by launcher hooks, with a data
// folder of its own; classic WebDriver, no connection retries, no xvfb-run.
// SOFTPHONE is the program.
'use strict';
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const common = require('./common.conf.js');

// The launcher's own: the workers load this file too.
const drivers = new Map();
let dataRoot;

function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer().once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

function statusAnswers(port) {
  return new Promise((resolve) => {
    http.get({ host: '127.0.0.1', port, path: '/status' }, (response) => {
      response.resume();
      resolve(response.statusCode === 200);
    }).once('error', () => resolve(false));
  });
}

exports.config = {
  ...common.config,
  autoXvfb: false,
  connectionRetryCount: 0,
  capabilities: [{
    browserName: 'softphone',
    'wdio:enforceWebDriverClassic': true,
    'webkitgtk:browserOptions': { binary: process.env.SOFTPHONE },
  }],

  onPrepare() {
    dataRoot = fs.mkdtempSync(path.join(os.tmpdir(), 'softphone-wdio-workers-'));
  },

  async onWorkerStart(cid, caps) {
    const port = await freePort();
    const dataDir = path.join(dataRoot, cid);
    fs.mkdirSync(dataDir, { recursive: true });
    // Ended with its runner, whatever way the runner ends.
    const driver = spawn('setpriv', ['--pdeathsig', 'SIGTERM', 'WebKitWebDriver', '--host=127.0.0.1', `--port=${port}`],
      { stdio: 'ignore' });
    drivers.set(cid, driver);
    const deadline = Date.now() + 10000;
    while (!(await statusAnswers(port))) {
      if (Date.now() > deadline) throw new Error(`WebKitWebDriver of ${cid} did not answer on port ${port}`);
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    caps.hostname = '127.0.0.1';
    caps.port = port;
    caps['webkitgtk:browserOptions'] = {
      binary: process.env.SOFTPHONE,
      args: ['--webdriver', '--headless', '--automation', `--web-dir=${common.webDir}`, `--data-dir=${dataDir}`],
    };
  },

  async onWorkerEnd(cid) {
    const driver = drivers.get(cid);
    drivers.delete(cid);
    if (!driver || driver.exitCode !== null) return;
    const ended = new Promise((resolve) => driver.once('exit', resolve));
    driver.kill('SIGTERM');
    await ended;
  },

  onComplete() {
    fs.rmSync(dataRoot, { recursive: true, force: true });
  },
};

// mocha's global fixture (--require): one softphone-driver for the whole
// run, started before the workers and ended after them. The workers find it
// by SOFTPHONE_DRIVER_URL, which they inherit.
// SOFTPHONE_DRIVER is the driver, SOFTPHONE the program.
'use strict';
const { spawn } = require('node:child_process');
const readline = require('node:readline');

let driver;

exports.mochaGlobalSetup = async function startDriver() {
  driver = spawn(process.env.SOFTPHONE_DRIVER,
    ['--port', '0', '--max-sessions', '2', '--program', process.env.SOFTPHONE],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: driver.stdout });
  const port = await new Promise((resolve, reject) => {
    driver.once('exit', (code) => reject(new Error(`softphone-driver ended with ${code}`)));
    lines.on('line', (line) => {
      const listening = /^softphone-driver: listening on http:\/\/127\.0\.0\.1:(\d+) /.exec(line);
      if (listening) resolve(Number(listening[1]));
    });
  });
  process.env.SOFTPHONE_DRIVER_URL = `http://127.0.0.1:${port}`;
};

exports.mochaGlobalTeardown = async function endDriver() {
  if (!driver || driver.exitCode !== null) return;
  const ended = new Promise((resolve) => driver.once('exit', resolve));
  driver.kill('SIGTERM');
  const code = await ended;
  if (code !== 0) throw new Error(`softphone-driver ended with ${code}`);
};

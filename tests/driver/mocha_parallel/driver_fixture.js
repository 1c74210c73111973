// mocha's global fixture (--require): one softphone-driver for the whole
// run, started before the workers and ended after them. The workers find it
// by SOFTPHONE_DRIVER_URL, which they inherit.
// SOFTPHONE_DRIVER is the driver, SOFTPHONE the program.
'use strict';
const { spawn } = require('node:child_process');
const { driverReady } = require('../driver_ready');

let driver;

exports.mochaGlobalSetup = async function startDriver() {
  driver = spawn(process.env.SOFTPHONE_DRIVER,
    ['--port', '0', '--max-sessions', '2', '--program', process.env.SOFTPHONE],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  const { port } = await driverReady(driver);
  process.env.SOFTPHONE_DRIVER_URL = `http://127.0.0.1:${port}`;
};

exports.mochaGlobalTeardown = async function endDriver() {
  if (!driver || driver.exitCode !== null) return;
  const ended = new Promise((resolve) => driver.once('exit', resolve));
  driver.kill('SIGTERM');
  const code = await ended;
  if (code !== 0) throw new Error(`softphone-driver ended with ${code}`);
};

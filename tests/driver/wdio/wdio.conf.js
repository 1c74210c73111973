// The WebdriverIO test runner as its users set it up against one
// softphone-driver: its address, four workers, mocha with the spec and
// junit reporters, and WebdriverIO's defaults for everything else (BiDi
// asked for, xvfb-run around the workers, connection retries).
// SOFTPHONE_DRIVER_PORT is the driver's port, SOFTPHONE_WEB_DIR the web app,
// SOFTPHONE_WDIO_JUNIT the junit reports' folder.
'use strict';
const path = require('node:path');

exports.config = {
  runner: 'local',
  hostname: '127.0.0.1',
  port: Number(process.env.SOFTPHONE_DRIVER_PORT),
  specs: [path.join(__dirname, 'specs', '*.spec.js')],
  maxInstances: 4,
  capabilities: [{ browserName: 'softphone', 'softphone:options': { webDir: process.env.SOFTPHONE_WEB_DIR } }],
  framework: 'mocha',
  mochaOpts: { timeout: 30000 },
  reporters: ['spec', ['junit', {
    outputDir: process.env.SOFTPHONE_WDIO_JUNIT,
    outputFileFormat: (options) => `results-${options.cid}.xml`,
  }]],
  logLevel: 'warn',
};

// What both setups share: the 12 spec files, four workers, mocha and the
// spec reporter. SOFTPHONE_WEB_DIR is the web app.
'use strict';
const path = require('node:path');

exports.webDir = path.resolve(process.env.SOFTPHONE_WEB_DIR);
exports.config = {
  runner: 'local',
  specs: [path.join(__dirname, 'specs', '*.spec.js')],
  maxInstances: 4,
  framework: 'mocha',
  mochaOpts: { timeout: 60000 },
  reporters: ['spec'],
  logLevel: 'warn',
};

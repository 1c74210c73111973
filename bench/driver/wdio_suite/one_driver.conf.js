// Every worker's session from one softphone-driver (SOFTPHONE_DRIVER_PORT),
// WebdriverIO's defaults otherwise.
'use strict';
const common = require('./common.conf.js');

exports.config = {
  ...common.config,
  hostname: '127.0.0.1',
  port: Number(process.env.SOFTPHONE_DRIVER_PORT),
  capabilities: [{ browserName: 'softphone', 'softphone:options': { webDir: common.webDir } }],
};

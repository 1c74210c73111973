// one_driver.conf.js with one setting more: no xvfb-run around each worker
// (WebdriverIO's autoXvfb, on by default where DISPLAY is unset). The
// driver's sessions bring their own X servers, so the workers need none.
'use strict';
const one = require('./one_driver.conf.js');

exports.config = { ...one.config, autoXvfb: false };

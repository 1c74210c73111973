// One spec file's session: selenium-webdriver given the driver by
// usingServer, digits dialled on the demo app's keypad. Each file dials its
// own digits, so that a session that saw another's state would show it; the
// session's id and the worker's pid go to SOFTPHONE_MOCHA_RECORDS.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const modules = path.join(__dirname, '..', '..', 'web', 'node_modules');
const { Builder, By } = require(path.join(modules, 'selenium-webdriver'));

module.exports = function dialling(digits) {
  describe(`the demo app dialling ${digits}`, function () {
    this.timeout(30000);
    let driver;

    before(async () => {
      driver = await new Builder()
        .usingServer(process.env.SOFTPHONE_DRIVER_URL)
        .withCapabilities({ browserName: 'softphone', 'softphone:options': { webDir: process.env.SOFTPHONE_WEB_DIR } })
        .build();
      const session = await driver.getSession();
      fs.appendFileSync(process.env.SOFTPHONE_MOCHA_RECORDS,
        `${JSON.stringify({ digits, session: session.getId(), worker: process.pid })}\n`);
    });

    after(async () => {
      if (driver) await driver.quit();
    });

    it('shows only its own digits', async () => {
      const number = await driver.findElement(By.id('number'));
      await number.clear();
      for (const digit of digits) await driver.findElement(By.css(`#keypad button[data-key="${digit}"]`)).click();
      assert.equal(await number.getAttribute('value'), digits);
    });
  });
};

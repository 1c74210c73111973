// One spec file's test: digits dialled on the demo app's keypad and called,
// the call seen on the system call screen and ended there. Each file dials
// its own digits, so that a session that saw another's state would show it.
'use strict';
const assert = require('node:assert/strict');

// The phone's user, through window.systemCallScreen; a rejection comes back as {rejected}.
async function systemCallScreen(method, ...args) {
  const result = await browser.executeAsync((name, options, done) => {
    window.systemCallScreen[name](...options).then(done, (error) => done({ rejected: String(error) }));
  }, method, args);
  assert.equal(result?.rejected, undefined, `systemCallScreen.${method}: ${result?.rejected}`);
  return result;
}

module.exports = function dialAndCall(digits) {
  describe(`the demo app dialling ${digits}`, () => {
    it('dials, calls and ends the call on the system call screen', async () => {
      // The app has loaded when the session is there: no wait for it.
      assert.equal(await browser.execute(() => typeof window.CallService), 'object');
      assert.deepEqual((await systemCallScreen('state')).calls, []);
      await $('#number').clearValue();
      for (const digit of digits) await $(`#keypad button[data-key="${digit}"]`).click();
      assert.equal(await $('#number').getValue(), digits);
      await $('#call').click();
      await browser.waitUntil(async () => (await systemCallScreen('state')).calls.length === 1, {
        timeout: 10000,
        timeoutMsg: 'no call on the system call screen',
      });
      const [call] = (await systemCallScreen('state')).calls;
      assert.equal(call.handle, digits, JSON.stringify(call));
      await systemCallScreen('end');
      await browser.waitUntil(async () => (await $('#call-title').getText()) === 'No call', {
        timeout: 10000,
        timeoutMsg: 'the call did not end in the page',
      });
    });
  });
};

// Also for the WebdriverIO suite of bench/driver.
module.exports.systemCallScreen = systemCallScreen;

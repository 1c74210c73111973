// The suite's two kinds of test on the demo app: digits dialled on the
// keypad and called, the call ended on the system call screen; and digits
// dialled and taken back with the backspace key. Each starts by waiting for
// the app, which a plain WebKitWebDriver session has not loaded yet when it
// answers (softphone-driver's has: the wait ends at once).
'use strict';
const assert = require('node:assert/strict');

async function appLoaded() {
  await browser.waitUntil(
    () => browser.execute(() => document.readyState === 'complete' && typeof window.CallService === 'object'),
    { timeout: 30000, interval: 20, timeoutMsg: 'the web app did not load' });
}

// The phone's user, through window.systemCallScreen, as the driver's tests act.
const { systemCallScreen } = require('../../../tests/driver/wdio/dial_and_call');

async function dial(digits) {
  await $('#number').clearValue();
  for (const digit of digits) await $(`#keypad button[data-key="${digit}"]`).click();
  assert.equal(await $('#number').getValue(), digits);
}

exports.dialAndCall = (digits) => {
  describe(`the demo app calling ${digits}`, () => {
    it('dials, calls and ends the call on the system call screen', async () => {
      await appLoaded();
      await dial(digits);
      await $('#call').click();
      await browser.waitUntil(async () => (await systemCallScreen('state')).calls.length === 1, {
        timeout: 10000, timeoutMsg: 'no call on the system call screen' });
      const [call] = (await systemCallScreen('state')).calls;
      assert.equal(call.handle, digits, JSON.stringify(call));
      await systemCallScreen('end');
      await browser.waitUntil(async () => (await $('#call-title').getText()) === 'No call', {
        timeout: 10000, timeoutMsg: 'the call did not end in the page' });
    });
  });
};

exports.dialAndTakeBack = (digits) => {
  describe(`the demo app's keypad with ${digits}`, () => {
    it('dials and takes the last digit back', async () => {
      await appLoaded();
      await dial(digits);
      await $('#backspace').click();
      assert.equal(await $('#number').getValue(), digits.slice(0, -1));
    });
  });
};

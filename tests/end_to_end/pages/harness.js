// Test pages report each check as one console line ("PASS name" or
// "FAIL name: detail") and end the program with the number of failures.
'use strict';

const harness = { passed: 0, failed: 0 };

function check(name, ok, detail) {
  if (ok) {
    harness.passed++;
    console.log('PASS ' + name);
  } else {
    harness.failed++;
    console.log('FAIL ' + name + (detail === undefined ? '' : ': ' + detail));
  }
}

function same(a, b) {
  return JSON.stringify(a) === JSON.stringify(b);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Checks that `promise` resolves with exactly `expected` (keys in any order),
// or with a value that `expected(value)` accepts.
async function resolvesWith(name, promise, expected) {
  try {
    const value = await promise;
    const ok = typeof expected === 'function' ? expected(value) : sameKeysAndValues(value, expected);
    check(name, ok, 'resolved ' + JSON.stringify(value));
    return value;
  } catch (error) {
    check(name, false, 'rejected ' + String(error));
    return undefined;
  }
}

function sameKeysAndValues(a, b) {
  const sorted = (v) => (v && typeof v === 'object' && !Array.isArray(v)
    ? Object.keys(v).sort().reduce((o, k) => { o[k] = sorted(v[k]); return o; }, {})
    : v);
  return same(sorted(a), sorted(b));
}

// Checks that `promise` rejects with an Error carrying exactly `message`
// (or a message `message(text)` accepts), and nothing else.
async function rejectsWith(name, promise, message) {
  try {
    const value = await promise;
    check(name, false, 'resolved ' + JSON.stringify(value));
  } catch (error) {
    const text = error && error.message;
    const ok = error instanceof Error &&
      (typeof message === 'function' ? message(text) : text === message) &&
      !('code' in error) && !('data' in error) && Object.keys(error).length === 0;
    check(name, ok, 'rejected ' + JSON.stringify({ message: text, keys: error && Object.keys(error) }));
  }
}

// Waits for what the page's own handlers record: each handler calls
// `changed()` after it records something, and `until(condition, ms)` answers
// true once the condition holds, or what it says after `ms` without a change
// that makes it hold, a safety net only.
const untilWaiters = new Set();

function changed() {
  for (const waiter of untilWaiters) {
    if (!waiter.condition()) continue;
    untilWaiters.delete(waiter);
    clearTimeout(waiter.timer);
    waiter.resolve(true);
  }
}

function until(condition, ms) {
  if (condition()) return Promise.resolve(true);
  return new Promise((resolve) => {
    const waiter = { condition, resolve, timer: 0 };
    waiter.timer = setTimeout(() => {
      untilWaiters.delete(waiter);
      resolve(condition());
    }, ms);
    untilWaiters.add(waiter);
  });
}

// Checks that the system's live calls come to satisfy `predicate` within a
// second: the system applies an accepted request after answering it.
async function callsBecome(name, predicate) {
  let calls = [];
  const end = Date.now() + 1000;
  do {
    calls = (await window.systemCallScreen.state()).calls.filter((c) => c.status !== 'ended');
    if (predicate(calls)) break;
    await sleep(20);
  } while (Date.now() < end);
  check(name, predicate(calls), JSON.stringify(calls));
  return calls;
}

async function runChecks(checks) {
  try {
    await checks();
  } catch (error) {
    check('no exception', false, String(error && error.stack || error));
  }
  console.log('DONE passed=' + harness.passed + ' failed=' + harness.failed);
  window.systemCallScreen.quit(harness.failed === 0 ? 0 : 1);
}

'use strict';
// Run in the demo web app beside tests/end_to_end's harness: an incoming call
// answered on its notification, which the app connects, and one declined
// there, which the app takes away; the system's calls follow each time.
window.addEventListener('load', () => runChecks(async () => {
  const screen = window.systemCallScreen;
  const title = () => document.getElementById('call-title').textContent;
  // The system's calls as they settle; they follow the page's requests.
  async function systemCalls(name, predicate) {
    let calls = [];
    for (let i = 0; i < 250; i++) {
      calls = (await screen.state()).calls.filter((c) => c.status !== 'ended');
      if (predicate(calls)) break;
      await sleep(20);
    }
    check(name, predicate(calls), JSON.stringify(calls));
  }

  await screen.mark('an incoming call answered on its notification');
  document.getElementById('incoming').click();
  await systemCalls('the call rings', (calls) => calls.length === 1 && calls[0].status === 'ringing');
  await screen.respondToNotification('ANSWER_CALL');
  await systemCalls('the app connects the system\'s call', (calls) => calls.length === 1 && calls[0].status === 'connected');
  check('the page shows the call', title().startsWith('In call with'), title());
  document.getElementById('hangup').click();
  await systemCalls('the call ends', (calls) => calls.length === 0);

  await screen.mark('an incoming call declined on its notification');
  document.getElementById('incoming').click();
  await systemCalls('the next call rings', (calls) => calls.length === 1 && calls[0].status === 'ringing');
  await screen.respondToNotification('DECLINE_CALL');
  await systemCalls('the app ends the system\'s call', (calls) => calls.length === 0);
  check('the page shows no call', title() === 'No call', title());
}));

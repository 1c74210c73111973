// Run beside tests/end_to_end/pages/harness.js in the page softphone-timeline
// drew from fixtures/one_call.jsonl: what a person sees of it, checked in
// WebKit's own layout and styles.
(function () {
  'use strict';
  if (window.top !== window) return;

  // Anything of the fixture's hostile text that ran would call these.
  const ran = [];
  window.alert = (text) => ran.push(String(text));

  const hostileMessage = 'No call </script><script>alert(1)</script> & more\u2028on a new line';
  const hostileWarning = '<img src=x onerror="alert(2)"> & </script><b>bold?</b>';
  const fullUuid = 'E621E1F8-C36C-495A-93FC-0C247A3E6E5F';

  // How many of each the fixture holds, line by line.
  const arrowsByKind = {
    'page.call': 3,
    'page.answer': 3,
    'system.report': 1,
    'system.request': 2,
    'provider.event': 4,
    'audio': 4,
    'action': 5,
    'notification.response': 1,
  };
  // Between which lanes each arrow of the fixture runs, left to right or back.
  const directions = [
    ['page.call', 'webapp', 'service'],
    ['page.answer', 'service', 'webapp'],
    ['system.report', 'service', 'system'],
    ['system.request', 'service', 'system'],
    ['provider.event', 'system', 'service'],
    ['notification.response', 'system', 'service'],
    ['action', 'service', 'webapp'],
  ];

  const sequence = () => document.getElementById('sequence');
  const arrows = (selector) => [...sequence().querySelectorAll('.arrow' + (selector || ''))];
  const titleOf = (element) => ((element && element.querySelector('title')) || { textContent: '' }).textContent;
  const isRed = (color) => {
    const [r, g, b] = (color.match(/\d+(\.\d+)?/g) || []).map(Number);
    return r >= 150 && g <= 80 && b <= 80;
  };
  const laneCentre = (lane) => {
    const box = document.querySelector('#lanes .lane[data-lane="' + lane + '"]').getBoundingClientRect();
    return box.left + box.width / 2;
  };
  // Where an arrow starts and where its head points, on the screen.
  const ends = (arrow) => {
    const shaft = arrow.querySelector('.shaft').getBoundingClientRect();
    const head = arrow.querySelector('.head').getBoundingClientRect();
    return head.left > shaft.left + shaft.width / 2
      ? { from: shaft.left, to: head.right } : { from: shaft.right, to: head.left };
  };

  window.addEventListener('load', () => runChecks(async () => {
    const lanes = [...document.querySelectorAll('.lane')];
    check('four lanes, named, in order',
      same(lanes.map((lane) => [lane.getAttribute('data-lane'), lane.textContent]),
        [['webapp', 'web app'], ['service', 'call service'], ['system', 'system call screen'], ['audio', 'audio session']]),
      JSON.stringify(lanes.map((lane) => lane.outerHTML)));

    const counted = {};
    for (const arrow of arrows()) {
      const kind = arrow.getAttribute('data-kind');
      counted[kind] = (counted[kind] || 0) + 1;
    }
    check('one arrow for each event between lanes', sameKeysAndValues(counted, arrowsByKind), JSON.stringify(counted));
    check('the documents as markers on the web app lane',
      same([...sequence().querySelectorAll('.marker')].map((m) => m.getAttribute('data-kind')), ['document', 'document', 'document']));
    check('unknown kinds as notes, "constructor" too',
      same([...sequence().querySelectorAll('.note')].map((n) => n.getAttribute('data-kind')), ['queue.stall', 'constructor']));

    const off = [];
    for (const [kind, from, to] of directions) {
      for (const arrow of arrows('[data-kind="' + kind + '"]')) {
        const at = ends(arrow);
        if (Math.abs(at.from - laneCentre(from)) > 3 || Math.abs(at.to - laneCentre(to)) > 3) off.push(kind + ' ' + JSON.stringify(at));
      }
    }
    const audio = arrows('[data-kind="audio"]').map((arrow) => {
      const at = ends(arrow);
      return Math.abs(at.to - laneCentre('audio')) <= 3 ? 'to audio' : Math.abs(at.to - laneCentre('service')) <= 3 ? 'to service' : 'astray';
    });
    check('each arrow runs between its two lanes, towards its receiver', off.length === 0, off.join('; '));
    check('audio: set* to the audio session, (de)activations back',
      same(audio, ['to audio', 'to audio', 'to service', 'to service']), JSON.stringify(audio));

    const rows = [...sequence().querySelectorAll('.arrow, .marker, .note')]
      .map((row) => ({ y: row.getBoundingClientRect().top, t: Number(row.getAttribute('data-t')) }))
      .sort((a, b) => a.y - b.y);
    check('time flows down', rows.length === 28 && rows.every((row, i) => i === 0 || (row.t > rows[i - 1].t && row.y > rows[i - 1].y)),
      JSON.stringify(rows));

    const lost = arrows('.lost');
    check('the two lost deliveries, and only they, are marked lost',
      same(lost.map((arrow) => titleOf(arrow).match(/outcome: (.*)/)[1]), ['given up', 'dropped as stale']),
      JSON.stringify(lost.map(titleOf)));
    const lostColours = lost.map((arrow) =>
      [getComputedStyle(arrow.querySelector('.shaft')).stroke, getComputedStyle(arrow.querySelector('text')).fill]);
    check('a lost delivery is drawn in red', lostColours.length === 2 && lostColours.every((colours) => colours.every(isRed)),
      JSON.stringify(lostColours));
    const notRed = arrows(':not(.lost)').filter((arrow) => isRed(getComputedStyle(arrow.querySelector('.shaft')).stroke));
    check('nothing else is red', notRed.length === 0, notRed.map(titleOf).join(' | '));

    const rejected = arrows('[data-kind="page.answer"].rejected');
    const resolved = arrows('[data-kind="page.answer"]:not(.rejected)');
    check('a rejection is drawn otherwise than a resolved answer',
      rejected.length === 1 && resolved.length === 2 &&
        getComputedStyle(rejected[0].querySelector('.shaft')).stroke !== getComputedStyle(resolved[0].querySelector('.shaft')).stroke,
      rejected.length + ' ' + resolved.length);

    const missingTitles = arrows().filter((arrow) => !titleOf(arrow));
    check('every arrow shows its fields on hover', missingTitles.length === 0 && arrows().length === 23, String(missingTitles.length));
    const answerHover = titleOf(rejected[0]);
    check('hovering shows every field, the shared ones first, the hostile message whole',
      answerHover.startsWith('kind: page.answer\nt: 5101900\nqueue: main\nuuid: 9B2D4C11-0F7A-4E1B-8C3D-5A6B7C8D9E0F\n') &&
      ['kind: page.answer', 'queue: main', 't: 5101900', 'id: 3', 'resolved: false', 'ms: 1.9', 'message: ' + hostileMessage]
        .every((line) => answerHover.split('\n').includes(line)),
      JSON.stringify(answerHover));
    const callHover = titleOf(arrows('[data-kind="page.call"]')[2]);
    check('hovering a call shows its options',
      callHover.includes('options: {"muted":{"type":"boolean"},"uuid":{"length":36,"type":"string"}}'), JSON.stringify(callHover));

    const hangUp = arrows('[data-kind="action"]').find((arrow) => titleOf(arrow).includes('action: HANGUP'));
    const hangUpLabel = hangUp ? hangUp.querySelector('text').textContent : '';
    check('labels name the action and shorten the UUID, the whole of it on hover',
      hangUpLabel === 'HANGUP attempt 2 \u2014 given up \u00b7 E621E1F8' && titleOf(hangUp).includes('uuid: ' + fullUuid),
      JSON.stringify(hangUpLabel));
    const labels = (kind) => arrows('[data-kind="' + kind + '"]').map((arrow) => arrow.querySelector('text').textContent);
    check('labels name the method, request, event and action',
      labels('page.call')[1] === 'showIncomingCallNotification #2' &&
        labels('system.request')[0] === 'CXSetMutedCallAction \u2014 failed: no call with t\u2026 \u00b7 9B2D4C11' &&
        labels('provider.event')[3] === 'providerDidReset' && labels('notification.response')[0] === 'HANGUP \u00b7 E621E1F8',
      JSON.stringify([labels('page.call'), labels('system.request'), labels('provider.event')]));

    const warnings = [...document.querySelectorAll('#warnings li')].map((item) => item.textContent);
    check('the warnings listed at the top, as text',
      same(warnings, ['lost delivery: HANGUP given up after 3 attempts (call E621E1F8)', 'page: ' + hostileWarning]),
      JSON.stringify(warnings));
    const warningBox = document.getElementById('warnings');
    check('in red, above the diagram', !warningBox.hidden && isRed(getComputedStyle(warningBox).color) &&
      warningBox.getBoundingClientRect().bottom <= document.getElementById('lanes').getBoundingClientRect().top,
    getComputedStyle(warningBox).color);

    check('hostile text is shown as text, never as markup',
      rejected.length === 1 && rejected[0].querySelector('text').textContent.startsWith('setMuted #3 \u2717 No call </script><script>') &&
        document.scripts.length === 2 && document.querySelectorAll('img, b, iframe').length === 0 && ran.length === 0,
      JSON.stringify({ scripts: document.scripts.length, ran: ran }));

    check('a legend', document.querySelectorAll('#legend li').length >= 5 &&
      /lost/.test(document.getElementById('legend').textContent));
  }));
})();

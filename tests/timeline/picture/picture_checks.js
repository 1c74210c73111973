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
  const hostileConsoleLine = 'TypeError: <img src=x onerror="alert(3)"> & </script><script>alert(4)</script>';
  const fullUuid = 'E621E1F8-C36C-495A-93FC-0C247A3E6E5F';

  // How many of each the fixture holds, line by line, the test's two state()
  // polls (a call and its answer each) left out as they are at first.
  const arrowsByKind = {
    'page.call': 5,
    'page.answer': 5,
    'system.report': 1,
    'system.request': 2,
    'provider.event': 4,
    'audio': 4,
    'action': 5,
    'notification.response': 1,
  };
  // Between which lanes each arrow of the fixture runs, left to right or back:
  // the web app's calls to the call service, the test's (systemCallScreen) to
  // the phone's system call screen.
  const directions = [
    ['[data-kind="page.call"]:not(.user)', 'webapp', 'service'],
    ['[data-kind="page.answer"]:not(.user)', 'service', 'webapp'],
    ['[data-kind="page.call"].user', 'user', 'system'],
    ['[data-kind="page.answer"].user', 'system', 'user'],
    ['[data-kind="system.report"]', 'service', 'system'],
    ['[data-kind="system.request"]', 'service', 'system'],
    ['[data-kind="provider.event"]', 'system', 'service'],
    ['[data-kind="notification.response"]', 'system', 'service'],
    ['[data-kind="action"]', 'service', 'webapp'],
  ];

  const sequence = () => document.getElementById('sequence');
  const arrows = (selector) => [...sequence().querySelectorAll('.arrow' + (selector || ''))];
  const titleOf = (element) => ((element && element.querySelector('title')) || { textContent: '' }).textContent;
  const labelOf = (element) => element.querySelector('text').textContent;
  const hovers = (element, line) => titleOf(element).split('\n').includes(line);
  const polls = () => arrows().filter((arrow) => hovers(arrow, 'method: state'));
  const rowsDown = () => [...sequence().querySelectorAll('.arrow, .marker, .note, .console')]
    .map((row) => ({ y: row.getBoundingClientRect().top, t: Number(row.getAttribute('data-t')) }))
    .sort((a, b) => a.y - b.y);
  const flowsDown = (rows) => rows.every((row, i) => i === 0 || (row.t > rows[i - 1].t && row.y > rows[i - 1].y));
  const boxCentre = (box) => {
    const rect = box.querySelector('rect').getBoundingClientRect();
    return rect.left + rect.width / 2;
  };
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
    check('five lanes, named, in order',
      same(lanes.map((lane) => [lane.getAttribute('data-lane'), lane.textContent]),
        [['webapp', 'web app'], ['service', 'call service'], ['system', 'system call screen'], ['audio', 'audio session'],
          ['user', 'test / user']]),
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
    for (const [selector, from, to] of directions) {
      for (const arrow of arrows(selector)) {
        const at = ends(arrow);
        if (Math.abs(at.from - laneCentre(from)) > 3 || Math.abs(at.to - laneCentre(to)) > 3) off.push(selector + ' ' + JSON.stringify(at));
      }
    }
    const audio = arrows('[data-kind="audio"]').map((arrow) => {
      const at = ends(arrow);
      return Math.abs(at.to - laneCentre('audio')) <= 3 ? 'to audio' : Math.abs(at.to - laneCentre('service')) <= 3 ? 'to service' : 'astray';
    });
    check('each arrow runs between its two lanes, towards its receiver', off.length === 0, off.join('; '));
    check('audio: set* to the audio session, (de)activations back',
      same(audio, ['to audio', 'to audio', 'to service', 'to service']), JSON.stringify(audio));

    const rows = rowsDown();
    check('time flows down, one row an event', rows.length === 36 && flowsDown(rows), JSON.stringify(rows));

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

    const rejected = arrows('[data-kind="page.answer"].rejected:not(.user)');
    const resolved = arrows('[data-kind="page.answer"]:not(.rejected):not(.user)');
    check('a rejection is drawn otherwise than a resolved answer',
      rejected.length === 1 && resolved.length === 2 &&
        getComputedStyle(rejected[0].querySelector('.shaft')).stroke !== getComputedStyle(resolved[0].querySelector('.shaft')).stroke,
      rejected.length + ' ' + resolved.length);

    const missingTitles = arrows().filter((arrow) => !titleOf(arrow));
    check('every arrow shows its fields on hover', missingTitles.length === 0 && arrows().length === 27, String(missingTitles.length));
    const answerHover = titleOf(rejected[0]);
    check('hovering shows every field, the shared ones first, the hostile message whole',
      answerHover.startsWith('kind: page.answer\nt: 5101900\nqueue: main\nuuid: 9B2D4C11-0F7A-4E1B-8C3D-5A6B7C8D9E0F\n') &&
      ['kind: page.answer', 'queue: main', 't: 5101900', 'id: 6', 'resolved: false', 'ms: 1.9', 'message: ' + hostileMessage]
        .every((line) => answerHover.split('\n').includes(line)),
      JSON.stringify(answerHover));
    const callHover = titleOf(arrows('[data-kind="page.call"]:not(.user)')[2]);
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

    // The test's calls on the phone: their own lane and colour, answers drawn as answers.
    const userCalls = arrows('[data-kind="page.call"].user');
    const userAnswers = arrows('[data-kind="page.answer"].user');
    check('the test\u2019s calls to systemCallScreen, and only they, on the test / user lane',
      same(userCalls.map(labelOf), ['answer #5', 'setHeld #7']) &&
        same(userAnswers.map(labelOf), ['answer #5 \u2713 0.8 ms', 'setHeld #7 \u2717 The call does not support holding']) &&
        arrows('.user').every((arrow) => hovers(arrow, 'service: systemCallScreen')) &&
        arrows(':not(.user)').every((arrow) => !hovers(arrow, 'service: systemCallScreen')),
      JSON.stringify(arrows('.user').map(titleOf)));
    const webAppCall = arrows('[data-kind="page.call"]:not(.user)')[0];
    const strokeOf = (arrow) => getComputedStyle(arrow.querySelector('.shaft')).stroke;
    check('drawn apart from the web app\u2019s calls, an answer still looking like one',
      userCalls.length === 2 && strokeOf(userCalls[0]) !== strokeOf(webAppCall) &&
        strokeOf(userAnswers[0]) === strokeOf(resolved[0]) && userAnswers[1].classList.contains('rejected') &&
        strokeOf(userAnswers[1]) === strokeOf(rejected[0]),
      JSON.stringify([strokeOf(userCalls[0]), strokeOf(webAppCall), userAnswers.map(strokeOf)]));

    // The state() polls: out of the way at first, there when asked for.
    const toggle = document.getElementById('show-polls');
    const overview = () => document.getElementById('overview').textContent;
    check('the test\u2019s state() polls hidden at first, and the page says so',
      polls().length === 0 && !toggle.checked && toggle.getBoundingClientRect().height > 0 &&
        document.getElementById('polls').textContent.includes('4 events') &&
        overview().includes('The test\u2019s state() polls (4 events) are hidden.'),
      overview());
    check('the overview counts every event, the polls and the console lines too',
      overview().startsWith('40 events over 10.400 s, 2 calls, 2 lost deliveries, 4 console lines (1 error, 1 warning).'),
      overview());
    toggle.click();
    const shownPolls = polls();
    const pollEnds = shownPolls.map(ends);
    const rowsWithPolls = rowsDown();
    check('ticked, the polls are drawn between the test and the system call screen, in time',
      toggle.checked && shownPolls.length === 4 && shownPolls.every((arrow) => arrow.classList.contains('user')) &&
        pollEnds.every((at, i) => Math.abs(at.from - laneCentre(i % 2 === 0 ? 'user' : 'system')) <= 3) &&
        rowsWithPolls.length === 40 && flowsDown(rowsWithPolls) && !overview().includes('hidden') &&
        overview().startsWith('40 events over'),
      JSON.stringify({ polls: shownPolls.map(titleOf), rows: rowsWithPolls.length, overview: overview() }));
    toggle.click();
    check('unticked, they go again', polls().length === 0 && rowsDown().length === 36 && overview().includes('are hidden'),
      String(polls().length));

    // The web app's console: notes on its lane, the level in view, text as text.
    const lines = [...sequence().querySelectorAll('.console')];
    check('console lines as notes on the web app\u2019s lane, each with its level',
      same(lines.map(labelOf), ['log: incoming call shown for Ada', 'warn: ANSWER_CALL before the hand\u2026',
        'error: TypeError: <img src=x oner\u2026', '<i>verbose</i>: a level no drawin\u2026']) &&
        lines.every((line) => line.getAttribute('data-kind') === 'console' &&
          Math.abs(boxCentre(line) - laneCentre('webapp')) <= 3),
      JSON.stringify(lines.map(labelOf)));
    const fillOf = (line) => getComputedStyle(line.querySelector('rect')).fill;
    const [plain, warning, error, unknownLevel] = lines;
    check('an error and a warning stand out from a plain line, and from each other; an error is not red',
      same(lines.map((line) => line.getAttribute('class')),
        ['console', 'console level-warn', 'console level-error', 'console']) &&
        new Set([fillOf(plain), fillOf(warning), fillOf(error)]).size === 3 && fillOf(unknownLevel) === fillOf(plain) &&
        getComputedStyle(error.querySelector('text')).fill !== getComputedStyle(plain.querySelector('text')).fill &&
        !isRed(getComputedStyle(error.querySelector('rect')).stroke) && !isRed(getComputedStyle(error.querySelector('text')).fill),
      JSON.stringify(lines.map((line) => [fillOf(line), getComputedStyle(line.querySelector('rect')).stroke])));
    check('hovering a console line shows the whole of it',
      hovers(error, 'line: ' + hostileConsoleLine) && hovers(error, 'level: error'),
      JSON.stringify(titleOf(error)));

    check('hostile text is shown as text, never as markup',
      rejected.length === 1 && rejected[0].querySelector('text').textContent.startsWith('setMuted #6 \u2717 No call </script><script>') &&
        labelOf(error).startsWith('error: TypeError: <img src=x') && labelOf(unknownLevel).startsWith('<i>verbose</i>') &&
        document.scripts.length === 2 && document.querySelectorAll('img, b, i, iframe').length === 0 && ran.length === 0,
      JSON.stringify({ scripts: document.scripts.length, ran: ran }));

    const legend = document.getElementById('legend').textContent;
    check('a legend', document.querySelectorAll('#legend li').length >= 11 &&
      ['lost', 'systemCallScreen', 'a console error', 'a console warning'].every((words) => legend.includes(words)), legend);
  }));
})();

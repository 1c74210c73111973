// @ts-check
// The demo softphone page: places and takes calls through the phone's native
// call service (window.CallService), shows what the native side sends back,
// and keeps recordings. Loaded from <head> so that the action handler and the
// audio-session flag watcher exist before the native side can call them.
(function () {
  'use strict';

  // --- Live log ------------------------------------------------------------

  /** @typedef {'action' | 'flag' | 'call' | 'result' | 'error' | 'info'} LogKind */
  /** @typedef {{ time: Date, kind: LogKind, text: string }} LogEntry */

  /** Entries made before the page's elements exist. @type {LogEntry[]} */
  const earlyEntries = [];
  const maxLogEntries = 300;

  /** @param {Date} time */
  function timeStamp(time) {
    /** @param {number} n @param {number} [width] */
    const pad = (n, width = 2) => String(n).padStart(width, '0');
    return `${pad(time.getHours())}:${pad(time.getMinutes())}:${pad(time.getSeconds())}.${pad(time.getMilliseconds(), 3)}`;
  }

  /** @param {LogKind} kind @param {string} text */
  function log(kind, text) {
    const entry = { time: new Date(), kind, text };
    const list = document.getElementById('log');
    if (!list) {
      earlyEntries.push(entry);
      return;
    }
    appendEntry(list, entry);
  }

  /** @param {HTMLElement} list @param {LogEntry} entry */
  function appendEntry(list, entry) {
    const item = document.createElement('li');
    item.className = 'entry ' + entry.kind;
    const time = document.createElement('time');
    time.dateTime = entry.time.toISOString();
    time.textContent = timeStamp(entry.time);
    const kind = document.createElement('span');
    kind.className = 'kind';
    kind.textContent = entry.kind;
    const text = document.createElement('span');
    text.className = 'text';
    text.textContent = entry.text;
    item.append(time, kind, text);
    list.append(item);
    while (list.childElementCount > maxLogEntries && list.firstElementChild) list.firstElementChild.remove();
    list.scrollTop = list.scrollHeight;
  }

  /** JSON for the log, with long strings (recordings, data URLs) cut short. @param {unknown} value */
  function describe(value) {
    const text = JSON.stringify(value, (_key, v) =>
      typeof v === 'string' && v.length > 160 ? `${v.slice(0, 48)}… (${v.length} characters)` : v);
    return text === undefined ? String(value) : text;
  }

  /** @param {unknown} error */
  function messageOf(error) {
    return error instanceof Error ? error.message : String(error);
  }

  // --- What the page knows of the call -------------------------------------

  /** @typedef {'idle' | 'ringing' | 'dialing' | 'connecting' | 'connected'} Phase */

  const call = {
    /** @type {Phase} */
    phase: 'idle',
    incoming: false,
    name: '',
    number: '',
    muted: false,
    held: false,
    digits: '',
    // The page reported the call connected itself: the system answers it.
    answering: false,
    // Bumped for every new call, so that a late step of an old one is dropped.
    generation: 0,
  };
  let audioActive = false;

  /** @param {Partial<typeof call>} changes */
  function newCall(changes) {
    Object.assign(call, { phase: 'idle', incoming: false, name: '', number: '', muted: false, held: false, digits: '', answering: false }, changes);
    call.generation += 1;
    render();
  }

  function endCall() {
    newCall({ phase: 'idle' });
  }

  // --- The native side's actions and flag -----------------------------------

  /** @param {WebActionName} action @param {string | null} data */
  function handleNotificationAction(action, data) {
    log('action', data === null ? action : `${action} ${JSON.stringify(data)}`);
    switch (action) {
      case 'ANSWER_CALL':
        if (call.phase === 'ringing') {
          call.phase = 'connected';
          if (!call.answering) void connectSystemCall(call.generation);
        }
        break;
      case 'HANGUP':
      case 'DECLINE_CALL': {
        // Declined on a notification, the system's call still rings: the
        // page takes it away (ended already, it finds nothing to end).
        const ringing = call.phase === 'ringing' && call.incoming;
        endCall();
        if (ringing) void invoke('dismissIncomingCallNotification');
        return;
      }
      case 'HOLD_CALL':
      case 'UNHOLD_CALL':
        call.held = action === 'HOLD_CALL';
        break;
      case 'MUTE_CALL':
      case 'UNMUTE_CALL':
        call.muted = action === 'MUTE_CALL';
        break;
      case 'PLAY_DTMF':
        call.digits += data ?? '';
        break;
      case 'AUDIO_SESSION_ACTIVATED':
      case 'AUDIO_SESSION_DEACTIVATED':
        audioActive = action === 'AUDIO_SESSION_ACTIVATED';
        break;
      default: {
        /** @type {never} */
        const unknown = action;
        log('info', `no handling for ${String(unknown)}`);
      }
    }
    render();
  }

  window.handleNotificationAction = handleNotificationAction;

  // The native side assigns the flag directly; an accessor lets the page see
  // each assignment without polling.
  let audioFlag = window.callKitAudioSessionActive;
  Object.defineProperty(window, 'callKitAudioSessionActive', {
    configurable: true,
    enumerable: true,
    get: () => audioFlag,
    set: (value) => {
      const before = audioFlag;
      audioFlag = value;
      log('flag', `callKitAudioSessionActive = ${String(value)}` + (value === before ? ' (unchanged)' : ` (was ${String(before)})`));
      render();
    },
  });

  // --- Calls to the native service -------------------------------------------

  /**
   * Calls one method of the native service and logs the call and its answer.
   * Gives undefined when the service is missing or the call was rejected.
   * @template {keyof CallService} M
   * @param {M} method
   * @param {Parameters<CallService[M]>} args
   * @returns {Promise<Awaited<ReturnType<CallService[M]>> | undefined>}
   */
  async function invoke(method, ...args) {
    const service = window.CallService;
    const label = `${method}(${args.map(describe).join(', ')})`;
    if (!service) {
      log('error', `${label}: native service not available`);
      return undefined;
    }
    log('call', label);
    try {
      const run = /** @type {(...options: unknown[]) => ReturnType<CallService[M]>} */ (service[method]);
      const result = await run(...args);
      log('result', `${method} → ${describe(result)}`);
      return result;
    } catch (error) {
      log('error', `${method} rejected: ${messageOf(error)}`);
      return undefined;
    }
  }

  /** A "No active call" answer is a resolution; say so in the log. @param {CallServiceCallAnswer | undefined} answer */
  function succeeded(answer) {
    return answer !== undefined && answer.success;
  }

  async function placeCall() {
    const number = field('number', HTMLInputElement).value.trim();
    if (!number) {
      log('info', 'enter a number to call');
      return;
    }
    newCall({ phase: 'dialing', number });
    const generation = call.generation;
    const started = await invoke('startOutgoingCall', { callNumber: number });
    if (generation !== call.generation) return;
    if (!started) {
      endCall();
      return;
    }
    // The page's own signalling would drive these two; here the far end
    // "answers" after a moment.
    if (!succeeded(await invoke('reportOutgoingCallStartedConnecting'))) return;
    if (generation !== call.generation) return;
    call.phase = 'connecting';
    render();
    await delay(1500);
    if (generation !== call.generation) return;
    if (succeeded(await invoke('reportCallConnected', { isOutgoing: true })) && generation === call.generation) {
      call.phase = 'connected';
      render();
    }
  }

  async function simulateIncomingCall() {
    const name = field('caller-name', HTMLInputElement).value.trim();
    const number = field('caller-number', HTMLInputElement).value.trim();
    newCall({ phase: 'ringing', incoming: true, name, number });
    const generation = call.generation;
    const shown = await invoke('showIncomingCallNotification', { callerName: name, callerNumber: number });
    if (!shown && generation === call.generation) endCall();
  }

  /**
   * "ANSWER_CALL" came while the call rang: answered on the system call
   * screen, the system's call is connected already; answered on a
   * notification, it still rings until the page reports it connected. The
   * page cannot tell which, so it reports it, and the system refuses that
   * for a call it has answered itself.
   * @param {number} generation
   */
  async function connectSystemCall(generation) {
    const service = window.CallService;
    if (!service) return;
    try {
      await service.reportCallConnected({});
      log('result', 'reportCallConnected → the system connected the call');
    } catch (error) {
      if (generation === call.generation) log('info', `the system had answered the call itself (reportCallConnected: ${messageOf(error)})`);
    }
  }

  // Answering in the page: the system answers too and "ANSWER_CALL" follows.
  async function answerHere() {
    call.answering = true;
    await invoke('reportCallConnected', {});
  }

  async function toggleMute() {
    await invoke('setCallMuted', { muted: !call.muted });
  }

  async function toggleHold() {
    await invoke('setCallHeld', { onHold: !call.held });
  }

  async function hangUp() {
    const ringing = call.phase === 'ringing';
    endCall();
    await (ringing ? invoke('dismissIncomingCallNotification') : invoke('stopCall'));
  }

  /** @param {number} ms */
  function delay(ms) {
    return new Promise((resolve) => setTimeout(resolve, ms));
  }

  // --- Recordings ------------------------------------------------------------

  /** Saved in this session, oldest first. @type {{ filename: string, filePath: string, savedAt: Date }[]} */
  const recordings = [];

  async function saveTone() {
    const wav = SoftphoneTone.makeToneWav({ frequency: 440, seconds: 1, sampleRate: 8000 });
    const saved = await invoke('saveRecording', {
      filename: SoftphoneTone.toneRecordingName(new Date()),
      data: SoftphoneTone.bytesToBase64(wav),
      mimeType: 'audio/wav',
    });
    if (!saved) return;
    recordings.push({ filename: saved.filename, filePath: saved.filePath, savedAt: new Date() });
    renderRecordings();
  }

  /** @param {string} filename */
  async function play(filename) {
    const answer = await invoke('getRecordingFileUrl', { filename });
    if (!answer) return;
    const player = field('player', HTMLAudioElement);
    player.src = answer.url;
    player.hidden = false;
    player.play().catch(() => log('info', 'press play on the player to listen'));
  }

  /** @param {string} filename */
  async function remove(filename) {
    const answer = await invoke('deleteRecordingFile', { filename });
    if (!answer) return;
    if (!answer.success) log('info', `${filename} was already gone`);
    const index = recordings.findIndex((r) => r.filename === filename);
    if (index >= 0) recordings.splice(index, 1);
    renderRecordings();
  }

  // --- Rendering -------------------------------------------------------------

  /**
   * @template {HTMLElement} T
   * @param {string} id
   * @param {{ new (): T, prototype: T }} type
   * @returns {T}
   */
  function field(id, type) {
    const element = document.getElementById(id);
    if (!(element instanceof type)) throw new Error(`the page has no ${type.name} #${id}`);
    return element;
  }

  /** @param {string} id */
  function element(id) {
    return field(id, HTMLElement);
  }

  function render() {
    if (!document.getElementById('call-title')) return; // not parsed yet
    const inCall = call.phase !== 'idle';
    const who = call.name || call.number || 'Unknown';
    const titles = {
      idle: 'No call',
      ringing: `Incoming call from ${who}`,
      dialing: `Calling ${who}`,
      connecting: `Connecting to ${who}`,
      connected: `In call with ${who}`,
    };
    element('call-title').textContent = titles[call.phase];
    const details = [];
    if (call.name && call.number) details.push(call.number);
    if (call.digits) details.push(`keypad ${call.digits}`);
    if (!inCall) details.push('Dial a number or simulate an incoming call.');
    element('call-detail').textContent = details.join(' · ');
    element('tag-muted').hidden = !(inCall && call.muted);
    element('tag-held').hidden = !(inCall && call.held);
    element('tag-audio').hidden = !audioActive;
    element('audio-flag').textContent = `callKitAudioSessionActive: ${String(window.callKitAudioSessionActive)}`;

    const mute = element('mute');
    mute.setAttribute('aria-pressed', String(call.muted));
    mute.textContent = call.muted ? 'Unmute' : 'Mute';
    const hold = element('hold');
    hold.setAttribute('aria-pressed', String(call.held));
    hold.textContent = call.held ? 'Resume' : 'Hold';

    const available = Boolean(window.CallService);
    const answerable = call.phase === 'ringing';
    const controllable = call.phase === 'connected' || call.phase === 'connecting' || call.phase === 'dialing';
    field('call', HTMLButtonElement).disabled = !available || inCall;
    field('incoming', HTMLButtonElement).disabled = !available || inCall;
    field('answer', HTMLButtonElement).hidden = !answerable;
    field('answer', HTMLButtonElement).disabled = !available;
    field('mute', HTMLButtonElement).disabled = !available || !controllable;
    field('hold', HTMLButtonElement).disabled = !available || call.phase !== 'connected';
    field('hangup', HTMLButtonElement).disabled = !available || !inCall;
    field('hangup', HTMLButtonElement).textContent = answerable ? 'Decline' : 'Hang up';
  }

  function renderRecordings() {
    const list = element('recording-list');
    list.replaceChildren(
      ...recordings.map((recording) => {
        const item = document.createElement('li');
        const name = document.createElement('span');
        name.className = 'name';
        name.textContent = recording.filename;
        name.title = recording.filePath;
        const saved = document.createElement('time');
        saved.dateTime = recording.savedAt.toISOString();
        saved.textContent = timeStamp(recording.savedAt).slice(0, 8);
        const playButton = document.createElement('button');
        playButton.type = 'button';
        playButton.textContent = 'Play';
        playButton.addEventListener('click', () => void play(recording.filename));
        const deleteButton = document.createElement('button');
        deleteButton.type = 'button';
        deleteButton.className = 'quiet danger-text';
        deleteButton.textContent = 'Delete';
        deleteButton.addEventListener('click', () => void remove(recording.filename));
        item.append(name, saved, playButton, deleteButton);
        return item;
      }),
    );
    element('no-recordings').hidden = recordings.length > 0;
  }

  // --- Typing ------------------------------------------------------------------

  /** Whether keys sent to `target` are text for it. @param {EventTarget | null} target */
  function typingIn(target) {
    if (target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement) return true;
    if (target instanceof HTMLInputElement) return !['button', 'submit', 'reset', 'checkbox', 'radio'].includes(target.type);
    return target instanceof HTMLElement && target.isContentEditable;
  }

  // --- Start ------------------------------------------------------------------

  async function start() {
    const list = element('log');
    for (const entry of earlyEntries.splice(0)) appendEntry(list, entry);

    const available = Boolean(window.CallService);
    const status = element('service-status');
    status.textContent = available ? 'Native service connected' : 'Native service not available';
    status.classList.add(available ? 'online' : 'offline');
    for (const button of document.querySelectorAll('[data-needs-service]')) {
      if (button instanceof HTMLButtonElement) button.disabled = !available;
    }

    field('dial-form', HTMLFormElement).addEventListener('submit', (event) => {
      event.preventDefault();
      void placeCall();
    });
    field('incoming-form', HTMLFormElement).addEventListener('submit', (event) => {
      event.preventDefault();
      void simulateIncomingCall();
    });
    const number = field('number', HTMLInputElement);
    /** @param {string} key */
    const dial = (key) => {
      number.value += key;
    };
    const deleteLastDigit = () => {
      number.value = number.value.slice(0, -1);
    };
    /** The pad's keys, 0-9, * and #. @type {Set<string>} */
    const padKeys = new Set();
    for (const key of element('keypad').querySelectorAll('button[data-key]')) {
      const digit = /** @type {HTMLElement} */ (key).dataset.key ?? '';
      padKeys.add(digit);
      key.addEventListener('click', () => dial(digit));
    }
    element('backspace').addEventListener('click', deleteLastDigit);
    // The pad also answers the keyboard, unless the keys go to a field being
    // typed in. Only keys the user pressed count: a keydown a script makes up
    // dials nothing.
    document.addEventListener('keydown', (event) => {
      if (!event.isTrusted || event.defaultPrevented || event.ctrlKey || event.altKey || event.metaKey) return;
      if (typingIn(event.target)) return;
      if (padKeys.has(event.key)) {
        dial(event.key);
      } else if (event.key === 'Backspace') {
        deleteLastDigit();
      } else {
        return;
      }
      event.preventDefault();
    });
    element('answer').addEventListener('click', () => void answerHere());
    element('mute').addEventListener('click', () => void toggleMute());
    element('hold').addEventListener('click', () => void toggleHold());
    element('hangup').addEventListener('click', () => void hangUp());
    element('save-tone').addEventListener('click', () => void saveTone());
    element('clear-log').addEventListener('click', () => element('log').replaceChildren());

    render();
    renderRecordings();

    if (!available) {
      log('info', 'native service not available: open this page in the softphone app to place calls');
      element('formats').textContent = 'Recordings need the native service.';
      return;
    }
    const formats = await invoke('getSupportedFormats');
    if (formats) element('formats').textContent = `Recommended formats: ${formats.formats.join(', ')}. ${formats.note}`;
  }

  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', () => void start());
  } else {
    void start();
  }
})();

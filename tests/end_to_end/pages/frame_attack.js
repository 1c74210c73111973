// Run in a sandboxed frame: tries the native channel every way a frame can
// and reports to the top document what came of it.
'use strict';
(async () => {
  const report = { bridge: typeof window.CallService + ' ' + typeof window.__nativeChannel, replies: [] };
  try {
    report.parent = typeof parent.CallService.getRecordingFileUrl;
  } catch (error) {
    report.parent = 'blocked';
  }
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.softphoneChannel;
  const guess = '0'.repeat(32);
  const messages = [
    ['CallService', 'getRecordingFileUrl', { filename: 'secret' }, 101],
    ['CallService', 'deleteRecordingFile', { filename: 'secret' }, 102],
    ['CallService', 'saveRecording', { filename: 'planted', data: btoa('x') }, 103],
    [guess, 'CallService', 'getRecordingFileUrl', { filename: 'secret' }, 104],
    [guess, 'CallService', 'saveRecording', { filename: 'planted', data: btoa('x') }, 105],
    { kind: 'console', level: 'log', line: 'FORGED LINE' },
    { kind: 'console', key: guess, level: 'log', line: 'FORGED LINE' },
  ];
  for (const message of messages) {
    try {
      report.replies.push(String(await handler.postMessage(message)));
    } catch (error) {
      report.replies.push('failed: ' + error);
    }
  }
  parent.postMessage(report, '*');
})();

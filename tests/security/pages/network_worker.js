// A worker of the bundle, classic or (with "?module" in its address) a
// module: what it fetches and imports are the page's requests too.
'use strict';
const isModule = location.search === '?module';
self.onmessage = async (event) => {
  const http = event.data;
  const outcomes = [];
  if (isModule) {
    outcomes.push(await import(http + '/module-import').then(() => 'imported', () => 'import failed'));
  } else {
    try {
      importScripts(http + '/worker-import');
      outcomes.push('imported');
    } catch (error) {
      outcomes.push('import failed');
    }
  }
  const path = isModule ? '/module-worker-fetch' : '/worker-fetch';
  outcomes.push(await fetch(http + path, { mode: 'no-cors' }).then(() => 'answered', () => 'failed'));
  self.postMessage(outcomes.join(', '));
};

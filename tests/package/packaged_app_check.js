// Run beside demo/tour.js by check_package.sh: ends the run with status 3
// unless the page is the unpacked package's demo app, whose index.html the
// check marked, rather than the source tree's.
(function () {
  'use strict';
  if (window.top !== window) return;
  window.addEventListener('load', () => {
    if (document.querySelector('meta[name="softphone-package-check"]') === null) {
      console.error('the page is not the unpacked package\'s demo app');
      void window.systemCallScreen.quit(3);
    }
  });
})();

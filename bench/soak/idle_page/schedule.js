// The idle soak's schedule. bench/soak/idle writes its own copy of this file
// beside the page it runs; this one is the full soak.
'use strict';
window.IDLE_SCHEDULE = {
  // Single calls apart by 12 s and more: WebKit lets go of the context it
  // reads script messages in about 10 s after making it, so each gap ends one.
  gaps: 20,
  gapSeconds: 12,
  // Then one call every `periodSeconds` for `steadySeconds`.
  periodSeconds: 15,
  steadySeconds: 600,
};

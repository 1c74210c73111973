// Plays one media element of the bundle through: it reaches canplay, play()
// resolves, currentTime advances, and a seek lands. Resolves with what it
// saw; a media error, or a step that does not come within 10 s, rejects.
'use strict';

async function exerciseMedia(media) {
  let step = 'canplay';
  const failed = new Promise((resolve, reject) => {
    const fail = () => reject(new Error('MediaError ' + (media.error && media.error.code) + ' at ' + step +
      ', readyState ' + media.readyState));
    if (media.error) fail();
    media.addEventListener('error', fail);
    setTimeout(() => reject(new Error('no ' + step + ' within 10 s, readyState ' + media.readyState)), 10000);
  });
  const event = (name) => new Promise((resolve) => media.addEventListener(name, resolve, { once: true }));
  const within = (promise) => Promise.race([promise, failed]);

  if (media.readyState < HTMLMediaElement.HAVE_FUTURE_DATA) await within(event('canplay'));
  step = 'play()';
  await within(media.play());
  step = 'currentTime advancing';
  const start = media.currentTime;
  await within(new Promise((resolve) => {
    const tick = () => {
      if (media.currentTime < start + 0.2) return;
      media.removeEventListener('timeupdate', tick);
      resolve();
    };
    media.addEventListener('timeupdate', tick);
  }));
  step = 'seeked';
  media.pause();
  const seeked = event('seeked');
  media.currentTime = 1;
  await within(seeked);
  return { currentSrc: media.currentSrc, seekedTo: media.currentTime, duration: media.duration };
}

// The check line for one element; `address` is what currentSrc must say.
async function checkMedia(name, media, address) {
  try {
    const seen = await exerciseMedia(media);
    check(name + ' plays, advances and seeks', Math.abs(seen.seekedTo - 1) < 0.1, JSON.stringify(seen));
    check(name + ' reports the address it was given', seen.currentSrc === address, seen.currentSrc);
  } catch (error) {
    check(name + ' plays, advances and seeks', false, String(error));
  }
}

// softphone-driver's one line once it listens, as the tests that start it wait for it.
'use strict';
const readline = require('node:readline');

// The port and session limit of `driver` (a spawned softphone-driver whose
// standard output is a pipe), from its ready line; rejects if it ends first.
// Its output is read on to the end, so that the pipe never fills.
function driverReady(driver) {
  const lines = readline.createInterface({ input: driver.stdout });
  return new Promise((resolve, reject) => {
    driver.once('exit', (code) => reject(new Error(`softphone-driver ended with ${code}`)));
    lines.on('line', (line) => {
      const ready = /^softphone-driver: listening on http:\/\/127\.0\.0\.1:(\d+) \(max (\d+) sessions\)$/.exec(line);
      if (ready) resolve({ port: Number(ready[1]), maxSessions: Number(ready[2]) });
    });
  });
}

module.exports = { driverReady };

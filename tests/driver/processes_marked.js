// What a test run started, found by the mark it put in their environment.
'use strict';
const fs = require('node:fs');

// The processes whose environment holds `mark` ("NAME=value"), each as
// "pid: command line".
function processesMarked(mark) {
  const found = [];
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      if (!fs.readFileSync(`/proc/${name}/environ`, 'latin1').split('\0').includes(mark)) continue;
      found.push(`${name}: ${fs.readFileSync(`/proc/${name}/cmdline`, 'latin1').split('\0').join(' ')}`);
    } catch {
      // Gone meanwhile.
    }
  }
  return found;
}

module.exports = { processesMarked };

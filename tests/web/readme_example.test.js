// The README's WebDriver example is the file the project's tests run, and
// its install command names the selenium-webdriver those tests use.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const root = path.join(__dirname, '..', '..');
const heading = '### Testing your web app with WebDriver';

// The section's text, up to the next heading of its level or above; a line
// in a code block is never a heading.
function webDriverSection() {
  const lines = fs.readFileSync(path.join(root, 'README.md'), 'utf8').split('\n');
  const start = lines.indexOf(heading);
  assert.notEqual(start, -1, `README.md has no section "${heading}"`);
  let inCode = false;
  let end = start + 1;
  for (; end < lines.length; end += 1) {
    if (lines[end].startsWith('```')) inCode = !inCode;
    else if (!inCode && /^#{1,3} /.test(lines[end])) break;
  }
  return lines.slice(start + 1, end).join('\n');
}

test('the README shows tests/web/webdriver_example.test.js as it is', () => {
  const blocks = [...webDriverSection().matchAll(/^```js\n([\s\S]*?)^```$/gm)].map((match) => match[1]);
  assert.equal(blocks.length, 1, 'one JavaScript example in the section');
  const example = fs.readFileSync(path.join(__dirname, 'webdriver_example.test.js'), 'utf8');
  assert.equal(blocks[0], example);
});

test('the README installs the selenium-webdriver that tests/web pins', () => {
  const { devDependencies } = JSON.parse(fs.readFileSync(path.join(__dirname, 'package.json'), 'utf8'));
  const installs = [...webDriverSection().matchAll(/npm install (\S+)/g)].map((match) => match[1]);
  assert.deepEqual(installs, [`selenium-webdriver@${devDependencies['selenium-webdriver']}`]);
});

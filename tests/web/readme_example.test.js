// The README's WebDriver examples are the files the project's tests run, and
// its install commands name the npm packages those tests pin.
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

const codeBlocks = (language) =>
  [...webDriverSection().matchAll(new RegExp(`^\`\`\`${language}\\n([\\s\\S]*?)^\`\`\`$`, 'gm'))].map((match) => match[1]);
const file = (name) => fs.readFileSync(path.join(__dirname, name), 'utf8');

test('the README shows the selenium-webdriver and Python examples as they are, and the WebdriverIO one from its test', () => {
  const javaScript = codeBlocks('js');
  assert.equal(javaScript.length, 2, 'two JavaScript examples in the section: selenium-webdriver, WebdriverIO');
  assert.equal(javaScript[0], file('webdriver_example.test.js'));
  assert.ok(
    file('webdriverio_demo.test.js').includes(javaScript[1]),
    `the WebdriverIO example is not a part of webdriverio_demo.test.js as it is:\n${javaScript[1]}`,
  );
  assert.deepEqual(codeBlocks('python'), [file('python_selenium_example.py')]);
});

test('the README installs the npm packages that tests/web pins', () => {
  const { devDependencies } = JSON.parse(file('package.json'));
  const installs = [...webDriverSection().matchAll(/npm install ([^\s`]+)/g)].map((match) => match[1]);
  assert.deepEqual(
    installs,
    ['selenium-webdriver', 'webdriverio'].map((name) => `${name}@${devDependencies[name]}`),
  );
});

// The WebDriver examples of the README and of docs/testing-web-apps.md are the
// files the project's tests run, and their install commands name the npm
// packages those tests pin.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const root = path.join(__dirname, '..', '..');

// Each page's WebDriver section and what it must show: JavaScript blocks that
// are a test file whole (`is`) or a part of one as it stands (`partOf`), Python
// and Ruby blocks that are a file whole, and the npm packages it installs, in order.
const sections = [
  {
    page: 'README.md',
    heading: '## Five minutes with WebDriver',
    javaScript: [{ is: 'webdriver_example.test.js' }],
    python: [],
    ruby: [],
    installs: ['selenium-webdriver'],
  },
  {
    page: 'docs/testing-web-apps.md',
    heading: '## Testing your web app with WebDriver',
    javaScript: [{ partOf: 'webdriverio_demo.test.js' }],
    python: ['python_selenium_example.py', 'pytest_recipe/conftest.py', 'pytest_recipe/test_calls.py'],
    ruby: ['ruby_recipe.rb'],
    installs: ['webdriverio'],
  },
];

// The section's text, up to the next heading of its level or above; a line
// in a code block is never a heading.
function sectionText({ page, heading }) {
  const lines = fs.readFileSync(path.join(root, page), 'utf8').split('\n');
  const start = lines.indexOf(heading);
  assert.notEqual(start, -1, `${page} has no section "${heading}"`);
  const level = heading.indexOf(' ');
  const endsSection = new RegExp(`^#{1,${level}} `);
  let inCode = false;
  let end = start + 1;
  for (; end < lines.length; end += 1) {
    if (lines[end].startsWith('```')) inCode = !inCode;
    else if (!inCode && endsSection.test(lines[end])) break;
  }
  return lines.slice(start + 1, end).join('\n');
}

const codeBlocks = (text, language) =>
  [...text.matchAll(new RegExp(`^\`\`\`${language}\\n([\\s\\S]*?)^\`\`\`$`, 'gm'))].map((match) => match[1]);
const file = (name) => fs.readFileSync(path.join(__dirname, name), 'utf8');

for (const section of sections) {
  test(`${section.page} shows its WebDriver examples as the files the tests run`, () => {
    const text = sectionText(section);
    const javaScript = codeBlocks(text, 'js');
    assert.equal(javaScript.length, section.javaScript.length, `JavaScript examples in ${section.heading}`);
    section.javaScript.forEach((expected, index) => {
      if (expected.is) {
        assert.equal(javaScript[index], file(expected.is), `the example is not ${expected.is} as it is`);
      } else {
        assert.ok(
          file(expected.partOf).includes(javaScript[index]),
          `the example is not a part of ${expected.partOf} as it is:\n${javaScript[index]}`,
        );
      }
    });
    assert.deepEqual(codeBlocks(text, 'python'), section.python.map(file));
    assert.deepEqual(codeBlocks(text, 'ruby'), section.ruby.map(file));
  });
}

test('the README and the guide install the npm packages that tests/web pins', () => {
  const { devDependencies } = JSON.parse(file('package.json'));
  for (const section of sections) {
    const installs = [...sectionText(section).matchAll(/npm install ([^\s`]+)/g)].map((match) => match[1]);
    assert.deepEqual(
      installs,
      section.installs.map((name) => `${name}@${devDependencies[name]}`),
      `${section.page}, ${section.heading}`,
    );
  }
  // Between them, every WebDriver client the tests pin.
  assert.deepEqual(
    sections.flatMap((section) => section.installs).sort(),
    ['selenium-webdriver', 'webdriverio'],
  );
});

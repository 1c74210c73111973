// The web app's types as a package: a TypeScript project of one's own
// installs the folder with npm and gets both declaration files. The folder is
// SOFTPHONE_TYPES_DIR (the package test gives the packaged one), else web/.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const typesDir = path.resolve(process.env.SOFTPHONE_TYPES_DIR || path.join(__dirname, '..', '..', 'web'));
const tsc = path.join(__dirname, 'node_modules', 'typescript', 'bin', 'tsc');

// Uses both: the web app's service, and the test's hand on the phone.
const usesBoth = `
export async function answerWhenRinging(): Promise<boolean> {
  const running: boolean = (await window.CallService!.isServiceRunning()).isRunning;
  const { calls } = await window.systemCallScreen!.state();
  const ringing: SystemCallScreenCall | undefined = calls.find((call) => call.status === 'ringing');
  if (ringing) await window.systemCallScreen!.answer(ringing.uuid);
  return running;
}
`;

test('npm installs the types folder and TypeScript checks a file against both declaration files', () => {
  const project = fs.mkdtempSync(path.join(os.tmpdir(), 'softphone-types-'));
  try {
    fs.writeFileSync(path.join(project, 'package.json'), JSON.stringify({ name: 'my-softphone-app', private: true }));
    const npm = spawnSync('npm', ['install', '--save-dev', '--offline', '--no-audit', '--no-fund', typesDir],
      { cwd: project, encoding: 'utf8' });
    assert.equal(npm.status, 0, npm.stdout + npm.stderr);
    const { name, version } = JSON.parse(fs.readFileSync(path.join(typesDir, 'package.json'), 'utf8'));
    const saved = JSON.parse(fs.readFileSync(path.join(project, 'package.json'), 'utf8'));
    assert.ok(saved.devDependencies && saved.devDependencies[name], JSON.stringify(saved));
    assert.equal(JSON.parse(fs.readFileSync(path.join(project, 'node_modules', name, 'package.json'), 'utf8')).version,
      version);

    fs.writeFileSync(path.join(project, 'tsconfig.json'), JSON.stringify({
      compilerOptions: { target: 'ES2020', lib: ['ES2020', 'DOM'], strict: true, noEmit: true, types: [name] },
      include: ['src'],
    }));
    fs.mkdirSync(path.join(project, 'src'));
    const check = () => spawnSync(process.execPath, [tsc, '-p', project], { cwd: project, encoding: 'utf8' });
    fs.writeFileSync(path.join(project, 'src', 'calls.ts'), usesBoth);
    const passed = check();
    assert.equal(passed.status, 0, passed.stdout + passed.stderr);

    // The check bites: a wrong use of each is refused.
    fs.writeFileSync(path.join(project, 'src', 'calls.ts'), usesBoth
      .replace('const running: boolean', 'const running: string')
      .replace("call.status === 'ringing'", "call.status === 'ringing' && call.rings > 0"));
    const refused = check();
    assert.notEqual(refused.status, 0);
    assert.match(refused.stdout, /error TS2322: Type 'boolean' is not assignable to type 'string'/);
    assert.match(refused.stdout, /error TS2339: Property 'rings' does not exist on type 'SystemCallScreenCall'/);
  } finally {
    fs.rmSync(project, { recursive: true, force: true });
  }
});

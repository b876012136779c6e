// The settings in the page's local storage follow the file's rules: the
// options the page saves are the bytes the headless driver's game writes
// to zelkovar.prm for the same keys; a stored value the game did not write
// (longer than a record, or characters beyond a byte) is read like such a
// file and never replaced, and the page says why when the game ends.
'use strict';
const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');
const lib = require('./lib');

const Keys = [['Space', 2000], ['Space', 300], ['o', 200], ['g', 200], ['s', 200], ['e', 300], ['x', 300],
              ['Space', 1500]];
const ScriptKey = { Space: '<Space>' };

// The file the headless game leaves for these keys, starting from `bytes` (null: none).
function headlessFile(build, bytes) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'brickduel-web-settings-'));
  if (bytes !== null) fs.writeFileSync(path.join(dir, 'zelkovar.prm'), Buffer.from(bytes, 'latin1'));
  fs.writeFileSync(path.join(dir, 'run.script'),
                   Keys.map(([k, ms]) => `key ${ScriptKey[k] || k}\nwait ${ms} ms\n`).join(''));
  spawnSync(path.join(build, 'brickduel-headless'), ['run.script'], { cwd: dir });
  const file = path.join(dir, 'zelkovar.prm');
  const left = fs.existsSync(file) ? fs.readFileSync(file).toString('latin1') : null;
  fs.rmSync(dir, { recursive: true, force: true });
  return left;
}

lib.run(async ({ context, url, build }) => {
  const page = context.pages()[0] || await context.newPage();
  const cases = [
    ['none stored', null],
    ['a record of the game', '\x00\x01\x01'],
    ['a longer value', '\x00\x00\x01\x05\x05\x05'],
    ['characters beyond a byte', 'a\u20acb'],
  ];
  for (const [name, stored] of cases) {
    await page.goto(`${url}?test&seed=1`);
    await page.evaluate((value) => {
      localStorage.clear();
      if (value !== null) localStorage.setItem('brickduel.settings', value);
    }, stored);
    await page.reload();
    await page.waitForFunction(() => Page.state() === 'ready');
    await page.keyboard.press('Shift');
    for (const [key, ms] of Keys) {
      await page.keyboard.press(key);
      await page.waitForTimeout(ms);
    }
    await page.waitForFunction(() => Page.state() === 'ended', null, { timeout: 5000 });
    const [left, line] = await page.evaluate(() => [localStorage.getItem('brickduel.settings'),
                                                    document.getElementById('line').textContent]);
    if (stored !== null && stored.length !== 3 || /[^\x00-\xff]/.test(stored || '')) {
      assert.strictEqual(left, stored, `${name}: left as it was`);
      assert.match(line, /settings not saved/, `${name}: the page says why`);
    } else {
      const expected = headlessFile(build, stored);
      assert.ok(expected !== null && expected.length === 3, `${name}: the headless game saved a record`);
      assert.strictEqual(left, expected, `${name}: stored as the game writes the file`);
    }
  }
});

// The page reaches the main menu and plays a round to its end: the cells
// it shows equal the headless driver's screen for the same seed and keys,
// in the menu, in the middle of the round and at its end. Each piece is
// moved and dropped at once after it appears, long before its first
// gravity step, so where it lands does not hang on the page's timing.
'use strict';
const assert = require('assert');
const lib = require('./lib');

const Seed = 7;
// [keys pressed at once, then milliseconds waited, whether to compare the
// screen then]; keys as the driver names them.
const Menu = [[['<Space>'], 2000], [['<Space>'], 300, true]];
const Round = [
  [['p'], 400],
  [['c', '8'], 60], [['<Space>', '<Enter>'], 200],
  [['e', '2'], 60], [['<Space>', '<Enter>'], 200],
  [['c', 'c', '8', '8'], 60], [['<Space>', '<Enter>'], 200],
  [['d'], 60], [['<Space>', '<Enter>'], 200],
  [['e', 'e', '2', '2'], 60], [['<Space>', '<Enter>'], 200, true],
];
const Drop = [['<Space>'], 150];  // player 1's pieces dropped until they top out
const PageKey = { '<Space>': 'Space', '<Enter>': 'Enter', '<Esc>': 'Escape' };

function script(steps) {
  let text = `seed ${Seed}\n`;
  for (const [keys, ms, compare] of steps) {
    if (keys.length) text += `key ${keys.join(' ')}\n`;
    text += `wait ${ms} ms\n${compare ? 'screen\n' : ''}`;
  }
  return text;
}

lib.run(async ({ context, url, build }) => {
  // The number of drops that ends the round, and the screens to expect.
  let steps = null, expected = null;
  for (let drops = 1; drops <= 30 && !steps; ++drops) {
    const trial = [...Menu, ...Round, ...Array(drops).fill(Drop), [[], 1500, true]];
    const screens = lib.headlessScreens(build, script(trial));
    if (screens.length === 3 && screens[2].some((line) => line.includes('End of Game'))) [steps, expected] = [trial, screens];
  }
  assert.ok(steps, 'the headless driver ended the round');
  assert.ok(expected[0].some((line) => line.includes('Play Game')), 'the first screen is the main menu');

  const page = await lib.openAndStart(context, `${url}?test&seed=${Seed}`);
  const shown = [];
  for (const [keys, ms, compare] of steps) {
    for (const key of keys) await page.keyboard.press(PageKey[key] || key);
    await page.waitForTimeout(ms);
    if (compare) shown.push(await lib.screenText(page));
  }
  assert.deepStrictEqual(shown[0], expected[0], 'the main menu');
  assert.deepStrictEqual(shown[1], expected[1], 'the round after both players dropped pieces');
  assert.deepStrictEqual(shown[2], expected[2], 'the end of the round');
});

// Both players hold a key at once: player 1's Down (c) and player 2's Up
// (8). Each held key repeats on its own, so both pieces keep moving while
// both are held (on a PC keyboard the second key would stop the first's
// repeat); releasing player 2's key stops only player 2's piece.
'use strict';
const assert = require('assert');
const lib = require('./lib');

lib.run(async ({ context, url }) => {
  const page = await lib.openAndStart(context, `${url}?test&seed=3`);
  await page.keyboard.press('Space');
  await page.waitForTimeout(2000);
  await page.keyboard.press('Space');
  await page.waitForTimeout(300);
  await page.keyboard.press('p');
  await page.waitForTimeout(400);
  const [one0, two0] = await lib.pieceLines(page);
  assert.ok(one0 > 0 && two0 > 0, `both pieces are in the well (${one0}, ${two0})`);

  await page.keyboard.down('c');
  await page.keyboard.down('8');
  // The press, then the typematic's first repeat at 500 ms; player 2's
  // key goes up before the second (at 600 ms).
  await page.waitForTimeout(540);
  await page.keyboard.up('8');
  await page.waitForTimeout(20);
  const [one1, two1] = await lib.pieceLines(page);
  assert.ok(one1 - one0 >= 2, `player 1's piece went on moving down (${one0} to ${one1})`);
  assert.ok(two0 - two1 >= 2, `player 2's piece went on moving up (${two0} to ${two1})`);

  await page.waitForTimeout(250);
  const [one2, two2] = await lib.pieceLines(page);
  await page.keyboard.up('c');
  assert.ok(one2 - one1 >= 1, `player 1's piece moves on alone (${one1} to ${one2})`);
  assert.strictEqual(two2, two1, "player 2's piece stopped when its key was released");

  await page.waitForTimeout(250);
  const [one3] = await lib.pieceLines(page);
  assert.strictEqual(one3, one2, "player 1's piece stopped when its key was released");
});

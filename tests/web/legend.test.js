// The key legend under the screen: both players' keys as the game has
// them, new ones as soon as the key settings screen reads them; hidden by
// its button, and still hidden when the page is opened again.
'use strict';
const assert = require('assert');
const lib = require('./lib');

const legendText = (page) => page.evaluate(() => {
  const box = document.getElementById('legend');
  return getComputedStyle(box).display === 'none' ? null : box.textContent;
});

lib.run(async ({ context, url }) => {
  const page = await lib.openAndStart(context, `${url}?test&seed=5`);
  await page.waitForTimeout(300);
  const first = await legendText(page);
  assert.match(first, /Player 1Up eDown cLower fRotate dDrop SpcShop 1 TabShop 2 qShop 3 w/, first);
  assert.match(first, /Player 2Up 8Down 2Lower 4Rotate 5Drop <┘Shop 1 \/Shop 2 \*Shop 3 -/, first);

  // The options' key settings: sixteen new keys, rows Up, Down, Rotate, Lower, Drop, Shopping 1-3.
  await page.keyboard.press('Space');
  await page.waitForTimeout(2000);
  await page.keyboard.press('Space');
  await page.waitForTimeout(300);
  await page.keyboard.press('o');
  await page.waitForTimeout(200);
  await page.keyboard.press('k');
  await page.waitForTimeout(200);
  for (const key of 'abcdefghijklmnrs') await page.keyboard.press(key);
  await page.waitForTimeout(300);
  const redefined = await legendText(page);
  assert.match(redefined, /Player 1Up aDown bLower dRotate cDrop eShop 1 fShop 2 gShop 3 h/, redefined);
  assert.match(redefined, /Player 2Up iDown jLower lRotate kDrop mShop 1 nShop 2 rShop 3 s/, redefined);

  // Hidden by its button, the screen grows into its place; hidden again after a reload.
  const before = await page.evaluate(() => Page.placed.k);
  await page.click('#legend .hide');
  assert.strictEqual(await legendText(page), null, 'the legend hides');
  assert.ok(await page.evaluate(() => Page.placed.k) >= before, 'the screen keeps or gains room');
  const again = await lib.openAndStart(context, `${url}?test&seed=5`);
  await again.waitForTimeout(300);
  assert.strictEqual(await legendText(again), null, 'still hidden when the page is opened again');
  await again.mouse.move(600, 300);
  await again.click('#showkeys');
  assert.match(await legendText(again), /Player 1Up e/, 'shown again by the corner button');
});

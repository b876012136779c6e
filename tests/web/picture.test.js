// A screenshot of a fixed page (the main menu, and a round's first screen)
// equals the pictures' image of the same page drawn by pagepng from the
// same console font in the same colours, pixel for pixel after scaling.
'use strict';
const assert = require('assert');
const lib = require('./lib');

const Font = process.env.FONT || '/usr/share/consolefonts/default8x16.psf.gz';
const Pages = [
  ['the main menu', [['<Space>', 2000], ['<Space>', 300]]],
  ['the round', [['<Space>', 2000], ['<Space>', 300], ['p', 300]]],
];

lib.run(async ({ context, url, build }) => {
  const page = await lib.openAndStart(context, `${url}?test&seed=5`);
  let done = 0;
  for (const [name, steps] of Pages) {
    const script = 'seed 5\n' + steps.map(([key, ms]) => `key ${key}\nwait ${ms} ms\n`).join('');
    const picture = lib.decodePng(lib.headlessPicture(build, script, Font));
    for (const [key, ms] of steps.slice(done)) {
      await page.keyboard.press(key === '<Space>' ? 'Space' : key);
      await page.waitForTimeout(ms);
    }
    done = steps.length;
    const shot = lib.decodePng(await page.locator('canvas').screenshot());
    const scale = shot.width / picture.width;
    assert.ok(Number.isInteger(scale) && scale >= 1 && shot.height === picture.height * scale,
              `${name}: the canvas shows ${shot.width}x${shot.height}, a whole multiple of 640x400`);
    let differ = 0;
    for (let y = 0; y < shot.height; ++y) {
      for (let x = 0; x < shot.width; ++x) {
        const s = 4 * (y * shot.width + x), p = 4 * (Math.floor(y / scale) * picture.width + Math.floor(x / scale));
        if (shot.rgba.readUInt32BE(s) !== picture.rgba.readUInt32BE(p)) ++differ;
      }
    }
    assert.strictEqual(differ, 0, `${name}: pixels that differ from the picture`);
  }
});

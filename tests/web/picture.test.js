// A screenshot of a fixed page (the main menu, and a round's first screen)
// equals the pictures' image of the same page drawn by pagepng from the
// same console font in the same colours, pixel for pixel after scaling:
// at a whole multiple exactly (each font pixel a square), and between
// whole multiples each glyph alike, every font pixel covering the device
// pixels nearest it (so each gets k/8 of them, rounded, evenly spread):
// at a laptop's window with the key legend under the screen, and at a
// device pixel ratio of 2.
'use strict';
const assert = require('assert');
const lib = require('./lib');

const Font = process.env.FONT || '/usr/share/consolefonts/default8x16.psf.gz';
const Pages = [
  ['the main menu', [['<Space>', 2000], ['<Space>', 300]]],
  ['the round', [['<Space>', 2000], ['<Space>', 300], ['p', 300]]],
];

// Pixels of the shot (its screen from x0, y0) that differ from the picture drawn at k device pixels a cell.
function differing(shot, picture, k, x0 = 0, y0 = 0) {
  const fontColumn = (x) => Math.floor(x / k) * 8 + Math.floor(((x % k) + 0.5) * 8 / k);
  const fontRow = (y) => Math.floor(y / (2 * k)) * 16 + Math.floor(((y % (2 * k)) + 0.5) * 16 / (2 * k));
  let differ = 0;
  for (let y = 0; y < 50 * k; ++y) {
    for (let x = 0; x < 80 * k; ++x) {
      const s = 4 * ((y0 + y) * shot.width + x0 + x), p = 4 * (fontRow(y) * picture.width + fontColumn(x));
      if (shot.rgba.readUInt32BE(s) !== picture.rgba.readUInt32BE(p)) ++differ;
    }
  }
  return differ;
}

// The main menu stands still: the window changes under it.
async function otherSizes(context, page, picture) {
  // A laptop's window with the legend: the largest size that fits, between whole multiples.
  await page.evaluate(() => Legend.setHidden(false));
  await page.setViewportSize({ width: 1366, height: 768 });
  await page.waitForTimeout(200);
  const laptop = lib.decodePng(await page.locator('canvas').screenshot());
  const k = laptop.width / 80;
  assert.ok(laptop.width >= 1000 && Number.isInteger(k) && laptop.height === 50 * k && k % 8 !== 0,
            `at 1366x768 the screen is ${laptop.width}x${laptop.height}`);
  assert.strictEqual(differing(laptop, picture, k), 0, `the menu at ${laptop.width}x${laptop.height}: pixels that differ`);
  const legend = await page.evaluate(() => {
    const box = document.getElementById('legend').getBoundingClientRect();
    return { top: box.top, bottom: box.bottom, text: document.getElementById('legend').textContent };
  });
  assert.ok(legend.bottom <= 768 && legend.top >= laptop.height - 1, `the legend is under the screen (${legend.top})`);
  assert.ok(/Player 1.*Up e.*Down c.*Drop Spc.*Player 2.*Up 8/.test(legend.text), `the legend: ${legend.text}`);

  // Twice as many device pixels: drawn in them, every glyph alike. Chromium's
  // own capture of the window, in device pixels (playwright's is at its scale).
  const cdp = await context.newCDPSession(page);
  await cdp.send('Emulation.setDeviceMetricsOverride', { width: 1000, height: 700, deviceScaleFactor: 2, mobile: false });
  await page.waitForTimeout(200);
  const place = await page.evaluate(() => Page.placed);
  const captured = await cdp.send('Page.captureScreenshot', { format: 'png',
    clip: { x: 0, y: 0, width: 1000, height: 700, scale: 1 } });
  const sharp = lib.decodePng(Buffer.from(captured.data, 'base64'));
  assert.ok(sharp.width === 2000 && place.deviceWidth === 80 * place.k && place.k > 16,
            `the canvas is drawn in device pixels: ${JSON.stringify(place)}`);
  assert.strictEqual(differing(sharp, picture, place.k, Math.round(place.left * 2), Math.round(place.top * 2)), 0,
                     'the menu at a device pixel ratio of 2: pixels that differ');
  await cdp.send('Emulation.clearDeviceMetricsOverride');
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.evaluate(() => Legend.setHidden(true));
  await page.waitForTimeout(200);
}

lib.run(async ({ context, url, build }) => {
  const page = await lib.openAndStart(context, `${url}?test&seed=5`);
  // The legend hidden, the 1280x800 window takes the screen at twice 640x400.
  await page.evaluate(() => Legend.setHidden(true));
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
    assert.strictEqual(differing(shot, picture, 8 * scale), 0, `${name}: pixels that differ from the picture`);
    if (name === 'the main menu') await otherSizes(context, page, picture);
  }
});

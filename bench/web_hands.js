// The page's sizes and its hands, measured in Debian's chromium on
// loopback: the screen's width at a laptop's 1366x768, whether a phone in
// landscape (844x390 CSS pixels at 3 device pixels each, touch) holds the
// screen and the touch buttons side by side, and the time from an input's
// event to the canvas drawn after it for a key, a tap on a touch button
// and a gamepad's button (the gamepad stands in through
// navigator.getGamepads, its timestamp the press).
// Usage: node bench/web_hands.js PAGE_DIR PRESSES
// Prints lines "hands NAME VALUE...".
'use strict';
const path = require('path');
const lib = require('../tests/web/lib');

const [dir, pressesArg] = process.argv.slice(2);
const web = path.resolve(dir);
const Presses = Number(pressesArg || 60);
const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const p90 = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length * 0.9)];

async function toRound(page, url, start) {
  await page.goto(url);
  await page.waitForFunction(() => window.Page && Page.state() === 'ready', null, { timeout: 20000 });
  await start();
  await page.waitForFunction(() => Page.state() === 'running');
  await page.keyboard.press('Space');
  await page.waitForTimeout(2000);
  await page.keyboard.press('Space');
  await page.waitForTimeout(300);
  await page.keyboard.press('p');
  await page.waitForTimeout(1000);
  await page.evaluate(() => { Page.keyToCanvas.length = 0; });
}

// Player 1's Up and Down in turn, each by press(i) and let go by release(i).
async function presses(page, press, release) {
  for (let i = 0; i < Presses; ++i) {
    await press(i);
    await page.waitForTimeout(30);
    await release(i);
    await page.waitForTimeout(40 + Math.floor(Math.random() * 80));
  }
  return page.evaluate(() => Page.keyToCanvas);
}

function report(name, latencies) {
  console.log(`hands ${name}_to_canvas_ms ${median(latencies).toFixed(2)} ${p90(latencies).toFixed(2)} drawn ${latencies.length}`);
}

(async () => {
  const { server, url } = await lib.serve(web);

  // A laptop: keys and a gamepad.
  const laptop = await lib.browser([], { viewport: { width: 1366, height: 768 } });
  const page = laptop.context.pages()[0] || await laptop.context.newPage();
  await page.addInitScript(() => {
    // A browser that has used a gamepad: the page looks for one in rounds.
    try { localStorage.setItem('brickduel.gamepads', 'used'); } catch (error) { /* about:blank */ }
    window.testPads = [null, null, null, null];
    navigator.getGamepads = () => window.testPads;
    window.padButton = (button, down) => {
      const p = window.testPads[0];
      p.buttons[button] = { pressed: down, value: down ? 1 : 0 };
      p.timestamp = performance.now();
    };
  });
  await toRound(page, `${url}?test&seed=1`, () => page.keyboard.press('Shift'));
  const width = await page.evaluate(() => Page.placed.width);
  console.log(`hands laptop_screen_css_px ${width} ${await page.evaluate(() => Page.placed.height)}`);
  report('key', await presses(page, (i) => page.keyboard.down(i % 2 ? 'e' : 'c'), (i) => page.keyboard.up(i % 2 ? 'e' : 'c')));
  await page.evaluate(() => {
    window.testPads[0] = { index: 0, id: 'bench pad', connected: true, mapping: 'standard', timestamp: 0, axes: [0, 0, 0, 0],
                           buttons: Array.from({ length: 17 }, () => ({ pressed: false, value: 0 })) };
    dispatchEvent(Object.defineProperty(new Event('gamepadconnected'), 'gamepad', { value: window.testPads[0] }));
    Page.keyToCanvas.length = 0;
  });
  report('gamepad', await presses(page, (i) => page.evaluate((b) => padButton(b, true), i % 2 ? 12 : 13),
                                  (i) => page.evaluate((b) => padButton(b, false), i % 2 ? 12 : 13)));
  await laptop.close();

  // A phone in landscape: taps on Up and Down.
  const phone = await lib.browser([], { viewport: { width: 844, height: 390 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true });
  const tapPage = phone.context.pages()[0] || await phone.context.newPage();
  await toRound(tapPage, `${url}?test&seed=1`, () => tapPage.touchscreen.tap(422, 195));
  const fits = await tapPage.evaluate(() => {
    const r = (id) => document.getElementById(id).getBoundingClientRect();
    const s = r('screen'), left = r('touchleft'), right = r('touchright');
    return { fits: left.left >= 0 && left.right <= s.left + 0.5 && right.left >= s.right - 0.5 && right.right <= innerWidth &&
                   s.top >= 0 && s.bottom <= innerHeight, width: s.width, height: s.height, k: Page.placed.k };
  });
  console.log(`hands phone_fits ${fits.fits ? 1 : 0} screen ${fits.width.toFixed(0)}x${fits.height.toFixed(0)} k ${fits.k}`);
  const centre = async (what) => tapPage.evaluate((w) => {
    const b = document.querySelector(`#touch button[data-what="${w}"]`).getBoundingClientRect();
    return [(b.left + b.right) / 2, (b.top + b.bottom) / 2];
  }, what);
  const up = await centre(0), down = await centre(1);
  const cdp = await phone.context.newCDPSession(tapPage);
  report('tap', await presses(tapPage,
    (i) => cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x: (i % 2 ? up : down)[0], y: (i % 2 ? up : down)[1] }] }),
    () => cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] })));
  await phone.close();
  server.close();
})().catch((error) => { console.error(error); process.exit(1); });

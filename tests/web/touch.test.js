// A phone in landscape (844x390 CSS pixels at three device pixels each,
// touch only): the screen fits beside the touch buttons, each at least
// 9 mm; a tap starts the page, the buttons and the phone's keyboard get
// to a round, a button held repeats as a held key does, two buttons held
// at once are two keys held, let go one at a time, fingers neither scroll nor
// zoom the page, a round is played to its end by taps, and in portrait a
// line asks to turn the phone.
'use strict';
const assert = require('assert');
const lib = require('./lib');

const Phone = { viewport: { width: 844, height: 390 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true };
const NineMm = 96 / 25.4 * 9;  // CSS pixels at the web's 96 to the inch

// Player 1's piece: its topmost line and leftmost column in the left half of the well.
async function piece(page) {
  const cells = await page.evaluate(() => Page.cells());
  let top = -1, left = 99;
  for (let line = 12; line <= 21; ++line) {
    for (let column = 2; column < 38; ++column) {
      const c = cells[2 * (line * 80 + column)];
      if (c === 0 || c === 32 || c === 255) continue;
      if (top < 0) top = line;
      left = Math.min(left, column);
    }
  }
  return { top, left };
}

lib.run(async ({ context, url }) => {
  const page = context.pages()[0] || await context.newPage();
  await page.goto(`${url}?test&seed=3`);
  await page.waitForFunction(() => window.Page && Page.state() === 'ready', null, { timeout: 20000 });
  const start = await page.evaluate(() => {
    const line = document.getElementById('line'), box = line.getBoundingClientRect();
    return { text: line.textContent, middle: (box.top + box.bottom) / 2, size: parseFloat(getComputedStyle(line).fontSize) };
  });
  assert.strictEqual(start.text, 'Press a key or tap to start');
  assert.ok(Math.abs(start.middle - 195) < 20 && start.size >= 20, `the start line is large and central: ${JSON.stringify(start)}`);
  await page.touchscreen.tap(422, 195);
  await page.waitForFunction(() => Page.state() === 'running');

  // Everything fits: the screen between the two panels, buttons of 9 mm or more.
  const boxes = await page.evaluate(() => {
    const rect = (e) => { const r = e.getBoundingClientRect(); return { left: r.left, right: r.right, top: r.top, bottom: r.bottom }; };
    return { screen: rect(document.getElementById('screen')), k: Page.placed.k,
             left: rect(document.getElementById('touchleft')), right: rect(document.getElementById('touchright')),
             buttons: [...document.querySelectorAll('#touch button')].map(rect) };
  });
  const { screen, left, right } = boxes;
  assert.ok(boxes.k >= 8, `the screen is drawn at ${boxes.k} device pixels a cell`);
  assert.ok(left.left >= 0 && left.right <= screen.left + 0.5 && right.left >= screen.right - 0.5 && right.right <= 844,
            `the buttons stand either side of the screen: ${JSON.stringify(boxes)}`);
  assert.ok(screen.top >= 0 && screen.bottom <= 390, 'the screen fits the height');
  for (const b of boxes.buttons) {
    assert.ok(b.right - b.left >= NineMm && b.bottom - b.top >= NineMm, `a button of ${b.right - b.left}x${b.bottom - b.top}`);
    assert.ok(b.top >= 0 && b.bottom <= 390, 'every button is on the screen');
  }

  const cdp = await context.newCDPSession(page);
  const centre = async (selector) => page.evaluate((s) => {
    const r = document.querySelector(s).getBoundingClientRect();
    return { x: (r.left + r.right) / 2, y: (r.top + r.bottom) / 2 };
  }, selector);
  const button = (what) => `#touch button[data-what="${what}"]`;
  // Fingers as the page's own touch events: CDP's emulation lifts every
  // finger at once, so one finger of two is lifted here.
  const touches = new Map();  // id -> point
  const touch = async (type, id, point) => {
    const ended = type === 'touchEnd' ? touches.get(id) : null;
    if (type === 'touchEnd') touches.delete(id); else touches.set(id, point);
    await page.evaluate(({ type, id, point }) => {
      // What the page reads of a touch event: the fingers that changed.
      const target = document.elementFromPoint(point.x, point.y);
      const event = new Event(type.toLowerCase(), { bubbles: true, cancelable: true });
      Object.defineProperty(event, 'changedTouches', { value: [{ identifier: id, target, clientX: point.x, clientY: point.y }] });
      target.dispatchEvent(event);
    }, { type, id, point: point || ended });
  };
  const tap = async (what) => page.touchscreen.tap(...Object.values(await centre(button(what))));

  // The intro and title by Drop (player 1's Space), the menu's P by the phone's keyboard.
  await tap(4);
  await page.waitForTimeout(2000);
  await tap(4);
  await page.waitForTimeout(300);
  await tap('keyboard');
  await page.keyboard.insertText('p');
  await page.waitForTimeout(400);
  const first = await piece(page);
  assert.ok(first.top > 0, 'a round began: player 1 has a piece');

  // A held button repeats: Up pressed, and again at the typematic's 500 ms.
  await touch('touchStart', 1, await centre(button(0)));
  await page.waitForTimeout(540);
  await touch('touchEnd', 1, null);
  const held = await piece(page);
  assert.ok(first.top - held.top >= 2, `held Up moved the piece on (${first.top} to ${held.top})`);

  // Two fingers, on Down and on Lower (which does nothing while the shop's
  // Lower key is off): each is a key held on its own, and Down repeats on.
  await page.evaluate(() => {
    window.controls = [];
    const control = Page.control;
    Page.control = (id, key, down, since) => { window.controls.push([id, down]); control(id, key, down, since); };
  });
  await touch('touchStart', 1, await centre(button(1)));
  await touch('touchStart', 2, await centre(button(2)));
  await page.waitForTimeout(540);
  const both = await piece(page);
  assert.ok(both.top - held.top >= 2, `Down repeated with a second finger down (${held.top} to ${both.top})`);
  // Down let go: the piece moves no more, and Lower is still held.
  await touch('touchEnd', 1, null);
  await page.waitForTimeout(60);
  const alone = await piece(page);
  await page.waitForTimeout(300);
  const later = await piece(page);
  const whileHeld = await page.evaluate(() => window.controls.slice());
  await touch('touchEnd', 2, null);
  const after = await page.evaluate(() => window.controls.slice());
  assert.strictEqual(later.top, alone.top, `Down stopped when let go (${alone.top} to ${later.top})`);
  assert.deepStrictEqual(whileHeld, [['touch:1', true], ['touch:2', true], ['touch:1', false]],
                         'two fingers, two keys held; one let go');
  assert.deepStrictEqual(after.slice(3), [['touch:2', false]], 'the second let go when its finger left');

  // Fingers on the screen (Chromium's own touches) neither scroll nor zoom the page.
  const pinch = async (type, step) => cdp.send('Input.dispatchTouchEvent', { type, touchPoints: type === 'touchEnd' ? [] :
    [{ id: 3, x: 300 - 30 * step, y: 200 - 20 * step }, { id: 4, x: 500 + 30 * step, y: 200 + 20 * step }] });
  await pinch('touchStart', 0);
  for (let step = 1; step <= 5; ++step) await pinch('touchMove', step);
  await pinch('touchEnd', 0);
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ id: 5, x: 420, y: 300 }] });
  for (let step = 1; step <= 5; ++step) {
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: [{ id: 5, x: 420, y: 300 - 40 * step }] });
  }
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  await page.waitForTimeout(200);
  const view = await page.evaluate(() => [visualViewport.scale, scrollX, scrollY, visualViewport.offsetTop]);
  assert.deepStrictEqual(view, [1, 0, 0, 0], 'the page neither zoomed nor scrolled');

  // The round played to its end by taps on Drop.
  let ended = false;
  // The result stands until the next key: each drop is given time to show it.
  for (let i = 0; i < 40 && !ended; ++i) {
    await tap(4);
    for (let wait = 0; wait < 6 && !ended; ++wait) {
      await page.waitForTimeout(150);
      ended = (await lib.screenText(page)).some((l) => /End of (Round|Game)/.test(l));
    }
  }
  assert.ok(ended, 'the round ended by taps');

  // In portrait, a line asks to turn the phone.
  await page.setViewportSize({ width: 390, height: 844 });
  await page.waitForTimeout(200);
  const turn = await page.evaluate(() => getComputedStyle(document.getElementById('turn')).display);
  assert.strictEqual(turn, 'block', 'portrait asks to turn the phone');
}, Phone);

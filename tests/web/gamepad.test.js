// Two gamepads (the test stands in for navigator.getGamepads): the first
// connected plays player 1, the second player 2. Player 1's d-pad down and
// player 2's d-pad up held at once both repeat through the typematic;
// letting one go stops only that piece; a gamepad unplugged while a button
// is held lets it go; and a button presses the key the bindings have now.
// The page looks for gamepads on its start line, and in rounds only once
// this browser has used one.
'use strict';
const assert = require('assert');
const lib = require('./lib');

lib.run(async ({ context, url }) => {
  const page = context.pages()[0] || await context.newPage();
  await page.addInitScript(() => {
    const pad = (index) => ({ index, id: `test pad ${index}`, connected: true, mapping: 'standard', timestamp: 0,
                              axes: [0, 0, 0, 0], buttons: Array.from({ length: 17 }, () => ({ pressed: false, value: 0 })) });
    window.testPads = [null, null, null, null];
    navigator.getGamepads = () => window.testPads;
    // The browser's events, each with its gamepad.
    const event = (type, gamepad) => Object.defineProperty(new Event(type), 'gamepad', { value: gamepad });
    window.plugPad = (slot) => { window.testPads[slot] = pad(slot); dispatchEvent(event('gamepadconnected', window.testPads[slot])); };
    window.unplugPad = (slot) => {
      const gone = { ...window.testPads[slot], connected: false };
      window.testPads[slot] = null;
      dispatchEvent(event('gamepaddisconnected', gone));
    };
    window.padButton = (slot, button, down) => {
      const p = window.testPads[slot];
      p.buttons[button] = { pressed: down, value: down ? 1 : 0 };
      p.timestamp = performance.now();
    };
  });
  const startRound = async (beforeStart) => {
    await page.goto(`${url}?test&seed=3`);
    await page.waitForFunction(() => window.Page && Page.state() === 'ready', null, { timeout: 20000 });
    await beforeStart();
    await page.keyboard.press('Shift');
    await page.waitForFunction(() => Page.state() === 'running');
    await page.keyboard.press('Space');
    await page.waitForTimeout(2000);
    await page.keyboard.press('Space');
    await page.waitForTimeout(300);
    await page.keyboard.press('p');
    await page.waitForTimeout(400);
  };

  // A browser that has never used a gamepad looks for one on the start line
  // only: in the round it asks the browser nothing (the browser's polling
  // costs a few percent of a core), so a pad plugged there is not taken.
  await startRound(async () => {
    assert.ok(await page.evaluate(() => Gamepads.looking()), 'the start line looks for gamepads');
  });
  assert.ok(!(await page.evaluate(() => Gamepads.looking())), 'a round without gamepads does not look for them');
  await page.evaluate(() => { window.asked = 0; const ask = navigator.getGamepads; navigator.getGamepads = () => (++window.asked, ask()); plugPad(0); });
  await page.waitForTimeout(100);
  const [lone0] = await lib.pieceLines(page);
  await page.evaluate(() => padButton(0, 13, true));
  await page.waitForTimeout(300);
  const [lone1] = await lib.pieceLines(page);
  assert.strictEqual(lone1, lone0, 'a pad plugged in the round of a browser that never used one moves nothing');
  assert.strictEqual(await page.evaluate(() => window.asked), 0, 'nor is the browser asked for its pads');

  // Plugged in the order slot 2 (on the start line), then slot 0 (in the
  // round: the browser has used a gamepad now): slot 2 is player 1.
  await startRound(() => page.evaluate(() => plugPad(2)));
  assert.ok(await page.evaluate(() => Gamepads.looking()), 'once a gamepad is used the page looks in rounds too');
  await page.evaluate(() => plugPad(0));
  await page.waitForTimeout(100);
  const [one0, two0] = await lib.pieceLines(page);
  assert.ok(one0 > 0 && two0 > 0, `both pieces are in the well (${one0}, ${two0})`);

  await page.evaluate(() => { padButton(2, 13, true); padButton(0, 12, true); });  // d-pad down, d-pad up
  await page.waitForTimeout(560);
  await page.evaluate(() => padButton(0, 12, false));
  await page.waitForTimeout(40);
  const [one1, two1] = await lib.pieceLines(page);
  assert.ok(one1 - one0 >= 2, `player 1's piece went on moving down (${one0} to ${one1})`);
  assert.ok(two0 - two1 >= 2, `player 2's piece went on moving up (${two0} to ${two1})`);

  await page.waitForTimeout(250);
  const [one2, two2] = await lib.pieceLines(page);
  assert.ok(one2 - one1 >= 1, `player 1's piece moves on alone (${one1} to ${one2})`);
  assert.strictEqual(two2, two1, "player 2's piece stopped when its button was let go");

  // Player 1's pad unplugged with d-pad down held: the key is let go.
  await page.evaluate(() => unplugPad(2));
  await page.waitForTimeout(60);
  const [one3] = await lib.pieceLines(page);
  await page.waitForTimeout(300);
  const [one4] = await lib.pieceLines(page);
  assert.strictEqual(one4, one3, 'an unplugged pad holds no key');

  // Player 2's A (Rotate) presses the key player 2's Rotate is bound to now.
  const legend = await page.evaluate(() => [Page.actionKey(2, 3), Page.actionKey(1, 4)]);
  assert.deepStrictEqual(legend, [[0, 53], [0, 32]], "player 2's Rotate is 5, player 1's Drop is Space");
});

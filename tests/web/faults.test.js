// The page under bad conditions. A host that sends junk, or closes without
// an answer: one clear line on the page, then a key brings back the page's
// start (without the link's code). A window too small: the notice of the
// size needed, the picture back when it is big enough. The tab hidden and
// shown: the game's clock stood still meanwhile, and no key is held after.
// The keys the game uses do nothing else in the page.
'use strict';
const assert = require('assert');
const crypto = require('crypto');
const fs = require('fs');
const http = require('http');
const path = require('path');
const lib = require('./lib');

// A host that serves the page and answers the WebSocket on /play as `mode` says.
function fakeHost(web, mode) {
  const server = http.createServer((request, response) => {
    const name = new URL(request.url, 'http://x').pathname.slice(1) || 'index.html';
    if (!/^[a-z.]+$/.test(name) || !fs.existsSync(path.join(web, name))) return response.writeHead(404).end();
    response.writeHead(200, { 'Content-Type': name.endsWith('.wasm') ? 'application/wasm' : 'text/html' });
    fs.createReadStream(path.join(web, name)).pipe(response);
  });
  server.on('upgrade', (request, socket) => {
    const accept = crypto.createHash('sha1')
      .update(request.headers['sec-websocket-key'] + '258EAFA5-E914-47DA-95CA-C5AB0DC85B11').digest('base64');
    socket.write('HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n' +
                 `Sec-WebSocket-Accept: ${accept}\r\n\r\n`);
    socket.once('data', () => {  // the page's hello
      if (mode === 'junk') socket.write(Buffer.concat([Buffer.from([0x82, 40]), Buffer.alloc(40, 0x5A)]));
      else socket.destroy();
    });
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () =>
    resolve({ server, url: `http://127.0.0.1:${server.address().port}/` })));
}

lib.run(async ({ context, url, web }) => {
  const page = context.pages()[0] || await context.newPage();
  for (const mode of ['junk', 'close']) {
    const host = await fakeHost(web, mode);
    await page.goto(`${host.url}#join=AAAA-BBBB-CCCC-DDDD`);
    await page.waitForFunction(() => window.Page && Page.state() === 'ready', null, { timeout: 20000 });
    await page.keyboard.press('Shift');
    await page.waitForFunction(() => Page.state() === 'ended', null, { timeout: 20000 });
    const line = await page.evaluate(() => document.getElementById('line').textContent);
    assert.match(line, /^brickduel: .*host.* Press a key or tap to start again\.$/, `${mode}: ${line}`);
    await page.keyboard.press('Shift');
    await page.waitForFunction(() => window.Page && Page.state() === 'ready' && location.hash === '', null,
                               { timeout: 20000 });
    host.server.close();
  }

  const game = await lib.openAndStart(context, `${url}?test&seed=3`);
  await game.keyboard.press('Space');
  await game.waitForTimeout(2000);
  await game.keyboard.press('Space');
  await game.waitForTimeout(300);

  // The game has the keyboard: the browser does nothing of its own with its keys.
  await game.evaluate(() => {
    window.prevented = [];
    addEventListener('keydown', (e) => window.prevented.push([e.key, e.defaultPrevented]));
  });
  for (const key of ['Tab', 'Slash', 'Space', 'ArrowDown', 'F1', 'F3']) await game.keyboard.press(key);
  await game.keyboard.press('Escape');  // leaves the credits F1 may have opened
  const prevented = await game.evaluate(() => window.prevented);
  assert.ok(prevented.slice(0, 6).every(([, done]) => done), `keys kept from the browser: ${JSON.stringify(prevented)}`);

  await game.setViewportSize({ width: 500, height: 300 });
  await game.waitForFunction(() => /needs a window of at least 640x400/.test(document.getElementById('notice').textContent) &&
                                   getComputedStyle(document.getElementById('screen')).display === 'none');
  await game.setViewportSize({ width: 1280, height: 800 });
  await game.waitForFunction(() => getComputedStyle(document.getElementById('screen')).display === 'block' &&
                                   getComputedStyle(document.getElementById('notice')).display === 'none');

  await game.keyboard.press('p');
  await game.waitForTimeout(400);
  await game.keyboard.down('e');  // player 1's Up, held through hiding and showing
  await game.waitForTimeout(100);
  const setHidden = (hidden) => game.evaluate((h) => {
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => h });
    document.dispatchEvent(new Event('visibilitychange'));
  }, hidden);
  await setHidden(true);
  const clock0 = await game.evaluate(() => Page.now());
  await game.waitForTimeout(700);
  const clock1 = await game.evaluate(() => Page.now());
  assert.strictEqual(clock1, clock0, 'the game\'s clock stood still while the page was hidden');
  await setHidden(false);
  const [line0] = await lib.pieceLines(game);
  await game.waitForTimeout(800);
  const [line1] = await lib.pieceLines(game);
  await game.keyboard.up('e');
  assert.strictEqual(line1, line0, 'no key is held after the page is shown again');
  assert.ok(await game.evaluate(() => Page.now()) - clock1 >= 700, 'the clock runs again');
});

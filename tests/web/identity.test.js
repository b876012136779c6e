// The page is a person: served by the public server over loopback (a
// secure context), it makes its key (Ed25519), is asked its name on its
// first visit and known by it when opened again; a second browser profile
// is another person (here with ECDSA P-256, Ed25519 taken from its Web
// Crypto). (A page that is no secure context is a guest whose name page
// says why: the lobby's unit tests show that page.)
'use strict';
const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawn } = require('child_process');
const lib = require('./lib');
const { until, sees } = lib;
const shows = async (page, words) => (await lib.screenText(page)).join('\n').includes(words);

lib.run(async ({ context, build }) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'brickduel-web-identity-'));
  fs.mkdirSync(path.join(dir, 'data'));
  const server = spawn(path.join(build, 'brickduel'), ['--serve', '127.0.0.1:0', '--data', path.join(dir, 'data')],
                       { stdio: ['ignore', 'ignore', 'pipe'] });
  let log = '';
  server.stderr.on('data', (bytes) => { log += bytes; });
  const others = [];
  process.on('exit', () => {
    server.kill('SIGKILL');
    fs.rmSync(dir, { recursive: true, force: true });
  });
  const port = (await until('the server to start', () => /serving on 127\.0\.0\.1:(\d+)/.exec(log)))[1];
  const url = `http://127.0.0.1:${port}/`;

  const page = await lib.openAndStart(context, url);
  await sees(page, 'Pick the name others see');
  assert.ok(await shows(page, 'clearing its storage loses it'), 'the page says where its key lives');
  assert.deepStrictEqual(await page.evaluate(() => [PageKey.kind(), PageKey.extractable()]), [1, false],
                         'an Ed25519 key whose private half cannot leave');
  await page.keyboard.type('pagey');
  await page.keyboard.press('Enter');
  await sees(page, 'You are pagey.');
  await page.close();

  const again = await lib.openAndStart(context, url);
  await sees(again, 'Welcome, pagey');
  await again.close();

  const second = await lib.browser();
  others.push(second);
  await second.context.addInitScript(() => {
    const make = crypto.subtle.generateKey.bind(crypto.subtle);
    crypto.subtle.generateKey = (algorithm, ...rest) =>
      algorithm && algorithm.name === 'Ed25519' ? Promise.reject(new Error('no Ed25519 here')) : make(algorithm, ...rest);
  });
  const stranger = await lib.openAndStart(second.context, url);
  await sees(stranger, 'Pick the name others see');
  assert.strictEqual(await stranger.evaluate(() => PageKey.kind()), 2, 'ECDSA P-256 where Ed25519 is missing');
  await stranger.keyboard.type('pagey');
  await stranger.keyboard.press('Enter');
  await sees(stranger, 'that name is taken');
  for (let i = 0; i < 5; ++i) await stranger.keyboard.press('Backspace');
  await stranger.keyboard.type('other');
  await stranger.keyboard.press('Enter');
  await sees(stranger, 'You are other.');

  for (const b of others) await b.close();
  assert.strictEqual((log.match(/web 127\.0\.0\.1 arrived \(key /g) || []).length, 3, log);
  server.kill('SIGTERM');
  await until('the server to end', () => server.exitCode !== null || server.signalCode !== null);
  assert.strictEqual(server.exitCode, 0, `the server's end: ${log}`);
});

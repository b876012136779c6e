// A page served over plain http from an address that is not loopback is no
// secure context: the browser gives it no Web Crypto, so it plays as a
// guest and its Name page says why in the server's words; the leaderboard
// says how to be rated. The server and Chromium run in a network namespace
// the test makes (with a veth pair holding 192.0.2.1, a documentation
// address), so the machine's own network is never touched. Needs root
// (CAP_SYS_ADMIN) for the namespace: skipped without it.
'use strict';
const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync, spawn } = require('child_process');
const lib = require('./lib');
const { until, text, sees } = lib;

const space = `brickduel-guest-${process.pid}`;
const address = '192.0.2.1';
const ip = (...args) => execFileSync('ip', args, { stdio: ['ignore', 'ignore', 'pipe'] });

if (typeof process.getuid === 'function' && process.getuid() !== 0) {
  console.log('skipped: a network namespace needs root');
  process.exit(77);
}

lib.run(async ({ build }) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'brickduel-web-guest-'));
  fs.mkdirSync(path.join(dir, 'data'));
  let server = null;
  process.on('exit', () => {
    if (server) server.kill('SIGKILL');
    try { ip('netns', 'del', space); } catch (error) { /* not made */ }
    fs.rmSync(dir, { recursive: true, force: true });
  });
  ip('netns', 'add', space);
  ip('-n', space, 'link', 'set', 'lo', 'up');
  ip('-n', space, 'link', 'add', 'bd0', 'type', 'veth', 'peer', 'name', 'bd1');
  ip('-n', space, 'addr', 'add', `${address}/24`, 'dev', 'bd0');
  ip('-n', space, 'link', 'set', 'bd0', 'up');
  ip('-n', space, 'link', 'set', 'bd1', 'up');

  server = spawn('ip', ['netns', 'exec', space, path.join(build, 'brickduel'), '--serve', `${address}:0`,
                        '--data', path.join(dir, 'data')], { stdio: ['ignore', 'ignore', 'pipe'] });
  let log = '';
  server.stderr.on('data', (bytes) => { log += bytes; });
  const port = (await until('the server to start', () => new RegExp(`serving on ${address.replace(/\./g, '\\.')}:(\\d+)`).exec(log)))[1];

  // Chromium in the same namespace: playwright starts it through this script.
  const wrapper = path.join(dir, 'chromium');
  fs.writeFileSync(wrapper, `#!/bin/sh\nexec ip netns exec ${space} ${process.env.CHROMIUM || '/usr/bin/chromium'} "$@"\n`,
                   { mode: 0o755 });
  const before = process.env.CHROMIUM;
  process.env.CHROMIUM = wrapper;
  const browser = await lib.browser();
  if (before === undefined) delete process.env.CHROMIUM; else process.env.CHROMIUM = before;
  try {
    const page = await lib.openAndStart(browser.context, `http://${address}:${port}/`);
    assert.strictEqual(await page.evaluate(() => window.isSecureContext), false, 'plain http off loopback');
    await sees(page, 'Welcome, Guest 1');
    await until('the guest\'s arrival in the log', () => log.includes(`web ${address} arrived (guest)`));
    await page.keyboard.press('n');
    await sees(page, 'This page is not secure (http): you play as a guest.');
    await sees(page, 'The server\'s keeper can serve it over https.');
    await page.keyboard.press('Escape');
    await sees(page, 'Quick match');
    await page.keyboard.press('l');
    await sees(page, 'Come with a key to be rated: by ssh, or the page over https');
    assert.ok(!(await text(page)).includes('Your rating'), 'a guest has no rating');
  } finally {
    await browser.close();
  }
  server.kill('SIGTERM');
  await until('the server to end', () => server.exitCode !== null || server.signalCode !== null);
}, { limitMs: 120000 });

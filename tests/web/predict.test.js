// A page plays a native --host game 150 ms of round trip away
// (tools/delay_relay.py, 75 ms each way with jitter, in front of the
// host's one port, so the page itself and its WebSocket both come through
// it): a round is played by keys from the page, which shows its own moves
// ahead of the host, and once the host pauses the round the page shows
// exactly the host's page. Every wait is for a page,
// bounded; nothing depends on how fast the machine is.
'use strict';
const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync, spawn } = require('child_process');
const lib = require('./lib');
const { sleep, until } = lib;

const socket = `brickduel-web-predict-${process.pid}`;
const tmux = (...args) => execFileSync('tmux', ['-L', socket, ...args], { encoding: 'utf8' });
const pane = () => tmux('capture-pane', '-p', '-t', 'host').split('\n').slice(0, 25).map((l) => l.replace(/\s+$/, ''));

// The relay in front of the host's port; resolves to its own port.
function relay(port, oneWayMs, jitterMs) {
  const child = spawn('python3', [path.join(__dirname, '..', '..', 'tools', 'delay_relay.py'),
                                  String(port), String(oneWayMs), String(jitterMs), '--seed', '3'],
                      { stdio: ['ignore', 'pipe', 'inherit'] });
  process.on('exit', () => child.kill());
  return new Promise((resolve, reject) => {
    child.stdout.once('data', (data) => resolve(Number(String(data).trim())));
    child.once('exit', () => reject(new Error('the relay ended')));
  });
}

lib.run(async ({ context, build }) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'brickduel-web-predict-'));
  process.on('exit', () => {
    try { tmux('kill-server'); } catch (error) { /* gone */ }
    fs.rmSync(dir, { recursive: true, force: true });
  });
  tmux('new-session', '-d', '-s', 'host', '-x', '80', '-y', '25', '-c', dir,
       `${path.join(build, 'brickduel')} --host 127.0.0.1:0; sleep 120`);
  const greeting = await until('the host greeting', () => pane().join('\n').includes('Press Enter') && pane().join('\n'));
  const join = /http:\/\/127\.0\.0\.1:(\d+)\/#join=(\S+)/.exec(greeting);
  assert.ok(join, 'the host prints the page\'s join link');
  const port = await relay(Number(join[1]), 75, 10);
  tmux('send-keys', '-t', 'host', 'Enter');

  const page = await context.newPage();
  await page.goto(`http://127.0.0.1:${port}/#join=${join[2]}`);
  await page.waitForFunction(() => window.Page && Page.state() === 'ready', null, { timeout: 20000 });
  await page.keyboard.press('Shift');
  await sleep(1500);
  tmux('send-keys', '-t', 'host', 'Space');
  await sleep(2000);
  tmux('send-keys', '-t', 'host', 'Space');
  await sleep(500);
  tmux('send-keys', '-t', 'host', 'p');
  const same = async () => JSON.stringify(await lib.screenText(page)) === JSON.stringify(pane());
  await until('the round on the host', () => pane().join('\n').includes('Min Rows'));
  await until('the page to show the round', async () => (await lib.screenText(page)).join('\n').includes('Min Rows'));

  // A round played by keys: taps, turns and drops.
  for (const key of ['8', '2', '5', '2', 'Enter', '8', '8', '5', '2', 'Enter', '5', '2', '2', '8', 'Enter']) {
    await page.keyboard.press(key);
    await sleep(40);
  }
  // Settled: the host pauses, and the page is the host's page.
  tmux('send-keys', '-t', 'host', 'Escape');
  await until('the host to pause', () => pane().join('\n').includes(' Paused '));
  await until('the page to show the host\'s paused page', same);
  assert.ok(await same(), 'the page equals the host\'s page once the round stands still');
});

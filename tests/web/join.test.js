// A page joins a native --host game from the link the host prints and
// plays it while a tmux pane shows the host: both show the same page, and
// a key pressed in the page moves player 2's piece on the host. A second
// page watches the same game; a page with a wrong code is refused in one
// line. The joined page's legend says which side is its person's.
// Skipped until the game's host serves browsers (its greeting has
// the links).
'use strict';
const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');
const lib = require('./lib');
const { sleep, until } = lib;

const socket = `brickduel-web-join-${process.pid}`;
const tmux = (...args) => execFileSync('tmux', ['-L', socket, ...args], { encoding: 'utf8' });
const pane = () => tmux('capture-pane', '-p', '-t', 'host').split('\n').slice(0, 25).map((l) => l.replace(/\s+$/, ''));

async function openLink(context, link) {
  const page = await context.newPage();
  await page.goto(link);
  await page.waitForFunction(() => window.Page && Page.state() === 'ready', null, { timeout: 20000 });
  await page.keyboard.press('Shift');
  return page;
}

lib.run(async ({ context, build }) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'brickduel-web-join-'));
  process.on('exit', () => {
    try { tmux('kill-server'); } catch (error) { /* gone */ }
    fs.rmSync(dir, { recursive: true, force: true });
  });
  tmux('new-session', '-d', '-s', 'host', '-x', '80', '-y', '25', '-c', dir,
       `${path.join(build, 'brickduel')} --host 127.0.0.1:0; sleep 60`);
  const greeting = await until('the host greeting', () => pane().join('\n').includes('Press Enter') && pane().join('\n'));
  const join = /http:\/\/\S+#join=\S+/.exec(greeting), watch = /http:\/\/\S+#watch=\S+/.exec(greeting);
  if (!join || !watch) {
    console.log('skipped: this host does not serve browsers yet');
    process.exit(77);
  }
  tmux('send-keys', '-t', 'host', 'Enter');

  const wrong = await openLink(context, join[0].replace(/#join=.*/, '#join=AAAA-BBBB-CCCC-DDDD'));
  await wrong.waitForFunction(() => Page.state() === 'ended', null, { timeout: 15000 });
  const refusal = await wrong.evaluate(() => document.getElementById('line').textContent);
  assert.match(refusal, /code/i, `a wrong code is refused in one line: ${refusal}`);

  const player = await openLink(context, join[0]);
  const watcher = await openLink(context, watch[0]);
  // Past the host's intro to its main menu, then a round: the page shows what the host's pane shows.
  await sleep(1500);
  tmux('send-keys', '-t', 'host', 'Space');
  await sleep(2000);
  tmux('send-keys', '-t', 'host', 'Space');
  await sleep(500);
  tmux('send-keys', '-t', 'host', 'p');
  await sleep(600);
  const same = async (page) => JSON.stringify(await lib.screenText(page)) === JSON.stringify(pane());
  await until('the joined page to show the host\'s page', () => same(player));
  await until('the watching page to show the host\'s page', () => same(watcher));

  // The joined page says whose side is its person's; the watcher's says none.
  const side = await player.evaluate(() => [Page.ownSide, document.querySelector('#legend .you').textContent]);
  assert.strictEqual(side[0], 2, 'the joined page plays player 2');
  assert.match(side[1], /^Player 2 \(you\)Up 8Down 2/, `the legend marks player 2 as you: ${side[1]}`);
  assert.strictEqual(await watcher.evaluate(() => document.querySelector('#legend .you')), null, 'a watcher is no side');

  // Player 2's Up from the page moves player 2's piece on the host.
  const before = await lib.pieceLines(player);
  await player.keyboard.press('8');
  await until('player 2\'s piece to move', async () => (await lib.pieceLines(player))[1] < before[1]);
  await until('the pages and the host to agree again', async () => (await same(player)) && (await same(watcher)));
});

// The public server's two outside doors play each other on loopback: an
// OpenSSH client in a tmux pane and the page in chromium, opened from the
// server's own port (which leads it to the lobby), both pick Quick match,
// are paired and show the same page of their match; the ssh player's move
// reaches the page; both go back to the lobby with Ctrl-C and leave it
// with X, the page ended and the ssh client out cleanly, and the server
// stops on SIGTERM.
'use strict';
const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync, spawn } = require('child_process');
const lib = require('./lib');
const { until } = lib;

const socket = `brickduel-web-mixed-${process.pid}`;
const tmux = (...args) => execFileSync('tmux', ['-u', '-L', socket, ...args], { encoding: 'utf8' });
const pane = () => tmux('capture-pane', '-p', '-t', 'ssh').split('\n').slice(0, 25).map((l) => l.replace(/\s+$/, ''));


// The topmost line of the well (lines 12-21) with a block in player 1's
// half (columns 2-37, inside the walls), from 25 lines of text; -1 when empty.
function leftPieceLine(lines) {
  for (let line = 12; line <= 21; ++line) {
    if ([...(lines[line] || '').padEnd(80).slice(2, 38)].some((c) => c !== ' ' && c !== '\u00a0')) return line;
  }
  return -1;
}

lib.run(async ({ context, build }) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'brickduel-web-mixed-'));
  fs.mkdirSync(path.join(dir, 'data'));
  const server = spawn(path.join(build, 'brickduel'), ['--serve', '127.0.0.1:0', '--data', path.join(dir, 'data')],
                       { stdio: ['ignore', 'ignore', 'pipe'] });
  let log = '';
  server.stderr.on('data', (bytes) => { log += bytes; });
  process.on('exit', () => {
    try { tmux('kill-server'); } catch (error) { /* gone */ }
    server.kill('SIGKILL');
    fs.rmSync(dir, { recursive: true, force: true });
  });
  const ports = await until('the server to start', () => /serving on 127\.0\.0\.1:(\d+), ssh on 127\.0\.0\.1:(\d+)/.exec(log));
  const [port, sshPort] = [ports[1], ports[2]];

  execFileSync('ssh-keygen', ['-q', '-t', 'ed25519', '-N', '', '-f', path.join(dir, 'key')]);
  const ssh = ['ssh', '-p', sshPort, '-o', 'StrictHostKeyChecking=no', '-o', 'UserKnownHostsFile=/dev/null',
               '-o', 'LogLevel=ERROR', '-i', path.join(dir, 'key'), 'alice@127.0.0.1'];
  tmux('new-session', '-d', '-s', 'ssh', '-x', '80', '-y', '25', '-c', dir,
       `env LC_ALL=C.UTF-8 TERM=xterm-256color ${ssh.join(' ')}; echo "ssh ended $?"; sleep 60`);
  await until('the ssh client to be asked its name', () => pane().join('\n').includes('Pick the name'));
  tmux('send-keys', '-t', 'ssh', '-l', 'alice');
  tmux('send-keys', '-t', 'ssh', 'Enter');
  await until('the ssh client\'s lobby', () => pane().join('\n').includes('Quick match'));
  tmux('send-keys', '-t', 'ssh', 'q');
  await until('the ssh client to wait', () => pane().join('\n').includes('Waiting for an opponent'));

  // The page, known by its key, names itself on its first visit.
  const page = await lib.openAndStart(context, `http://127.0.0.1:${port}/`);
  await until('the page to be asked its name', async () => (await lib.screenText(page)).join('\n').includes('Pick the name'));
  await page.keyboard.type('pagey');
  await page.keyboard.press('Enter');
  await until('the page\'s lobby', async () => (await lib.screenText(page)).join('\n').includes('Quick match'));
  await page.keyboard.press('q');
  await until('both to be in the match', async () =>
    pane().join('\n').includes('Min Rows') && (await lib.screenText(page)).join('\n').includes('Min Rows'));
  const same = async () => JSON.stringify(await lib.screenText(page)) === JSON.stringify(pane());
  await until('the page and the pane to show the same page', same);

  // alice, who waited first, is player 1: Up moves her piece a line up,
  // which the fall (along the lines) never does; the page sees it.
  const before = leftPieceLine(pane());
  assert.ok(before > 12, `player 1's piece is not below the top: line ${before}`);
  tmux('send-keys', '-t', 'ssh', 'Up');
  await until('the ssh player\'s move on the page', async () => leftPieceLine(await lib.screenText(page)) === before - 1);
  await until('the page and the pane to agree after the move', same);

  // The page's Ctrl-C takes it back to the lobby, as in every door, and X
  // there leaves the server; alice, told her opponent is away, goes back
  // to the lobby (Ctrl-C) and leaves it (X).
  await page.keyboard.press('Control+c');
  await until('the page back in the lobby', async () =>
    (await lib.screenText(page)).join('\n').includes('You left your match'));
  await page.keyboard.press('x');
  await page.waitForFunction(() => Page.state() === 'ended', null, { timeout: 15000 });
  tmux('send-keys', '-t', 'ssh', 'C-c');
  await until('the ssh client back in the lobby', () => pane().join('\n').includes('Quick match'));
  tmux('send-keys', '-t', 'ssh', 'x');
  await until('the ssh client to end', () => /ssh ended 0/.test(pane().join('\n')));
  server.kill('SIGTERM');
  await until('the server to end', () => server.exitCode !== null || server.signalCode !== null);
  assert.strictEqual(server.exitCode, 0, `the server's end: ${log}`);
});

// The public server as a real web site: with a certificate the test makes
// (and Chromium told to trust, by its public key's hash) it serves the
// page and its WebSocket over https on its port, and answers plain http
// there with a redirect to https. The page gets its key, picks a name and
// plays a rated quick match against an ssh player to its end (the ssh
// player leaves it, and it ends within the minute she has to come back:
// by the game, either side's well full, or by her forfeit); both ratings
// move, one up and one down. Closing and reopening the page keeps its name and rating;
// a second browser profile is another person.
'use strict';
const assert = require('assert');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const { execFileSync, spawn } = require('child_process');
const lib = require('./lib');
const { until, text, sees } = lib;

const socket = `brickduel-web-https-${process.pid}`;
const tmux = (...args) => execFileSync('tmux', ['-u', '-L', socket, ...args], { encoding: 'utf8' });
const pane = () => tmux('capture-pane', '-p', '-t', 'ssh').split('\n').slice(0, 25).join('\n');const rating = (screen) => { const m = /Your rating (\d+)/.exec(screen); return m ? Number(m[1]) : null; };

// The certificate's public key as Chromium's --ignore-certificate-errors-spki-list takes it.
function spkiHash(cert) {
  const key = execFileSync('openssl', ['x509', '-in', cert, '-pubkey', '-noout']);
  const der = execFileSync('openssl', ['pkey', '-pubin', '-outform', 'der'], { input: key });
  return require('crypto').createHash('sha256').update(der).digest('base64');
}

lib.run(async ({ build }) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'brickduel-web-https-'));
  fs.mkdirSync(path.join(dir, 'data'));
  const cert = path.join(dir, 'cert.pem'), key = path.join(dir, 'key.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes',
                           '-keyout', key, '-out', cert, '-days', '2', '-subj', '/CN=127.0.0.1',
                           '-addext', 'subjectAltName=IP:127.0.0.1'], { stdio: 'ignore' });
  const server = spawn(path.join(build, 'brickduel'),
                       ['--serve', '127.0.0.1:0', '--data', path.join(dir, 'data'), '--tls-cert', cert, '--tls-key', key],
                       { stdio: ['ignore', 'ignore', 'pipe'] });
  let log = '';
  server.stderr.on('data', (bytes) => { log += bytes; });
  const browsers = [];
  process.on('exit', () => {
    try { tmux('kill-server'); } catch (error) { /* gone */ }
    server.kill('SIGKILL');
    fs.rmSync(dir, { recursive: true, force: true });
  });
  const ports = await until('the server to start',
                            () => /serving on 127\.0\.0\.1:(\d+) \(https\), ssh on 127\.0\.0\.1:(\d+)/.exec(log));
  const [port, sshPort] = [ports[1], ports[2]];
  const url = `https://127.0.0.1:${port}/`;

  // Plain http on the same port is sent to https.
  const answer = await new Promise((resolve, reject) =>
    http.get(`http://127.0.0.1:${port}/index.html?x=1`, resolve).on('error', reject));
  assert.strictEqual(answer.statusCode, 301);
  assert.strictEqual(answer.headers.location, `https://127.0.0.1:${port}/index.html?x=1`);
  answer.resume();

  execFileSync('ssh-keygen', ['-q', '-t', 'ed25519', '-N', '', '-f', path.join(dir, 'id')]);
  const ssh = ['ssh', '-p', sshPort, '-o', 'StrictHostKeyChecking=no', '-o', 'UserKnownHostsFile=/dev/null',
               '-o', 'LogLevel=ERROR', '-i', path.join(dir, 'id'), 'alice@127.0.0.1'];
  tmux('new-session', '-d', '-s', 'ssh', '-x', '80', '-y', '25', '-c', dir,
       `env LC_ALL=C.UTF-8 TERM=xterm-256color ${ssh.join(' ')}; echo "ssh ended $?"; sleep 120`);
  await until('the ssh client to be asked its name', () => pane().includes('Pick the name'));
  tmux('send-keys', '-t', 'ssh', '-l', 'alice');
  tmux('send-keys', '-t', 'ssh', 'Enter');
  await until('the ssh client\'s lobby', () => pane().includes('Quick match'));

  const trusted = [`--ignore-certificate-errors-spki-list=${spkiHash(cert)}`];
  const first = await lib.browser(trusted);
  browsers.push(first);
  let page = await lib.openAndStart(first.context, url);
  await sees(page, 'Pick the name others see');
  assert.strictEqual(await page.evaluate(() => location.protocol), 'https:');
  await page.keyboard.type('pagey');
  await page.keyboard.press('Enter');
  await sees(page, 'You are pagey.');
  const before = rating(await text(page));
  assert.strictEqual(before, 1500, 'a newcomer\'s rating in the lobby\'s header');

  tmux('send-keys', '-t', 'ssh', 'q');
  await until('the ssh client to wait', () => pane().includes('Waiting for an opponent'));
  await page.keyboard.press('q');
  await until('both to be in the match', async () => pane().includes('Min Rows') && (await text(page)).includes('Min Rows'));
  // alice leaves her match; when the server's minute is up she has forfeited it.
  tmux('send-keys', '-t', 'ssh', 'C-c');
  await until('alice back in the lobby', () => pane().includes('You left your match'));
  // The page, the winner, sees the match's result on its own page, with
  // the rating it brought; Esc there goes back to the lobby.
  const after = await until('the page\'s new rating', async () => {
    const screen = await text(page);
    return screen.includes('alice forfeited: you won, rating') && rating(screen) !== 1500 && rating(screen);
  }, 90000);
  await sees(page, 'alice has gone: no rematch');
  await page.keyboard.press('Escape');
  await sees(page, 'Quick match');
  const hers = await until('alice\'s new rating', () => { const r = rating(pane()); return r !== null && r !== 1500 && r; })
    .catch((error) => { throw new Error(`${error.message}; her terminal shows:\n${pane()}`); });
  assert.ok((after > 1500) === (hers < 1500), `one rating rose and the other fell: page ${after}, alice ${hers}`);

  await page.close();
  page = await lib.openAndStart(first.context, url);
  await sees(page, 'Welcome, pagey');
  assert.strictEqual(rating(await text(page)), after, 'the rating is kept');

  const second = await lib.browser(trusted);
  browsers.push(second);
  const stranger = await lib.openAndStart(second.context, url);
  await sees(stranger, 'Pick the name others see');
  for (const b of browsers) await b.close();

  tmux('send-keys', '-t', 'ssh', 'x');
  await until('the ssh client to end', () => /ssh ended 0/.test(pane()));
  server.kill('SIGTERM');
  await until('the server to end', () => server.exitCode !== null || server.signalCode !== null);
  assert.strictEqual(server.exitCode, 0, `the server's end: ${log}`);
}, { limitMs: 170000 });

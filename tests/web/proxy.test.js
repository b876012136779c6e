// The public server behind Debian's nginx, configured with the README's own
// file (docs/nginx.conf): nginx ends TLS for play.example.org (a
// certificate the test makes, Chromium told to trust it and to find that
// name on loopback), upgrades the WebSocket and forwards each client's
// address; the server, told to trust nginx (--proxy) and its public origin
// (--origin), knows the page by its key through it, and bounds
// connections by each client's own address (clients on 127.0.0.2 and
// 127.0.0.3, each writing a false X-Forwarded-For that nginx replaces).
'use strict';
const assert = require('assert');
const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');
const tls = require('tls');
const { execFileSync, spawn } = require('child_process');
const lib = require('./lib');
const { until, sees } = lib;

function spkiHash(cert) {
  const key = execFileSync('openssl', ['x509', '-in', cert, '-pubkey', '-noout']);
  const der = execFileSync('openssl', ['pkey', '-pubin', '-outform', 'der'], { input: key });
  return require('crypto').createHash('sha256').update(der).digest('base64');
}

// A port the system chose, given back for nginx to take.
const freePort = () => new Promise((resolve, reject) => {
  const probe = net.createServer().listen(0, '127.0.0.1', () => {
    const { port } = probe.address();
    probe.close(() => resolve(port));
  }).on('error', reject);
});

// A WebSocket opened through nginx from a loopback address of the test's
// choosing; resolves with its bytes so far once the upgrade is answered.
function openFrom(localAddress, port, origin) {
  return new Promise((resolve, reject) => {
    const socket = tls.connect({ host: '127.0.0.1', port, localAddress, servername: 'play.example.org',
                                 rejectUnauthorized: false });
    socket.bytes = '';
    socket.on('data', (chunk) => { socket.bytes += chunk.toString('latin1'); if (/^HTTP\/1\.1 \d+/.test(socket.bytes)) resolve(socket); });
    socket.on('error', reject);
    socket.on('secureConnect', () => socket.write(
      `GET /play HTTP/1.1\r\nHost: play.example.org:${port}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n` +
      'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n' +
      `X-Forwarded-For: 10.1.2.3\r\nOrigin: ${origin}\r\n\r\n`));
  });
}

lib.run(async ({ build }) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'brickduel-web-proxy-'));
  fs.mkdirSync(path.join(dir, 'data'));
  const cert = path.join(dir, 'cert.pem'), key = path.join(dir, 'key.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes',
                           '-keyout', key, '-out', cert, '-days', '2', '-subj', '/CN=play.example.org',
                           '-addext', 'subjectAltName=DNS:play.example.org'], { stdio: 'ignore' });
  const publicPort = await freePort();
  const origin = `https://play.example.org:${publicPort}`;
  const server = spawn(path.join(build, 'brickduel'),
                       ['--serve', '127.0.0.1:0', '--data', path.join(dir, 'data'), '--proxy', '127.0.0.1',
                        '--origin', origin], { stdio: ['ignore', 'ignore', 'pipe'] });
  let log = '';
  server.stderr.on('data', (bytes) => { log += bytes; });
  let nginx = null;
  const sockets = [];
  process.on('exit', () => {
    for (const s of sockets) s.destroy();
    if (nginx) nginx.kill('SIGKILL');
    server.kill('SIGKILL');
    fs.rmSync(dir, { recursive: true, force: true });
  });
  const serverPort = (await until('the server to start', () => /serving on 127\.0\.0\.1:(\d+)/.exec(log)))[1];
  assert.ok(log.includes('behind proxy 127.0.0.1'), log);

  // The repository's site file, with this test's names, ports and certificate.
  let site = fs.readFileSync(path.join(__dirname, '..', '..', 'docs', 'nginx.conf'), 'utf8');
  for (const [from, to] of [['listen 443 ssl;', `listen 127.0.0.1:${publicPort} ssl;`],
                            ['    listen [::]:443 ssl;\n', ''],
                            ['/etc/letsencrypt/live/play.example.org/fullchain.pem', cert],
                            ['/etc/letsencrypt/live/play.example.org/privkey.pem', key],
                            ['proxy_pass http://127.0.0.1:4000;', `proxy_pass http://127.0.0.1:${serverPort};`]]) {
    assert.ok(site.includes(from), `docs/nginx.conf has "${from.trim()}"`);
    site = site.replace(from, to);
  }
  fs.writeFileSync(path.join(dir, 'site.conf'), site);
  const temp = ['client_body', 'proxy', 'fastcgi', 'uwsgi', 'scgi']
    .map((kind) => `${kind}_temp_path ${path.join(dir, kind)};`).join('\n  ');
  fs.writeFileSync(path.join(dir, 'nginx.conf'),
                   `master_process off;\npid ${path.join(dir, 'nginx.pid')};\nerror_log ${path.join(dir, 'error.log')};\n` +
                   `events { worker_connections 256; }\nhttp {\n  access_log off;\n  ${temp}\n` +
                   `  include ${path.join(dir, 'site.conf')};\n}\n`);
  nginx = spawn('nginx', ['-p', dir, '-e', path.join(dir, 'error.log'), '-c', path.join(dir, 'nginx.conf'),
                          '-g', 'daemon off;'], { stdio: 'ignore' });
  await until('nginx to listen', () => new Promise((resolve) => {
    const probe = net.connect(publicPort, '127.0.0.1', () => { probe.destroy(); resolve(true); });
    probe.on('error', () => resolve(false));
  })).catch((error) => {
    const errors = fs.existsSync(path.join(dir, 'error.log')) ? fs.readFileSync(path.join(dir, 'error.log'), 'utf8') : '';
    throw new Error(`${error.message}: ${errors}`);
  });

  // The page through nginx: a secure context, so it has its key and is a person.
  const browser = await lib.browser([`--ignore-certificate-errors-spki-list=${spkiHash(cert)}`,
                                     '--host-resolver-rules=MAP play.example.org 127.0.0.1']);
  try {
    const page = await lib.openAndStart(browser.context, `${origin}/`);
    assert.strictEqual(await page.evaluate(() => location.origin), origin);
    await sees(page, 'Pick the name others see');
    await page.keyboard.type('proxied');
    await page.keyboard.press('Enter');
    await sees(page, 'You are proxied.');
    await until('the page\'s arrival in the log', () => /web 127\.0\.0\.1 arrived \(key /.test(log));
  } finally {
    await browser.close();
  }

  // Connections are bounded by each client's address, not nginx's.
  const bound = 16;
  for (let i = 0; i < bound; ++i) {
    const held = await openFrom('127.0.0.2', publicPort, origin);
    sockets.push(held);
    assert.ok(held.bytes.startsWith('HTTP/1.1 101'), held.bytes);
  }
  const late = await openFrom('127.0.0.2', publicPort, origin);
  sockets.push(late);
  await until('the refusal', () => late.bytes.includes('too many connections from your address'));
  const other = await openFrom('127.0.0.3', publicPort, origin);
  sockets.push(other);
  assert.ok(other.bytes.startsWith('HTTP/1.1 101'), other.bytes);
  await until('the refusal in the log', () => log.includes('refused 127.0.0.2: too many connections'));
  assert.ok(!/refused (127\.0\.0\.3|10\.1\.2\.3|127\.0\.0\.1)/.test(log), `only 127.0.0.2 was refused:\n${log}`);
  // Another site's page is refused through the proxy too.
  const foreign = await openFrom('127.0.0.4', publicPort, 'https://evil.example');
  sockets.push(foreign);
  assert.ok(foreign.bytes.startsWith('HTTP/1.1 403'), foreign.bytes);

  for (const s of sockets) s.destroy();
  nginx.kill('SIGTERM');
  server.kill('SIGTERM');
  await until('the server to end', () => server.exitCode !== null || server.signalCode !== null);
  assert.strictEqual(server.exitCode, 0, `the server's end: ${log}`);
}, { limitMs: 120000 });

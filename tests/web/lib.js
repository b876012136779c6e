// What the web page's tests and benchmarks share: the page's folder served
// from loopback on a port the system picks, Debian's chromium started
// through playwright-core (never a browser of its own), the page opened
// and started, and its cells read through the page's test hook.
'use strict';
const http = require('http');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { chromium } = require('playwright-core');

const Types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm', '.bin': 'application/octet-stream' };

// Serves folder on 127.0.0.1 at a free port; resolves to { server, url }.
function serve(folder) {
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    const file = path.join(folder, name === '/' ? 'index.html' : path.normalize(name));
    if (!file.startsWith(folder) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404);
      return response.end();
    }
    response.writeHead(200, { 'Content-Type': Types[path.extname(file)] || 'application/octet-stream',
                              'Cache-Control': 'no-store' });
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () =>
    resolve({ server, url: `http://127.0.0.1:${server.address().port}/` })));
}

const Flags = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
               '--disable-component-update', '--disable-sync', '--no-first-run',
               '--autoplay-policy=no-user-gesture-required'];

// Debian's chromium with a fresh profile; resolves to { context, close }.
// options: playwright's for the context (a phone's viewport, hasTouch...).
async function browser(extraFlags = [], options = {}) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'brickduel-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true, args: [...Flags, ...extraFlags], viewport: { width: 1280, height: 800 }, ...options,
  });
  return {
    context,
    close: async () => {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Opens the page at url, waits for its start line and starts it with a key.
async function openAndStart(context, url) {
  const page = context.pages()[0] || await context.newPage();
  await page.goto(url);
  await page.waitForFunction(() => window.Page && Page.state() === 'ready', null, { timeout: 20000 });
  await page.keyboard.press('Shift');
  await page.waitForFunction(() => Page.state() === 'running');
  return page;
}

// The page's cells as 25 lines of text through code page 437 (as the
// headless driver prints its screen).
const Cp437High = 'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0';
const Cp437Low = '\u0020☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼';
function glyph(byte) {
  if (byte < 32) return Cp437Low[byte];
  if (byte === 127) return '⌂';
  if (byte >= 128) return Cp437High[byte - 128];
  return String.fromCharCode(byte);
}
async function screenText(page) {
  const cells = await page.evaluate(() => Page.cells());
  const lines = [];
  for (let l = 0; l < 25; ++l) {
    let line = '';
    for (let c = 0; c < 80; ++c) line += glyph(cells[2 * (l * 80 + c)]);
    lines.push(line.replace(/\s+$/, ''));
  }
  return lines;
}

// Waits (the browser's and the servers' own pace, bounded): until(what,
// test) polls test every 100 ms until it gives something true, which it
// returns, else fails naming what; sees(page, words) waits for the words
// on the page's screen and, failing, shows the screen.
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
async function until(what, test, ms = 15000) {
  for (const end = Date.now() + ms; Date.now() < end; await sleep(100)) {
    const value = await test();
    if (value) return value;
  }
  throw new Error(`timed out waiting for ${what}`);
}
const text = async (page) => (await screenText(page)).join('\n');
async function sees(page, words, ms) {
  try {
    await until(`the page to show "${words}"`, async () => (await text(page)).includes(words), ms);
  } catch (error) {
    throw new Error(`${error.message}; it shows:\n${await text(page)}`);
  }
}

module.exports = { serve, browser, openAndStart, screenText, sleep, until, text, sees };

// Runs one test file's body with the page served and a browser started:
// body({ context, url, web, build }). Exits 0 when it passes, 1 with the
// failure, 77 (skipped) when the page was not built because emscripten is
// not installed. options go to the browser (browser()); a body that
// waits on a server's own timers may take longer than the usual two
// minutes: options.limitMs.
function run(body, options = {}) {
  const { limitMs = 120000, ...context } = options;
  const [web, build] = process.argv.slice(2).map((p) => path.resolve(p));
  if (!fs.existsSync(path.join(web, 'brickduel.wasm'))) {
    const emcc = require('child_process').spawnSync('sh', ['-c', 'command -v emcc']).status === 0;
    console.log(emcc ? `no page in ${web}: make web` : 'skipped: emscripten is not installed');
    process.exit(emcc ? 1 : 77);
  }
  let served = null, opened = null;
  const finish = async (code) => {
    if (opened) await opened.close().catch(() => {});
    if (served) served.server.close();
    process.exit(code);
  };
  const limit = setTimeout(() => { console.log('timed out'); finish(1); }, limitMs);
  (async () => {
    served = await serve(web);
    opened = await browser([], context);
    await body({ context: opened.context, url: served.url, web, build });
  })().then(() => { clearTimeout(limit); console.log('passed'); return finish(0); },
            (error) => { clearTimeout(limit); console.log(error && error.stack || error); return finish(1); });
}

// The headless driver's screens for a script run in a scratch folder:
// a list of screens, each 25 lines with trailing blanks dropped.
function headlessScreens(build, script) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'brickduel-web-headless-'));
  fs.writeFileSync(path.join(dir, 'run.script'), script);
  const result = require('child_process').spawnSync(path.join(build, 'brickduel-headless'), ['run.script'],
                                                   { cwd: dir, encoding: 'utf8' });
  fs.rmSync(dir, { recursive: true, force: true });
  const screens = [];
  let current = null;
  for (const line of result.stdout.split('\n')) {
    if (line.startsWith('== ')) {
      current = line.startsWith('== screen') ? [] : null;
      if (current) screens.push(current);
    } else if (current && current.length < 25) {
      current.push(line.replace(/\s+$/, ''));
    }
  }
  return screens;
}

module.exports.run = run;
module.exports.headlessScreens = headlessScreens;

// The topmost screen line (0-based) with a piece in each player's half of
// the well: [player 1's, player 2's], -1 where the half is empty.
async function pieceLines(page) {
  const cells = await page.evaluate(() => Page.cells());
  const top = [-1, -1];
  for (let line = 12; line <= 21; ++line) {
    for (let column = 2; column < 76; ++column) {  // the walls: columns 0-1, 38-39, 76-77
      if (column === 38 || column === 39) continue;
      const half = column < 38 ? 0 : 1;
      const c = cells[2 * (line * 80 + column)];
      if (top[half] < 0 && c !== 0 && c !== 32 && c !== 255) top[half] = line;
    }
  }
  return top;
}
module.exports.pieceLines = pieceLines;

// A PNG's pixels as RGBA: 8-bit greyscale, RGB, RGBA or palette images,
// not interlaced (what chromium's screenshots and pagepng write).
function decodePng(bytes) {
  const zlib = require('zlib');
  let at = 8, width = 0, height = 0, type = 0, palette = null;
  const data = [];
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at), kind = bytes.toString('latin1', at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (kind === 'IHDR') {
      [width, height, type] = [body.readUInt32BE(0), body.readUInt32BE(4), body[9]];
      if (body[8] !== 8 || body[12] !== 0) throw new Error('unsupported PNG');
    } else if (kind === 'PLTE') palette = body;
    else if (kind === 'IDAT') data.push(body);
    else if (kind === 'IEND') break;
    at += 12 + length;
  }
  const channels = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 }[type];
  const raw = zlib.inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const rows = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const a = x >= channels ? rows[y * stride + x - channels] : 0;
      const b = y > 0 ? rows[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? rows[(y - 1) * stride + x - channels] : 0;
      const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
      const predictor = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][filter];
      rows[y * stride + x] = (line[x] + predictor) & 0xFF;
    }
  }
  const rgba = Buffer.alloc(width * height * 4);
  for (let i = 0; i < width * height; ++i) {
    const s = rows.subarray(i * channels, (i + 1) * channels);
    const rgb = type === 3 ? palette.subarray(3 * s[0], 3 * s[0] + 3) : channels <= 2 ? [s[0], s[0], s[0]] : s;
    rgba[4 * i] = rgb[0];
    rgba[4 * i + 1] = rgb[1];
    rgba[4 * i + 2] = rgb[2];
    rgba[4 * i + 3] = channels === 4 ? s[3] : channels === 2 ? s[1] : 255;
  }
  return { width, height, rgba };
}

// The headless driver's run of a script recorded, then drawn by the
// pictures' pagepng (its last page): the PNG's bytes.
function headlessPicture(build, script, font) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'brickduel-web-picture-'));
  const { spawnSync } = require('child_process');
  fs.writeFileSync(path.join(dir, 'run.script'), script);
  spawnSync(path.join(build, 'brickduel-headless'), ['--record', 'run.rec', 'run.script'], { cwd: dir });
  const made = spawnSync(path.join(build, 'pagepng'), [font, 'run.rec', 'page.png'], { cwd: dir, encoding: 'utf8' });
  if (made.status !== 0) throw new Error(`pagepng: ${made.stderr}`);
  const png = fs.readFileSync(path.join(dir, 'page.png'));
  fs.rmSync(dir, { recursive: true, force: true });
  return png;
}
module.exports.decodePng = decodePng;
module.exports.headlessPicture = headlessPicture;

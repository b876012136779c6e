// The web page measured in Debian's chromium on loopback (bench/web_bench.sh
// runs it): its weight (the files gzipped), navigation to the first drawn
// page, CPU of all the browser's processes over an idle round with the
// pages drawn meanwhile, and a key's event to the canvas drawn after it.
// Usage: node bench/web_bench.js PAGE_DIR IDLE_SECONDS KEYS
// Prints lines "web NAME VALUE...".
'use strict';
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');
const lib = require('../tests/web/lib');

const [dir, idleArg, keysArg] = process.argv.slice(2);
const web = path.resolve(dir);
const IdleSeconds = Number(idleArg || 20), Keys = Number(keysArg || 100);

// Nanoseconds on a CPU of every process descended from ours (the browser's).
function browserCpuNs() {
  const parents = new Map();
  for (const pid of fs.readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      parents.set(Number(pid), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch (error) { /* gone */ }
  }
  const ours = new Set([process.pid]);
  for (let grew = true; grew;) {
    grew = false;
    for (const [pid, parent] of parents) if (!ours.has(pid) && ours.has(parent)) { ours.add(pid); grew = true; }
  }
  ours.delete(process.pid);
  let total = 0;
  for (const pid of ours) {
    try {
      for (const task of fs.readdirSync(`/proc/${pid}/task`)) {
        total += Number(fs.readFileSync(`/proc/${pid}/task/${task}/schedstat`, 'utf8').split(' ')[0]);
      }
    } catch (error) { /* gone */ }
  }
  return total;
}

const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const p90 = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length * 0.9)];

(async () => {
  const files = ['index.html', 'brickduel.js', 'brickduel.wasm', 'font.bin'];
  const gzipped = files.reduce((sum, f) => sum + zlib.gzipSync(fs.readFileSync(path.join(web, f)), { level: 9 }).length, 0);
  console.log(`web weight_kib ${(gzipped / 1024).toFixed(1)}`);

  const { server, url } = await lib.serve(web);
  const opened = await lib.browser();
  const page = opened.context.pages()[0] || await opened.context.newPage();

  // Navigation to the page drawn: cold for the first load, then from the cache-less loopback again.
  const first = [], ready = [];
  for (let i = 0; i < 5; ++i) {
    await page.goto(`${url}?test&autostart&seed=1`);
    await page.waitForFunction(() => window.Page && Page.firstDrawAt > 0, null, { timeout: 20000 });
    const [drawn, readyAt] = await page.evaluate(() => [Page.firstDrawAt, Page.readyAt]);
    first.push(drawn);
    ready.push(readyAt);
  }
  console.log(`web first_page_ms ${median(first).toFixed(0)} ready_ms ${median(ready).toFixed(0)}`);

  // The browser's own cost: the page's start line, nothing running.
  await page.goto(`${url}?test&seed=1`);
  await page.waitForFunction(() => window.Page && Page.state() === 'ready');
  await page.waitForTimeout(2000);
  const g0 = browserCpuNs(), gt0 = process.hrtime.bigint();
  await page.waitForTimeout(5000);
  console.log(`web browser_idle_cpu_percent ${(100 * (browserCpuNs() - g0) / Number(process.hrtime.bigint() - gt0)).toFixed(3)}`);
  await page.goto(`${url}?test&autostart&seed=1`);
  await page.waitForFunction(() => window.Page && Page.firstDrawAt > 0);

  // An idle round with the music on (the settings' default): the menu, P,
  // one second, then nothing for the window, which holds at least 100
  // ticks of the game's clock (18.2 a second); beside it, an empty page in
  // the same browser over a window as long, just before. The program's
  // wakes (its returns to the browser) counted for 30 s.
  const WindowMs = Math.max(IdleSeconds * 1000, Math.ceil(100 / 18.2065 * 1000));
  await page.goto('about:blank');
  await page.waitForTimeout(2000);
  const e0 = browserCpuNs(), et0 = process.hrtime.bigint();
  await new Promise((resolve) => setTimeout(resolve, WindowMs));
  const emptyCpu = 100 * (browserCpuNs() - e0) / Number(process.hrtime.bigint() - et0);
  await page.goto(`${url}?test&autostart&seed=1`);
  await page.waitForFunction(() => window.Page && Page.firstDrawAt > 0);
  await page.keyboard.press('Space');
  await page.waitForTimeout(2000);
  await page.keyboard.press('Space');
  await page.waitForTimeout(300);
  await page.keyboard.press('p');
  await page.waitForTimeout(1000);
  const [frames0, empty0, waits0] = await page.evaluate(() => [Page.frames, Page.emptyFrames, Page.waits]);
  const c0 = browserCpuNs(), t0 = process.hrtime.bigint();
  await new Promise((resolve) => setTimeout(resolve, WindowMs));
  const c1 = browserCpuNs(), t1 = process.hrtime.bigint();
  const [frames1, empty1, waits1, audible] = await page.evaluate(() => [Page.frames, Page.emptyFrames, Page.waits, Page.audible()]);
  const cpu = 100 * (c1 - c0) / Number(t1 - t0);
  const wakes30 = (waits1 - waits0) * 30e9 / Number(t1 - t0);
  console.log(`web idle_cpu_percent ${cpu.toFixed(3)} frames ${frames1 - frames0} empty_frames ${empty1 - empty0}`);
  console.log(`web empty_page_cpu_percent ${emptyCpu.toFixed(3)} window_s ${(WindowMs / 1000).toFixed(1)} wakes_30s ${wakes30.toFixed(0)} music_audible ${audible ? 1 : 0}`);

  // The menu left alone: nothing changes, so nothing is drawn.
  await page.goto(`${url}?test&autostart&seed=1`);
  await page.waitForFunction(() => window.Page && Page.firstDrawAt > 0);
  await page.keyboard.press('Space');
  await page.waitForTimeout(2000);
  await page.keyboard.press('Space');
  await page.waitForTimeout(3000);
  const m0 = await page.evaluate(() => Page.frames);
  const mc0 = browserCpuNs(), mt0 = process.hrtime.bigint();
  await page.waitForTimeout(5000);
  const mc1 = browserCpuNs(), mt1 = process.hrtime.bigint();
  const m1 = await page.evaluate(() => Page.frames);
  console.log(`web menu_frames_5s ${m1 - m0} menu_cpu_percent ${(100 * (mc1 - mc0) / Number(mt1 - mt0)).toFixed(3)}`);

  // Keys in a round: player 1's Up and Down in turn, each drawn.
  await page.keyboard.press('p');
  await page.waitForTimeout(1000);
  await page.evaluate(() => { Page.keyToCanvas.length = 0; });
  for (let i = 0; i < Keys; ++i) {
    await page.keyboard.press(i % 2 ? 'e' : 'c');
    await page.waitForTimeout(50 + Math.floor(Math.random() * 100));
  }
  const latencies = await page.evaluate(() => Page.keyToCanvas);
  console.log(`web key_to_canvas_ms ${median(latencies).toFixed(2)} ${p90(latencies).toFixed(2)} drawn ${latencies.length}`);
  await opened.close();
  server.close();
})().catch((error) => { console.error(error); process.exit(1); });

// The README's picture of the web page: the page in Debian's chromium at
// 1280x800 (the canvas at twice 640x400), a round in play.
// Usage: node tools/pictures/web_page.js PAGE_DIR OUT.png
'use strict';
const lib = require('../../tests/web/lib');

const [dir, out] = process.argv.slice(2);
(async () => {
  const { server, url } = await lib.serve(require('path').resolve(dir));
  const opened = await lib.browser();
  const page = await lib.openAndStart(opened.context, `${url}?test&seed=7`);
  const steps = [['Space', 2000], ['Space', 300], ['p', 400], ['c', 60], ['8', 60], ['Space', 100], ['Enter', 200],
                 ['e', 60], ['2', 60], ['Space', 100], ['Enter', 200], ['d', 60], ['5', 60], ['Space', 100],
                 ['Enter', 1200]];
  for (const [key, ms] of steps) {
    await page.keyboard.press(key);
    await page.waitForTimeout(ms);
  }
  await page.screenshot({ path: out });
  await opened.close();
  server.close();
})().catch((error) => { console.error(error); process.exit(1); });

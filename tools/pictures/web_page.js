// The README's pictures of the web page, a round in play, in Debian's
// chromium: at 1280x800 (the canvas at twice 640x400, the legend hidden),
// at a laptop's 1366x768 with the key legend, and on a phone in landscape
// (844x390 CSS pixels at 3 device pixels each) with its touch buttons.
// Usage: node tools/pictures/web_page.js PAGE_DIR OUT.png [window|laptop|phone]
'use strict';
const lib = require('../../tests/web/lib');

const [dir, out, kind = 'window'] = process.argv.slice(2);
const Windows = {
  window: { viewport: { width: 1280, height: 800 } },
  laptop: { viewport: { width: 1366, height: 768 } },
  phone: { viewport: { width: 844, height: 390 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true },
};
(async () => {
  const { server, url } = await lib.serve(require('path').resolve(dir));
  const opened = await lib.browser([], Windows[kind]);
  const page = await lib.openAndStart(opened.context, `${url}?test&seed=7`);
  if (kind === 'window') await page.evaluate(() => Legend.setHidden(true));
  const steps = [['Space', 2000], ['Space', 300], ['p', 400], ['c', 60], ['8', 60], ['Space', 100], ['Enter', 200],
                 ['e', 60], ['2', 60], ['Space', 100], ['Enter', 200], ['d', 60], ['5', 60], ['Space', 100],
                 ['Enter', 1200]];
  for (const [key, ms] of steps) {
    await page.keyboard.press(key);
    await page.waitForTimeout(ms);
  }
  await page.screenshot({ path: out, scale: 'css' });
  await opened.close();
  server.close();
})().catch((error) => { console.error(error); process.exit(1); });

// The page's layout: where the screen goes in the window and at what size,
// and full screen. Emitted before page.js, which asks it at every resize.
//
// The screen is drawn in device pixels, every cell alike: a cell is k
// device pixels wide and 2k high, the largest k whose 80x25 cells fit
// beside what else the page shows (the key legend under the screen, touch
// buttons either side of it). Each of a glyph's 8x16 font pixels covers
// the device pixels nearest it, so between whole multiples the extra
// pixels spread evenly over the glyph; at whole multiples (k = 8, 16, ...)
// every font pixel is a square of k/8, exactly as a plain scaling draws it.
// Below k = 8 a font pixel would be lost: the page shows the size notice.
'use strict';

var Layout = (function () {
  const Columns = 80, Lines = 25, SmallestCell = 8;
  const layout = {};

  // Cell k device pixels wide: which font column and row each device column and row shows.
  layout.grid = function (k) {
    const columns = new Uint8Array(k), rows = new Uint8Array(2 * k);
    for (let c = 0; c < k; ++c) columns[c] = Math.floor((c + 0.5) * 8 / k);
    for (let r = 0; r < 2 * k; ++r) rows[r] = Math.floor((r + 0.5) * 16 / (2 * k));
    return { width: k, height: 2 * k, columns: columns, rows: rows };
  };

  // The screen's place for a window of width x height CSS pixels at ratio
  // device pixels each, with `sides` CSS pixels taken on each side and
  // `below` under the screen (and `bottom` at the window's foot). Sizes
  // and places in whole device pixels; null when not even k = 8 fits.
  layout.place = function (width, height, ratio, sides, below, bottom) {
    const roomX = Math.floor((width - 2 * sides) * ratio), roomY = Math.floor((height - below - bottom) * ratio);
    const k = Math.floor(Math.min(roomX / Columns, roomY / (2 * Lines)));
    if (k < SmallestCell) return null;
    const deviceWidth = Columns * k, deviceHeight = 2 * Lines * k;
    const left = onGrid((width * ratio - deviceWidth) / 2, ratio);
    const top = onGrid((roomY - deviceHeight) / 2, ratio);
    return { k: k, width: deviceWidth / ratio, height: deviceHeight / ratio, left: left, top: top,
             deviceWidth: deviceWidth, deviceHeight: deviceHeight };
  };

  // A place in whole CSS pixels that is also whole device pixels, at or
  // before `device` (the browser puts a canvas at a fractional CSS place a
  // device pixel off, which would shift every glyph's rows).
  function onGrid(device, ratio) {
    for (let css = Math.floor(device / ratio); css >= 0; --css) {
      if (Math.abs(css * ratio - Math.round(css * ratio)) < 1e-6) return css;
    }
    return 0;
  }

  // The smallest window that shows the screen, for the notice.
  layout.smallest = function (ratio, sides, below, bottom) {
    return [Math.ceil(Columns * SmallestCell / ratio + 2 * sides),
            Math.ceil(2 * Lines * SmallestCell / ratio + below + bottom)];
  };

  // ---- Full screen ------------------------------------------------------------------
  function fullScreen() { return document.fullscreenElement || null; }
  function toggleFullScreen() {
    if (!document.documentElement.requestFullscreen) return;
    if (fullScreen()) document.exitFullscreen().catch(function () {});
    else document.documentElement.requestFullscreen({ navigationUI: 'hide' }).catch(function () {});
  }
  layout.toggleFullScreen = toggleFullScreen;

  // The corner's buttons stand over the screen's corner: they show for a
  // few seconds after the mouse moves or a finger touches, never in play.
  const AwakeMs = 3000;
  let sleepTimer = null;
  function wakeCorners() {
    document.body.classList.add('awake');
    if (sleepTimer !== null) clearTimeout(sleepTimer);
    sleepTimer = setTimeout(function () { sleepTimer = null; document.body.classList.remove('awake'); }, AwakeMs);
  }

  // The button in the corner, and a double click on the screen.
  layout.setUp = function (canvas) {
    addEventListener('mousemove', wakeCorners, true);
    addEventListener('touchstart', wakeCorners, { capture: true, passive: true });
    if (!document.documentElement.requestFullscreen) return;
    const button = document.createElement('button');
    button.id = 'fullscreen';
    button.className = 'corner';
    button.type = 'button';
    button.title = 'Full screen (or double-click the screen)';
    button.textContent = '\u26f6';
    button.addEventListener('click', function (e) { e.stopPropagation(); toggleFullScreen(); button.blur(); });
    button.addEventListener('mousedown', function (e) { e.stopPropagation(); });
    button.addEventListener('touchstart', function (e) { e.stopPropagation(); }, { passive: true });
    document.body.appendChild(button);
    canvas.addEventListener('dblclick', toggleFullScreen);
    document.addEventListener('fullscreenchange', function () {
      button.textContent = fullScreen() ? '\u2715' : '\u26f6';
      button.title = fullScreen() ? 'Leave full screen' : 'Full screen (or double-click the screen)';
    });
  };

  return layout;
})();

// The page's side of the web backend (emitted before the program's own
// script): the canvas, keys as presses and releases, the speaker through
// WebAudio, the settings in local storage, the waits the program returns
// to the browser for, and the page's start and end lines.
//
// The program calls Page.* (see src/platform/web/*.cpp); the page never
// calls into the program while it waits, it only wakes it. The screen's
// size and place (layout.js), the key legend (legend.js), touch buttons
// (touch.js) and gamepads (gamepad.js) are files of their own, emitted
// before this one.
'use strict';

Module.noInitialRun = true;

var Page = (function () {
  const Columns = 80, Lines = 25, CellHeight = 16;
  const BlinkMs = 267;  // the VGA's text blink: about 1.9 on-off cycles a second
  const AudioAheadS = 0.03;  // tone changes are placed this far ahead of the audio clock
  const Volume = 0.12;
  const SettingsKey = 'brickduel.settings';
  const SettingsFile = '/zelkovar.prm';
  const Release = 2, ReleaseAll = 3, Press = 1;

  const page = {
    frames: 0,        // pages drawn: the test hook and the idle benchmark read it
    emptyFrames: 0,   // draws that changed no cell (there should be none)
    keyToCanvas: [],  // ms from a key's event to the page drawn after it, for the benchmark
    toneLog: [],      // [program ms, hz, audio time] of recent changes, for tests
    events: [],       // [kind, key id, extended, value] for the program
  };
  let canvas = null, context = null, image = null, pixels = null;
  let grid = null;            // Layout's cell in device pixels, with each pixel's font column and row
  let font = null;
  const palette = new Uint32Array(16);
  const shown = new Uint8Array(Columns * Lines * 2);
  let cursorAt = -1;          // cell index of the visible cursor, -1 hidden
  let drawnOnce = false;
  let blinkOn = true, blinkTimer = null;
  let wake = null;            // ends the program's current wait
  let started = performance.now();  // the program's start: its clock's 0
  let hiddenSince = document.hidden ? started : null, hiddenTotal = 0;
  let state = 'loading';      // loading, ready (waiting for the gesture), running, ended
  let runtimeReady = false;
  let audio = null, oscillator = null, gain = null, audioFailed = false;
  let placer = null;          // the changes' places on the audio clock (tones.js)
  let settingsSeen = null;    // the stored bytes as last mirrored
  let keySince = null;        // the event time of a key not yet followed by a drawn page
  const keyIds = new Map();
  const held = new Set();
  const query = new URLSearchParams(location.search);

  // ---- The clock and waits ----------------------------------------------------
  page.now = function () {
    const now = hiddenSince !== null ? hiddenSince : performance.now();
    return now - started - hiddenTotal;
  };

  // A timer's wake goes through a message, so that a chain of short waits
  // is not slowed by the browser's clamping of nested timers.
  const channel = new MessageChannel();
  channel.port1.onmessage = function () { if (wake) wake(); };
  function wakeProgram() { if (wake) wake(); }

  page.waits = 0;  // the program's returns to the browser, for the benchmark
  page.wait = function (untilMs) {
    ++page.waits;
    return new Promise(function (resolve) {
      let timer = null;
      wake = function () {
        if (timer !== null) clearTimeout(timer);
        wake = null;
        resolve();
      };
      if (page.events.length) return channel.port2.postMessage(0);
      if (untilMs >= 0 && hiddenSince === null) {
        const left = untilMs - page.now();
        if (left <= 0) channel.port2.postMessage(0);
        else timer = setTimeout(function () { timer = null; channel.port2.postMessage(0); }, left);
      }
    });
  };
  // Something arrived for the program from outside (a host's message).
  page.wakeProgram = wakeProgram;

  // The program's timers: an expiry wakes its wait (0 ms disarms).
  const timers = new Map();
  page.setTimer = function (id, ms) {
    if (timers.has(id)) clearTimeout(timers.get(id));
    timers.delete(id);
    if (ms > 0) timers.set(id, setTimeout(function () { timers.delete(id); wakeProgram(); }, ms));
    return 0;
  };

  // ---- Inflating a host's stream: the browser's DecompressionStream --------------
  // What it gives back comes later; it wakes the program like a host's message.
  const inflaters = new Map();
  let inflaterCount = 0;
  page.inflaterOpen = function () {
    const id = ++inflaterCount;
    const z = { out: [], outAt: 0, ended: false, bad: false, pending: 0 };
    const stream = new DecompressionStream('deflate');
    z.writer = stream.writable.getWriter();
    z.writer.closed.catch(function () { z.bad = true; wakeProgram(); });
    const reader = stream.readable.getReader();
    (function read() {
      reader.read().then(function (r) {
        if (r.done) { z.ended = true; wakeProgram(); return; }
        z.out.push(r.value);
        wakeProgram();
        read();
      }, function () { z.bad = true; wakeProgram(); });
    })();
    inflaters.set(id, z);
    return id;
  };
  page.inflaterClose = function (id) {
    const z = inflaters.get(id);
    if (z) z.writer.abort().catch(function () {});
    inflaters.delete(id);
  };
  page.inflaterGive = function (id, bytes, length) {
    const z = inflaters.get(id);
    if (!z || z.bad) return;
    z.pending += length;
    z.writer.write(HEAPU8.slice(bytes, bytes + length)).then(function () { z.pending -= length; },
                                                                function () { z.bad = true; wakeProgram(); });
  };
  page.inflaterTake = function (id, out, most) {
    const z = inflaters.get(id);
    if (!z || z.bad) return -2;
    let got = 0;
    while (got < most && z.out.length) {
      const chunk = z.out[0], n = Math.min(most - got, chunk.length - z.outAt);
      HEAPU8.set(chunk.subarray(z.outAt, z.outAt + n), out + got);
      got += n;
      z.outAt += n;
      if (z.outAt === chunk.length) { z.out.shift(); z.outAt = 0; }
    }
    return got === 0 && z.ended ? -1 : got;
  };
  page.inflaterPending = function (id) {
    const z = inflaters.get(id);
    return z ? z.pending : 0;
  };

  // ---- The canvas ------------------------------------------------------------
  page.setPalette = function (rgb) {
    const little = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;
    for (let i = 0; i < 16; ++i) {
      const r = HEAPU8[rgb + 3 * i], g = HEAPU8[rgb + 3 * i + 1], b = HEAPU8[rgb + 3 * i + 2];
      palette[i] = little ? (0xFF000000 | b << 16 | g << 8 | r) >>> 0 : (r << 24 | g << 16 | b << 8 | 0xFF) >>> 0;
    }
  };

  function drawCell(i) {
    const character = shown[2 * i], attribute = shown[2 * i + 1];
    const background = palette[attribute >> 4 & 7];
    const foreground = attribute & 0x80 && !blinkOn ? background : palette[attribute & 15];
    const w = grid.width, h = grid.height, stride = Columns * w, columns = grid.columns;
    const x = i % Columns * w, y = (i / Columns | 0) * h;
    for (let r = 0; r < h; ++r) {
      const row = grid.rows[r];
      const bits = i === cursorAt && (row === 13 || row === 14) ? 0xFF : font[character * CellHeight + row];
      let at = (y + r) * stride + x;
      for (let c = 0; c < w; ++c) pixels[at++] = bits & 0x80 >> columns[c] ? foreground : background;
    }
  }

  function paint(x0, y0, x1, y1) {
    if (x1 < x0) return;
    context.putImageData(image, 0, 0, x0 * grid.width, y0 * grid.height,
                         (x1 - x0 + 1) * grid.width, (y1 - y0 + 1) * grid.height);
  }

  // The canvas at k device pixels a cell (Layout), drawn anew.
  function resize(k) {
    if (grid && grid.width === k) return;
    grid = Layout.grid(k);
    canvas.width = Columns * grid.width;
    canvas.height = Lines * grid.height;
    image = context.createImageData(canvas.width, canvas.height);
    pixels = new Uint32Array(image.data.buffer);
    repaint();
  }

  function blinking() {
    for (let i = 0; i < Columns * Lines; ++i) {
      const a = shown[2 * i + 1];
      if (a & 0x80 && (a & 15) !== (a >> 4 & 7)) return true;
    }
    return false;
  }

  // Blinking cells are drawn again at the blink's pace, only while the page has some.
  function keepBlinking() {
    const want = blinking();
    if (want && blinkTimer === null) {
      blinkTimer = setInterval(function () {
        blinkOn = !blinkOn;
        let x0 = Columns, y0 = Lines, x1 = -1, y1 = -1;
        for (let i = 0; i < Columns * Lines; ++i) {
          if (!(shown[2 * i + 1] & 0x80)) continue;
          drawCell(i);
          const x = i % Columns, y = i / Columns | 0;
          x0 = Math.min(x0, x); y0 = Math.min(y0, y); x1 = Math.max(x1, x); y1 = Math.max(y1, y);
        }
        paint(x0, y0, x1, y1);
      }, BlinkMs);
    } else if (!want && blinkTimer !== null) {
      clearInterval(blinkTimer);
      blinkTimer = null;
      blinkOn = true;
    }
  }

  // The program's page: only the cells that differ from what the canvas shows.
  page.draw = function (cells, column, line, visible) {
    const cursor = visible ? (line - 1) * Columns + (column - 1) : -1;
    const oldCursor = cursorAt;
    cursorAt = cursor;
    let x0 = Columns, y0 = Lines, x1 = -1, y1 = -1;
    for (let i = 0; i < Columns * Lines; ++i) {
      const c = HEAPU8[cells + 2 * i], a = HEAPU8[cells + 2 * i + 1];
      if (drawnOnce && c === shown[2 * i] && a === shown[2 * i + 1] && i !== cursor && i !== oldCursor) continue;
      shown[2 * i] = c;
      shown[2 * i + 1] = a;
      drawCell(i);
      const x = i % Columns, y = i / Columns | 0;
      if (x < x0) x0 = x;
      if (x > x1) x1 = x;
      if (y < y0) y0 = y;
      if (y > y1) y1 = y;
    }
    if (!drawnOnce) page.firstDrawAt = performance.now();
    drawnOnce = true;
    paint(x0, y0, x1, y1);
    keepBlinking();
    ++page.frames;
    if (x1 < 0) ++page.emptyFrames;
    if (keySince !== null && page.keyToCanvas.length < 10000) page.keyToCanvas.push(performance.now() - keySince);
    keySince = null;
  };

  function repaint() {
    if (!drawnOnce) return;
    for (let i = 0; i < Columns * Lines; ++i) drawCell(i);
    paint(0, 0, Columns - 1, Lines - 1);
  }

  // The screen memory the page shows, for tests: 4000 bytes.
  page.cells = function () { return Array.from(shown); };

  // ---- Fitting the window ------------------------------------------------------
  // The largest screen that fits beside the legend and the touch buttons
  // (Layout); a window too small for the smallest shows the notice
  // instead, and the game goes on.
  function fit() {
    if (!canvas) return;
    const ratio = window.devicePixelRatio || 1;
    const playing = state === 'running' || state === 'ended';
    Legend.show(playing && !Touch.width());
    const sides = Touch.width();
    let below = Legend.height();
    const bottom = document.getElementById('line').textContent && state !== 'ready' ? LineHeight : 0;
    let place = Layout.place(innerWidth, innerHeight, ratio, sides, below, bottom);
    if (place === null && below > 0) {  // the legend gives way to the screen
      Legend.show(false);
      below = 0;
      place = Layout.place(innerWidth, innerHeight, ratio, sides, below, bottom);
    }
    const notice = document.getElementById('notice');
    page.placed = place;
    if (place === null) {
      canvas.style.display = 'none';
      Legend.show(false);
      const smallest = Layout.smallest(ratio, sides, below, bottom);
      notice.textContent = 'Brickduel needs a window of at least ' + smallest[0] + 'x' + smallest[1] +
        ' (this is ' + innerWidth + 'x' + innerHeight + ')';
      notice.style.display = 'block';
      return;
    }
    notice.style.display = 'none';
    resize(place.k);
    canvas.style.width = place.width + 'px';
    canvas.style.height = place.height + 'px';
    canvas.style.left = place.left + 'px';
    canvas.style.top = place.top + 'px';
    canvas.style.display = playing ? 'block' : 'none';
    Legend.place(place.left, place.top + place.height, place.width);
    Touch.place(place.left, place.top, place.width, place.height);
  }

  // ---- The line under the page ----------------------------------------------------
  const LineHeight = 26;  // CSS pixels kept for the line while it has something to say
  function say(text) {
    const line = document.getElementById('line');
    const was = line.textContent !== '';
    line.textContent = text;
    line.className = state === 'ready' ? 'start' : '';
    if (was !== (text !== '')) fit();
  }
  page.note = function (text) { say(text); };

  // ---- Keys ------------------------------------------------------------------------
  const Named = {  // DOS scan codes alone, with Shift, Ctrl, Alt (as the terminal decoder)
    ArrowUp: [72, 72, 141, 152], ArrowDown: [80, 80, 145, 160], ArrowRight: [77, 77, 116, 157],
    ArrowLeft: [75, 75, 115, 155], Home: [71, 71, 119, 151], End: [79, 79, 117, 159],
    PageUp: [73, 73, 132, 153], PageDown: [81, 81, 118, 161], Insert: [82, 82, 146, 162],
    Delete: [83, 83, 147, 163], F1: [59, 84, 94, 104], F2: [60, 85, 95, 105], F3: [61, 86, 96, 106],
    F4: [62, 87, 97, 107], F5: [63, 88, 98, 108], F6: [64, 89, 99, 109], F7: [65, 90, 100, 110],
    F8: [66, 91, 101, 111], F9: [67, 92, 102, 112], F10: [68, 93, 103, 113],
  };
  const Plain = { Enter: 13, Tab: 9, Backspace: 8, Escape: 27 };
  // The keypad is a position: with Num Lock on its keys are these characters whatever the layout.
  const Keypad = { NumpadDecimal: 46, NumpadEnter: 13, NumpadAdd: 43, NumpadSubtract: 45,
                   NumpadMultiply: 42, NumpadDivide: 47 };
  const AltLetters = [30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50, 49, 24, 25, 16, 19, 31, 20, 22, 47, 17,
                      45, 21, 44];

  // [extended, value]: a character (its Unicode code point, or a control
  // code) or an extended key's scan code; null for keys the game never sees.
  function dosKey(e) {
    const numLockOn = e.key.length === 1;
    if (/^Numpad[0-9]$/.test(e.code) && numLockOn) return [0, e.code.charCodeAt(6)];
    if (e.code in Keypad && (numLockOn || e.code === 'NumpadEnter')) return [0, Keypad[e.code]];
    if (e.key in Named) {
      const codes = Named[e.key];
      return [1, e.ctrlKey ? codes[2] : e.altKey ? codes[3] : e.shiftKey ? codes[1] : codes[0]];
    }
    if (e.key === 'Tab' && e.shiftKey) return [1, 15];
    if (e.key in Plain) return [0, Plain[e.key]];
    if ([...e.key].length !== 1) return null;
    const c = e.key.codePointAt(0);
    const lower = e.key.toLowerCase();
    if (e.altKey && !e.ctrlKey) {
      if (lower >= 'a' && lower <= 'z') return [1, AltLetters[lower.charCodeAt(0) - 97]];
      if (lower >= '1' && lower <= '9') return [1, 120 + lower.charCodeAt(0) - 49];
      if (lower === '0') return [1, 129];
      if (lower === '-') return [1, 130];
      if (lower === '=') return [1, 131];
      return null;
    }
    if (e.ctrlKey && !e.altKey) {
      if (lower >= 'a' && lower <= 'z') return [0, lower.charCodeAt(0) - 96];
      if (c === 32 || e.key === '@') return [1, 3];
      return null;
    }
    return [0, c];
  }

  function keyId(code) {
    if (!keyIds.has(code)) keyIds.set(code, keyIds.size + 1);
    return keyIds.get(code);
  }

  function push(event) {
    page.events.push(event);
    wakeProgram();
  }

  function onKeyDown(e) {
    if (state !== 'running') return gesture(e);
    const key = dosKey(e);
    if (key === null) return;
    // The game has the keyboard: no scrolling, focus moves or quick find.
    if (!e.metaKey && !(e.ctrlKey && e.shiftKey)) e.preventDefault();
    if (e.repeat) return;  // each held key repeats through the program's typematic
    const id = keyId(e.code || e.key);
    keySince = e.timeStamp;
    held.add(id);
    push([Press, id, key[0], key[1]]);
  }

  function onKeyUp(e) {
    if (state !== 'running') return;
    const id = keyId(e.code || e.key);
    if (!held.delete(id)) return;
    push([Release, id, 0, 0]);
  }

  function releaseAll() {
    held.clear();
    push([ReleaseAll, 0, 0, 0]);
  }

  // ---- Controls beyond the keyboard (touch.js, gamepad.js) --------------------------
  // Each presses the key a player's action is bound to now: its own id, so
  // it is held and released like a key of its own.
  const playerKeys = [null, null, null];
  page.setPlayerKeys = function (player, strokes, names) {
    const keys = [];
    for (let a = 0; a < 8; ++a) keys.push([strokes[2 * a], strokes[2 * a + 1]]);
    playerKeys[player] = keys;
    Legend.setKeys(player, keys, names);
  };
  page.actionKey = function (player, action) {
    return playerKeys[player] ? playerKeys[player][action] : null;
  };
  page.ownSide = 0;
  page.setOwnSide = function (side) {
    page.ownSide = side;
    Legend.setSide(side);
    Touch.setSide(side);
    if (side) say('You are player ' + side + (side === 1 ? ', on the left' : ', on the right'));
  };
  page.control = function (id, key, down, since) {
    if (state !== 'running') {
      if (down) gesture(null);
      return;
    }
    const keyIdOf = keyId(id);
    if (!down) {
      if (held.delete(keyIdOf)) push([Release, keyIdOf, 0, 0]);
      return;
    }
    if (key === null || held.has(keyIdOf)) return;
    keySince = since || performance.now();
    held.add(keyIdOf);
    push([Press, keyIdOf, key[0], key[1]]);
  };
  // A key struck and let go at once (a phone's keyboard for the menus).
  page.tapKey = function (key) {
    page.control('typed', key, true, performance.now());
    page.control('typed', null, false, 0);
  };

  page.takeEvents = function (out, most) {
    const count = Math.min(most, page.events.length);
    for (let i = 0; i < count; ++i) HEAP32.set(page.events[i], out + 4 * i);
    page.events.splice(0, count);
    return count;
  };

  // ---- Hidden and shown -------------------------------------------------------------
  // Hidden, the page's clock stands still and the speaker is quiet; shown
  // again, the picture is drawn anew and no key is held.
  function onVisibility() {
    if (document.hidden && hiddenSince === null) {
      hiddenSince = performance.now();
      if (audio) audio.suspend();
      if (state === 'running') releaseAll();
    } else if (!document.hidden && hiddenSince !== null) {
      hiddenTotal += performance.now() - hiddenSince;
      hiddenSince = null;
      if (placer) placer.forget();
      if (audio) audio.resume();
      repaint();
      if (state === 'running') releaseAll();
      wakeProgram();
    }
  }

  // ---- The speaker ----------------------------------------------------------------
  // A square wave whose changes keep the program's spacing exactly (their
  // places: tones.js).
  page.speaker = function (context) {
    const osc = context.createOscillator(), level = context.createGain();
    osc.type = 'square';
    level.gain.value = 0;
    osc.connect(level).connect(context.destination);
    osc.start();
    return { osc: osc, gain: level };
  };
  page.schedule = function (speaker, hz, at) {
    if (hz) speaker.osc.frequency.setValueAtTime(hz, at);
    speaker.gain.gain.setTargetAtTime(hz ? Volume : 0, at, 0.001);
  };

  page.tone = function (hz, ms) {
    if (audio && placer.now(audio, hz, ms)) restAudio(hz);
  };
  // A tune's coming changes, [[ms, hz], ...] stamped ahead of the clock,
  // placed at once; and the withdrawal of those but the first kept.
  page.tonesAhead = function (changes) {
    if (!audio) return false;
    restAudio(placer.ahead(audio, changes, page.now()) ? 1 : placer.lastHz());
    return true;
  };
  page.withdrawAhead = function (kept) { if (audio) placer.withdraw(kept); };
  // A running audio context costs the browser a core's few percent even in
  // silence: after a quiet second it is suspended, and a tone resumes it
  // (its clock stood still meanwhile, so the tone is placed anew).
  let restTimer = null;
  function restAudio(hz) {
    if (restTimer !== null) clearTimeout(restTimer);
    restTimer = null;
    if (hz !== 0) {
      if (audio.state === 'suspended' && hiddenSince === null) audio.resume();
      return;
    }
    restTimer = setTimeout(function () {
      restTimer = null;
      if (placer.lastHz() === 0 && !placer.pending(page.now()) && audio.state === 'running') {
        audio.suspend();
        placer.forget();
      }
    }, 1000);
  }

  page.audible = function () { return audio !== null || state === 'running' && !audioFailed; };

  function startAudio() {
    try {
      // A round's tune is placed ahead on the audio clock, so larger output
      // buffers lose nothing and wake the browser's audio far less often.
      audio = new AudioContext({ latencyHint: 'playback' });
      const s = page.speaker(audio);
      oscillator = s.osc;
      gain = s.gain;
      placer = TonePlacer(AudioAheadS, function (hz, at) { page.schedule(s, hz, at); }, function (at) {
        s.osc.frequency.cancelScheduledValues(at);
        s.gain.gain.cancelScheduledValues(at);
      }, page.toneLog);
      restAudio(0);
    } catch (error) {
      audio = null;
      audioFailed = true;
    }
  }

  // ---- Settings in local storage ----------------------------------------------------
  // The stored value is the settings file's bytes, one character each (a
  // value with characters beyond a byte stands for its UTF-8), so the game's
  // rules for the file hold for it as they are.
  function storedBytes() {
    let value = null;
    try { value = localStorage.getItem(SettingsKey); } catch (error) { return null; }
    if (value === null) return null;
    if (/^[\x00-\xff]*$/.test(value)) return Uint8Array.from(value, function (ch) { return ch.charCodeAt(0); });
    return new TextEncoder().encode(value);
  }
  function same(a, b) {
    if (a === null || b === null) return a === b;
    return a.length === b.length && a.every(function (v, i) { return v === b[i]; });
  }
  page.loadSettings = function () {
    settingsSeen = storedBytes();
    if (settingsSeen !== null) FS.writeFile(SettingsFile, settingsSeen);
  };
  page.saveSettings = function () {
    let bytes;
    try { bytes = FS.readFile(SettingsFile); } catch (error) { return; }
    if (same(bytes, settingsSeen)) return;
    settingsSeen = bytes;
    try { localStorage.setItem(SettingsKey, String.fromCharCode.apply(null, bytes)); } catch (error) { }
  };

  // ---- What the page runs ----------------------------------------------------------
  // "#lobby" (where a server sends "/") joins with no code: its lobby.
  page.runMode = function () {
    return /^#(join=|lobby$)/.test(location.hash) ? 1 : /^#watch=/.test(location.hash) ? 2 : 0;
  };
  page.code = function () {
    return location.hash === '#lobby' ? '' : decodeURIComponent(location.hash.replace(/^#(join|watch)=/, ''));
  };
  page.hostName = function () { return location.hostname; };
  page.hostPort = function () { return Number(location.port) || (location.protocol === 'https:' ? 443 : 80); };
  // A viewer's socket is emscripten's over a WebSocket to the host that
  // served the page, on its path for players and watchers, with no
  // subprotocol (the host's bytes are the native session's).
  if (page.runMode() !== 0) {
    Module.websocket = { url: (location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + '/play',
                         subprotocol: null };
  }
  // A test's seed: only with the test flag in the address.
  page.seed = function () {
    return query.has('test') && query.has('seed') ? Number(query.get('seed')) >>> 0 : null;
  };

  // ---- Start and end -----------------------------------------------------------------
  function gesture(e) {
    if (state === 'ready') {
      if (e && e.preventDefault) e.preventDefault();
      state = 'running';
      say('');
      Gamepads.lookFor(false);
      Touch.show(true);
      fit();
      started = performance.now();
      page.startedAt = started;
      hiddenTotal = 0;
      Module.callMain([]);
      // Making the audio context takes a while: after the program's first
      // page, before its first tone.
      startAudio();
    } else if (state === 'ended') {
      if (e && e.preventDefault) e.preventDefault();
      location.replace(location.pathname + location.search);
    }
  }

  function maybeReady() {
    if (state !== 'loading' || !runtimeReady || font === null || canvas === null) return;
    state = 'ready';
    say('Press a key or tap to start');
    page.readyAt = performance.now();
    // A benchmark's page starts at once (its browser allows sound without a gesture).
    if (query.has('test') && query.has('autostart')) gesture(null);
  }

  // Whatever ends the program (plat::Exit, or exit() after a refusal told
  // on the error stream) ends the page the same way.
  let lastError = '';
  Module.printErr = function (text) { lastError = text; console.error(text); };
  Module.quit = function (code, toThrow) {
    // main's return while the program only waits (Asyncify unwound it) is no end.
    if (!(typeof Asyncify !== 'undefined' && Asyncify.currData)) page.ended(code, lastError);
    throw toThrow;
  };

  page.ended = function (code, message) {
    if (state === 'ended') return;
    state = 'ended';
    if (audio) audio.suspend();
    if (blinkTimer !== null) clearInterval(blinkTimer);
    blinkTimer = null;
    const first = message || (code === 0 ? 'Brickduel has ended.' : 'Brickduel stopped.');
    Touch.show(false);
    say(first + (/[.!?]$/.test(first) ? '' : '.') + ' Press a key or tap to start again.');  // a sentence each
    fit();
    page.exitCode = code;
  };

  page.state = function () { return state; };

  function setUp() {
    canvas = document.getElementById('screen');
    context = canvas.getContext('2d', { alpha: false });
    resize(8);
    Layout.setUp(canvas);
    Legend.setUp(fit);
    Touch.setUp(page);
    Gamepads.setUp(page);
    addEventListener('keydown', onKeyDown, true);
    addEventListener('keyup', onKeyUp, true);
    addEventListener('mousedown', gesture);
    addEventListener('touchstart', gesture);
    addEventListener('blur', function () { if (state === 'running') releaseAll(); });
    addEventListener('resize', fit);
    document.addEventListener('visibilitychange', onVisibility);
    fit();
    maybeReady();
  }

  // The font is fetched at once, beside the program.
  fetch('font.bin').then(function (r) {
    if (!r.ok) throw new Error('font.bin: ' + r.status);
    return r.arrayBuffer();
  }).then(function (bytes) {
    font = new Uint8Array(bytes);
    maybeReady();
  }).catch(function (error) { say('Brickduel cannot start: ' + error.message); });

  Module.onRuntimeInitialized = function () {
    runtimeReady = true;
    if (Module.websocket && Module.websocket.on) {
      for (const event of ['open', 'message', 'close', 'error']) Module.websocket.on(event, wakeProgram);
    }
    maybeReady();
  };
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', setUp);
  else setUp();
  return page;
})();

// Touch buttons for one player, either side of the screen for two thumbs:
// Up, Down, Rotate and Lower on the left, Drop and the shop's three on the
// right, with Esc, a keyboard for the menus and, at one screen, a switch
// of the player they play. Each button is a key held while touched: it
// presses the key the player's action is bound to now, so its repeat is
// the program's typematic, and several fingers hold several at once.
// Shown only on a touch screen; in portrait a line asks to turn it.
// Emitted before page.js.
'use strict';

var Touch = (function () {
  const Button = 52, Gap = 6;  // CSS pixels: 52 is about 9 mm at the web's 96 to the inch, and more on phones
  const SideWidth = 2 * Button + 3 * Gap;
  // [label, action index (Up, Down, Lower, Rotate, Drop, Shop 1-3), or a key of its own]
  const LeftButtons = [['Up', 0], ['Rotate', 3], ['Down', 1], ['Lower', 2], ['Esc', 'esc'], ['ABC', 'keyboard']];
  const RightButtons = [['Drop', 4, 'wide'], ['Shop 1', 5], ['Shop 2', 6], ['Shop 3', 7], ['P1', 'player']];
  const touch = { player: 1, side: 0 };
  let page = null, panels = [], typing = null, turn = null, shown = false;
  const touching = new Map();  // touch identifier -> its button

  touch.available = function () {
    return navigator.maxTouchPoints > 0 || (window.matchMedia && matchMedia('(pointer: coarse)').matches);
  };
  touch.width = function () { return shown ? SideWidth : 0; };
  touch.portrait = function () { return shown && innerHeight > innerWidth; };

  function down(button, e) {
    const what = button.dataset.what;
    button.classList.add('held');
    if (what === 'keyboard') return openKeyboard();
    if (what === 'player') return switchPlayer();
    if (what === 'esc') return page.control('touch:esc', [0, 27], true, e.timeStamp);
    page.control('touch:' + what, page.actionKey(touch.player, Number(what)), true, e.timeStamp);
  }
  function up(button) {
    const what = button.dataset.what;
    button.classList.remove('held');
    if (what === 'keyboard' || what === 'player') return;
    page.control('touch:' + what, null, false, 0);
  }

  function onStart(e) {
    e.preventDefault();
    e.stopPropagation();
    for (const t of e.changedTouches) {
      const button = t.target.closest ? t.target.closest('button') : null;
      if (!button || touching.has(t.identifier)) continue;
      touching.set(t.identifier, button);
      down(button, e);
    }
  }
  function onEnd(e) {
    e.preventDefault();
    e.stopPropagation();
    for (const t of e.changedTouches) {
      const button = touching.get(t.identifier);
      if (!button) continue;
      touching.delete(t.identifier);
      if (![...touching.values()].includes(button)) up(button);
    }
  }

  function switchPlayer() {
    touch.player = touch.player === 1 ? 2 : 1;
    for (const b of document.querySelectorAll('#touch button[data-what=player]')) b.textContent = 'P' + touch.player;
  }

  // Letters for the menus, from the phone's own keyboard.
  function openKeyboard() {
    typing.value = '';
    typing.focus();
  }
  function onTyped(e) {
    const type = e.inputType || '';
    if (type === 'deleteContentBackward') page.tapKey([0, 8]);
    else if (type === 'insertLineBreak') page.tapKey([0, 13]);
    else if (e.data) for (const ch of e.data) page.tapKey([0, ch.codePointAt(0)]);
    typing.value = '';
  }

  function panel(buttons, id) {
    const box = document.createElement('div');
    box.id = id;
    box.className = 'touchpanel';
    for (const one of buttons) {  // [label, what, wide]: no destructuring, which the build's minifier mangles
      const b = document.createElement('button');
      b.type = 'button';
      b.textContent = one[0];
      b.dataset.what = one[1];
      if (one[2]) b.classList.add('wide');
      box.appendChild(b);
    }
    box.addEventListener('touchstart', onStart, { passive: false });
    box.addEventListener('touchend', onEnd, { passive: false });
    box.addEventListener('touchcancel', onEnd, { passive: false });
    box.addEventListener('mousedown', function (e) { e.preventDefault(); e.stopPropagation(); });
    return box;
  }

  touch.setUp = function (thePage) {
    page = thePage;
    if (!touch.available()) return;
    const holder = document.createElement('div');
    holder.id = 'touch';
    panels = [panel(LeftButtons, 'touchleft'), panel(RightButtons, 'touchright')];
    holder.append(panels[0], panels[1]);
    document.body.appendChild(holder);
    typing = document.createElement('input');
    typing.id = 'typing';
    typing.setAttribute('autocapitalize', 'off');
    typing.setAttribute('autocomplete', 'off');
    typing.addEventListener('input', onTyped);
    document.body.appendChild(typing);
    turn = document.createElement('div');
    turn.id = 'turn';
    turn.textContent = 'Turn your phone sideways to play';
    document.body.appendChild(turn);
    addEventListener('resize', showTurn);
    // While the game has the screen, a finger never scrolls or zooms the page.
    for (const kind of ['touchmove', 'gesturestart']) {
      document.addEventListener(kind, function (e) { if (shown) e.preventDefault(); }, { passive: false });
    }
  };

  function showTurn() {
    if (turn) turn.style.display = touch.portrait() ? 'block' : 'none';
  }

  touch.show = function (value) {
    shown = value && panels.length > 0;
    const holder = document.getElementById('touch');
    if (holder) holder.style.display = shown ? 'block' : 'none';
    showTurn();
    if (!shown) {
      for (const button of touching.values()) up(button);
      touching.clear();
    }
  };

  // The side this page's person plays on another's game: the buttons play it, and no switch.
  touch.setSide = function (side) {
    touch.side = side;
    if (side) touch.player = side;
    for (const b of document.querySelectorAll('#touch button[data-what=player]')) {
      b.style.visibility = side ? 'hidden' : 'visible';
      b.textContent = 'P' + touch.player;
    }
  };

  // Either side of the screen, centred on it.
  touch.place = function (screenLeft, screenTop, screenWidth, screenHeight) {
    if (!shown) return;
    const top = screenTop + Math.max(0, (screenHeight - 3 * (Button + Gap)) / 2);
    panels[0].style.left = Math.max(0, screenLeft - SideWidth) + 'px';
    panels[1].style.left = Math.min(innerWidth - SideWidth, screenLeft + screenWidth) + 'px';
    for (const p of panels) {
      p.style.top = top + 'px';
      p.style.width = SideWidth + 'px';
    }
  };
  touch.buttonSize = Button;

  return touch;
})();

// Gamepads (the Gamepad API's standard mapping): each connected gamepad is
// a player, the first connected player 1, the next player 2. A button held
// is the key its player's action is bound to held, so it repeats through
// the program's typematic. The pads are read once a frame only while one
// is connected. A browser looking for gamepads polls its devices all the
// while, at a few percent of a core: the page looks on its start line, and
// always once a gamepad has been used in this browser (remembered), so a
// page nobody plays by gamepad costs nothing for them. Emitted before
// page.js. The table is the README's:
//
//   d-pad or left stick up, down     Up, Down
//   d-pad toward the pieces' fall    Lower (player 1 right, player 2 left)
//   d-pad away from it, A            Rotate
//   B                                Drop
//   X, Y, LB or RB                   Shop 1, Shop 2, Shop 3
//   Start                            Esc
//   Back (Select)                    Space
'use strict';

var Gamepads = (function () {
  const Up = 0, Down = 1, Lower = 2, Rotate = 3, Drop = 4, Shop1 = 5, Shop2 = 6, Shop3 = 7;
  const Esc = [0, 27], Space = [0, 32];
  const StickAt = 0.5;
  // Standard mapping's button index -> an action (or a key of its own), for player 1.
  const Buttons = { 0: Rotate, 1: Drop, 2: Shop1, 3: Shop2, 4: Shop3, 5: Shop3, 8: Space, 9: Esc,
                    12: Up, 13: Down, 14: Rotate, 15: Lower };
  const gamepads = { players: new Map() };  // gamepad index -> player (1 or 2)
  let page = null, polling = false, looking = false;
  const held = new Map();  // control id -> true while down
  const StorageKey = 'brickduel.gamepads';

  function remembered() {
    try { return localStorage.getItem(StorageKey) === 'used'; } catch (error) { return false; }
  }
  function remember() {
    try { localStorage.setItem(StorageKey, 'used'); } catch (error) { }
  }

  function action(button, player) {
    const what = Buttons[button];
    // Player 2's pieces fall to the left: the d-pad's sides change roles.
    if (player === 2 && button === 14) return Lower;
    if (player === 2 && button === 15) return Rotate;
    return what;
  }

  function pressed(pad, button) {
    const b = pad.buttons[button];
    if (b && (b.pressed || b.value > 0.5)) return true;
    const axes = pad.axes || [];
    if (button === 12) return axes[1] < -StickAt;
    if (button === 13) return axes[1] > StickAt;
    if (button === 14) return axes[0] < -StickAt;
    if (button === 15) return axes[0] > StickAt;
    return false;
  }

  function pads() {
    try { return Array.from(navigator.getGamepads ? navigator.getGamepads() : []); } catch (error) { return []; }
  }

  // Players by order of arrival (the connection events', else the list's):
  // a gamepad gone gives its player up.
  function take(pad) {
    if (!pad || pad.connected === false || gamepads.players.has(pad.index)) return;
    const taken = new Set(gamepads.players.values());
    const free = [1, 2].find(function (p) { return !taken.has(p); });
    if (free) gamepads.players.set(pad.index, free);
    remember();
  }
  function assign(list) {
    const present = new Set();
    for (const pad of list) {
      if (!pad || pad.connected === false) continue;
      present.add(pad.index);
      take(pad);
    }
    for (const index of [...gamepads.players.keys()]) {
      if (!present.has(index)) {
        gamepads.players.delete(index);
        for (const id of [...held.keys()]) {
          if (id.startsWith('pad' + index + ':')) { held.delete(id); page.control(id, null, false, 0); }
        }
      }
    }
  }

  function poll() {
    polling = false;
    const list = pads();
    assign(list);
    for (const pad of list) {
      if (!pad || !gamepads.players.has(pad.index)) continue;
      const player = gamepads.players.get(pad.index);
      for (const button of Object.keys(Buttons).map(Number)) {
        const id = 'pad' + pad.index + ':' + button;
        const now = pressed(pad, button);
        if (now === held.has(id)) continue;
        if (now) {
          held.set(id, true);
          const what = action(button, player);
          const key = Array.isArray(what) ? what : page.actionKey(player, what);
          page.control(id, key, true, pad.timestamp || performance.now());
        } else {
          held.delete(id);
          page.control(id, null, false, 0);
        }
      }
    }
    if (gamepads.players.size > 0) schedule();
  }

  function schedule() {
    if (polling) return;
    polling = true;
    requestAnimationFrame(poll);
  }

  function connected(e) {
    take(e.gamepad);
    schedule();
  }

  // Looking for gamepads, or no longer unless one is in use or has been.
  gamepads.lookFor = function (wanted) {
    const look = wanted || remembered() || gamepads.players.size > 0;
    if (look === looking) return;
    looking = look;
    if (look) {
      addEventListener('gamepadconnected', connected);
      addEventListener('gamepaddisconnected', schedule);
    } else {
      removeEventListener('gamepadconnected', connected);
      removeEventListener('gamepaddisconnected', schedule);
    }
  };
  gamepads.looking = function () { return looking; };

  gamepads.setUp = function (thePage) {
    page = thePage;
    gamepads.lookFor(true);
  };
  gamepads.poll = poll;

  return gamepads;
})();

// The key legend under the screen: each player's keys as the game's
// bindings have them now (the program tells the page whenever they
// change), and on another's game which side is this page's person's.
// Hidden on request; the choice stays in the page's storage. Emitted
// before page.js.
'use strict';

var Legend = (function () {
  const StorageKey = 'brickduel.legend';
  const Actions = ['Up', 'Down', 'Lower', 'Rotate', 'Drop', 'Shop 1', 'Shop 2', 'Shop 3'];
  const Height = 60;  // CSS pixels under the screen: a heading and two lines of keys
  const legend = { keys: [null, null, null], side: 0 };
  let box = null, showButton = null, shown = false, hidden = false;

  function stored() {
    try { return localStorage.getItem(StorageKey) === 'hidden'; } catch (error) { return false; }
  }
  function store(value) {
    try {
      if (value) localStorage.setItem(StorageKey, 'hidden');
      else localStorage.removeItem(StorageKey);
    } catch (error) { }
  }

  function playerBox(p) {
    const part = document.createElement('div');
    part.className = 'player' + (legend.side === p ? ' you' : '');
    part.dataset.player = p;
    const title = document.createElement('div');
    title.className = 'title';
    title.textContent = 'Player ' + p + (legend.side === p ? ' (you)' : '');
    part.appendChild(title);
    const line = document.createElement('div');
    line.className = 'keys';
    const keys = legend.keys[p];
    for (let a = 0; a < Actions.length && keys; ++a) {
      const item = document.createElement('span');
      item.className = 'key';
      const cap = document.createElement('kbd');
      cap.textContent = keys.names[a];
      item.append(Actions[a] + ' ', cap);
      line.appendChild(item);
    }
    part.appendChild(line);
    return part;
  }

  function build() {
    if (!box) return;
    box.replaceChildren(playerBox(1), playerBox(2));
    const close = document.createElement('button');
    close.type = 'button';
    close.className = 'hide';
    close.title = 'Hide the keys';
    close.textContent = '\u2715';
    close.addEventListener('click', function (e) { e.stopPropagation(); legend.setHidden(true); });
    box.appendChild(close);
  }

  legend.setUp = function (refit) {
    legend.refit = refit;
    hidden = stored();
    box = document.createElement('div');
    box.id = 'legend';
    for (const kind of ['mousedown', 'touchstart']) box.addEventListener(kind, function (e) { e.stopPropagation(); });
    document.body.appendChild(box);
    showButton = document.createElement('button');
    showButton.type = 'button';
    showButton.id = 'showkeys';
    showButton.className = 'corner';
    showButton.textContent = 'Keys';
    showButton.title = 'Show the keys';
    showButton.addEventListener('mousedown', function (e) { e.stopPropagation(); });
    showButton.addEventListener('click', function (e) { e.stopPropagation(); legend.setHidden(false); });
    document.body.appendChild(showButton);
    build();
    update();
  };

  function update() {
    if (!box) return;
    box.style.display = shown && !hidden ? 'flex' : 'none';
    showButton.style.display = shown && hidden ? 'block' : 'none';
  }

  legend.setHidden = function (value) {
    hidden = value;
    store(value);
    update();
    if (legend.refit) legend.refit();
  };
  legend.hidden = function () { return hidden; };

  // Shown while the program runs, unless the person hid it or touch buttons stand for it.
  legend.show = function (value) {
    shown = value;
    update();
  };
  legend.height = function () { return shown && !hidden ? Height : 0; };

  legend.setKeys = function (player, strokes, names) {
    legend.keys[player] = { strokes: strokes, names: names };
    build();
  };
  legend.setSide = function (side) {
    legend.side = side;
    build();
  };

  // Under the screen, each player's keys under their half.
  legend.place = function (left, top, width) {
    if (!box) return;
    box.style.left = left + 'px';
    box.style.top = top + 'px';
    box.style.width = width + 'px';
    box.style.height = Height + 'px';
  };

  return legend;
})();

// The page's key, by which a server's lobby knows the person at this
// browser: made once with the browser's own Web Crypto (Ed25519 where the
// browser has it, else ECDSA P-256), its private half never extractable,
// kept in IndexedDB for the page's origin. Web Crypto exists only in a
// secure context (https, or a page of this machine): elsewhere there is no
// key and the lobby takes the person as a guest. Clearing the site's
// storage loses the key; linking a second device is the way to keep a name.
// Bundled ahead of page.js (emscripten's --pre-js); the program asks for it
// through main_web.cpp.
var PageKey = (function () {
  'use strict';
  const Database = 'brickduel', Keys = 'keys', Which = 'lobby';
  const Ed25519 = 1, EcdsaP256 = 2;
  let held = null;  // { kind, pair } once ready
  let publicKey = null;  // its raw bytes

  function secure() {
    return typeof window !== 'undefined' && window.isSecureContext === true && !!(window.crypto && crypto.subtle) &&
           typeof indexedDB !== 'undefined';
  }

  function request(r) {
    return new Promise(function (resolve, reject) {
      r.onsuccess = function () { resolve(r.result); };
      r.onerror = function () { reject(r.error); };
    });
  }
  function openDatabase() {
    const r = indexedDB.open(Database, 1);
    r.onupgradeneeded = function () { r.result.createObjectStore(Keys); };
    return request(r);
  }
  function stored(db) { return request(db.transaction(Keys).objectStore(Keys).get(Which)); }
  // add, never put: two tabs making a key at once keep the first one made.
  function keep(db, value) {
    return request(db.transaction(Keys, 'readwrite').objectStore(Keys).add(value, Which)).catch(function () {});
  }

  async function make() {
    try {
      return { kind: Ed25519, pair: await crypto.subtle.generateKey({ name: 'Ed25519' }, false, ['sign', 'verify']) };
    } catch (error) {
      return { kind: EcdsaP256,
               pair: await crypto.subtle.generateKey({ name: 'ECDSA', namedCurve: 'P-256' }, false, ['sign', 'verify']) };
    }
  }

  // True once a key is at hand (read, or made and kept); false in an
  // insecure page or when the browser keeps nothing.
  async function ready() {
    if (held !== null) return true;
    if (!secure()) return false;
    try {
      const db = await openDatabase();
      let value = await stored(db);
      if (!value) {
        await keep(db, await make());
        value = await stored(db);
      }
      db.close();
      if (!value || !value.pair || !value.pair.privateKey) return false;
      publicKey = new Uint8Array(await crypto.subtle.exportKey('raw', value.pair.publicKey));
      held = value;
      return true;
    } catch (error) {
      console.error('brickduel: no key for this page: ' + (error && error.message || error));
      return false;
    }
  }

  // The message signed: { kind, publicKey, signature } (raw bytes each).
  async function sign(message) {
    if (held === null) throw new Error('no key');
    const algorithm = held.kind === Ed25519 ? { name: 'Ed25519' } : { name: 'ECDSA', hash: 'SHA-256' };
    const signature = new Uint8Array(await crypto.subtle.sign(algorithm, held.pair.privateKey, message));
    return { kind: held.kind, publicKey: publicKey, signature: signature };
  }

  return {
    ready: ready,
    sign: sign,
    secure: secure,
    // For tests: the key's kind (0 before it is ready) and whether its private half could leave.
    kind: function () { return held ? held.kind : 0; },
    extractable: function () { return held ? held.pair.privateKey.extractable : null; },
  };
})();

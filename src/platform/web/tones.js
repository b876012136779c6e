// Where the page's speaker changes go on the audio clock (emitted before
// page.js, which owns the audio context and the square wave). A change is
// placed at its stamp's distance from the previous one, a little ahead of
// the clock; only in silence is the placing brought back when the two
// clocks have drifted. The program may place a tune's coming changes at
// once, stamped ahead of its clock, and withdraw those it has not yet
// reached; a change it makes itself withdraws those placed for after it.
'use strict';

// aheadS: how far ahead of the audio clock a change made now goes;
// schedule(hz, at): sets the wave; cancel(at): drops what was set from at
// on; log: the page's tone log ([ms, hz, at] of each change placed).
function TonePlacer(aheadS, schedule, cancel, log) {
  let offset = null, lastHz = 0, lastAt = 0;
  // The changes of the program's last placing, in order: [ms, set, hz
  // before, at before, log entry]; set: the change altered the wave.
  let placing = [];

  // Drops the placing's changes from index `kept` on.
  function drop(kept) {
    let from = null;
    while (placing.length > kept) {
      const e = placing.pop();
      if (!e[1]) continue;
      const entry = e[4];
      from = entry[2];
      lastHz = e[2];
      lastAt = e[3];
      const i = log.lastIndexOf(entry);
      if (i >= 0) log.splice(i, 1);
    }
    if (from !== null) {
      cancel(from);
      schedule(lastHz, from);
    }
  }

  // One change stamped ms, the program's clock reading nowMs; true when it
  // altered the wave.
  function place(audio, hz, ms, nowMs) {
    if (hz > audio.sampleRate / 2) hz = 0;
    if (hz === lastHz) return null;  // no change: the wave goes on as it was
    const earliest = audio.currentTime + aheadS + Math.max(0, ms - nowMs) / 1000;
    let at = offset === null ? earliest : ms / 1000 + offset;
    if (offset === null || at < audio.currentTime ||
        (lastHz === 0 && (at < earliest || at > earliest + 2 * aheadS))) {
      offset = earliest - ms / 1000;
      at = earliest;
    }
    at = Math.max(at, lastAt);
    const entry = [ms, hz, at];
    lastAt = at;
    lastHz = hz;
    schedule(hz, at);
    log.push(entry);
    if (log.length > 4096) log.splice(0, 2048);
    return entry;
  }

  return {
    lastHz: function () { return lastHz; },
    // The audio clock stood still meanwhile: the next change is placed anew.
    forget: function () { offset = null; },
    pending: function (nowMs) { return placing.some(function (e) { return e[0] > nowMs; }); },
    // A change the program makes now, stamped ms.
    now: function (audio, hz, ms) {
      let kept = placing.length;
      while (kept > 0 && placing[kept - 1][0] > ms) --kept;
      drop(kept);
      return place(audio, hz, ms, ms) !== null;
    },
    // The changes of a new placing, [[ms, hz], ...]; true when one sounds.
    ahead: function (audio, changes, nowMs) {
      placing = [];
      let sounds = false;
      for (let i = 0; i < changes.length; ++i) {
        const ms = changes[i][0], hz = changes[i][1], hzBefore = lastHz, atBefore = lastAt;
        const entry = place(audio, hz, ms, nowMs);
        placing.push([ms, entry !== null, hzBefore, atBefore, entry]);
        sounds = sounds || (entry !== null && hz !== 0);
      }
      return sounds;
    },
    withdraw: drop,
  };
}

// A tone: the intro's falling tones (a key typed during the logo), the 30 Hz tone and the jingle's first
// notes. The page's tone changes keep the program's spacing (the headless
// driver's tone log gives it) on the audio clock, and the page's own
// square-wave speaker, rendered offline with that schedule, sounds each
// tone at its frequency for its time and is silent between.
'use strict';
const assert = require('assert');
const lib = require('./lib');

const Changes = 20;  // the tone changes compared: up to the jingle's third note

function headlessTones(build) {
  const dir = require('fs').mkdtempSync(require('path').join(require('os').tmpdir(), 'brickduel-web-tone-'));
  require('fs').writeFileSync(`${dir}/run.script`, 'wait 160 ms\nkey x\nwait 3000 ms\ntones\n');
  const out = require('child_process').spawnSync(`${build}/brickduel-headless`, ['run.script'],
                                                { cwd: dir, encoding: 'utf8' }).stdout;
  require('fs').rmSync(dir, { recursive: true, force: true });
  return out.split('\n').filter((l) => /^t=\d+ (tone|off)/.test(l)).map((l) => {
    const [, ms, hz] = /^t=(\d+) (?:tone (\d+)|off)/.exec(l);
    return [Number(ms), Number(hz || 0)];
  });
}

lib.run(async ({ context, url, build }) => {
  const expected = headlessTones(build).slice(0, Changes);
  assert.strictEqual(expected.length, Changes, 'the headless intro sounds its tones');
  const page = await lib.openAndStart(context, `${url}?test&seed=1`);
  await page.waitForTimeout(160);
  await page.keyboard.press('x');  // a key during the logo starts the falling tones
  await page.waitForFunction((n) => Page.toneLog.length >= n, Changes, { timeout: 10000 });
  const log = (await page.evaluate(() => Page.toneLog)).slice(0, Changes);
  assert.deepStrictEqual(log.map((e) => e[1]), expected.map((e) => e[1]), 'the tones in order');

  // Spacing: on the audio clock exactly as on the program's clock (after
  // a silence the placing may come back to the audio clock's pace), and
  // the program's near the headless driver's: a real clock runs late on a
  // busy machine, and a wait for the tick counter then ends up to a tick
  // sooner or later, so only a gross difference is a fault here.
  for (let i = 1; i < Changes; ++i) {
    const program = log[i][0] - log[i - 1][0], audio = (log[i][2] - log[i - 1][2]) * 1000;
    const want = expected[i][0] - expected[i - 1][0];
    const slack = log[i - 1][1] === 0 ? 40 : 0.5;
    assert.ok(Math.abs(audio - program) < slack, `change ${i}: ${audio} ms on the audio clock, ${program} ms in the program`);
    assert.ok(program >= want - 56 && program <= want + 250, `change ${i}: ${program} ms, the driver's ${want} ms`);
  }

  // The speaker heard: the schedule rendered offline, each stretch's
  // frequency from its zero crossings, or its silence.
  const heard = await page.evaluate(async (log) => {
    const rate = 44100, start = log[0][2] - 0.05, end = log[log.length - 1][2] + 0.2;
    const offline = new OfflineAudioContext(1, Math.ceil((end - start) * rate), rate);
    const speaker = Page.speaker(offline);
    for (const [, hz, at] of log) Page.schedule(speaker, hz, at - start);
    const samples = (await offline.startRendering()).getChannelData(0);
    const result = [];
    for (let i = 0; i + 1 < log.length; ++i) {
      // The stretch's middle, away from the few-millisecond ramps at its ends.
      const from = Math.round((log[i][2] - start + 0.006) * rate), to = Math.round((log[i + 1][2] - start - 0.002) * rate);
      let crossings = 0, first = -1, last = -1, peak = 0;
      for (let s = from + 1; s < to; ++s) {
        peak = Math.max(peak, Math.abs(samples[s]));
        if ((samples[s - 1] < 0) !== (samples[s] < 0)) {
          if (first < 0) first = s;
          last = s;
          ++crossings;
        }
      }
      const hz = crossings > 2 ? (crossings - 1) / 2 / ((last - first) / rate) : 0;
      result.push({ hz, peak, ms: (to - from) / rate * 1000 + 8 });
    }
    return result;
  }, log);
  for (let i = 0; i < heard.length; ++i) {
    const want = log[i][1];
    if (want === 0) {
      assert.ok(heard[i].peak < 0.01, `stretch ${i} is silent (peak ${heard[i].peak})`);
    } else {
      assert.ok(heard[i].peak > 0.05, `stretch ${i} sounds`);
      // Fewer periods in a short low tone: a looser bound there.
      const slack = want * heard[i].ms / 1000 < 10 ? 0.1 : 0.02;
      assert.ok(Math.abs(heard[i].hz - want) <= want * slack, `stretch ${i}: ${heard[i].hz} Hz, wanted ${want}`);
    }
  }
});

// The browser's sound player (engine/src/drivers/webaudio/mix_player.worklet.js)
// run in node on a stand-in for the AudioWorklet scope: what it plays for the
// blocks it is handed, where on the context's clock.
//
//   node --test tests/engine/audio/mix_player_test.mjs      (ctest runs it)
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';

const source = readFileSync(path.resolve(path.dirname(fileURLToPath(import.meta.url)),
                                         '../../../engine/src/drivers/webaudio/mix_player.worklet.js'), 'utf8');
const QUANTUM = 128;

// A player at the context's rate `contextRate` for a mix at `rate`; run(n)
// renders n quanta from the scope's currentFrame on and returns both channels.
function player(rate, contextRate) {
  const answers = [];
  let made = null;
  const scope = {
    sampleRate: contextRate, currentFrame: 0,
    AudioWorkletProcessor: class { constructor() { this.port = { postMessage: (m) => answers.push(structuredClone(m)), onmessage: null }; } },
    registerProcessor: (name, kind) => { assert.equal(name, 'mix-player'); made = kind; },
  };
  vm.createContext(scope);
  vm.runInContext(source, scope);
  const node = new made({ processorOptions: { rate } });
  return {
    scope, answers,
    post: (at, left, right = left) => {
      const pcm = new Int16Array(2 * left.length);
      left.forEach((v, i) => { pcm[2 * i] = v; pcm[2 * i + 1] = right[i]; });
      node.port.onmessage({ data: { at, pcm } });
    },
    meter: () => { node.port.onmessage({ data: 'meter' }); return answers.pop(); },
    run: (quanta) => {
      const left = [], right = [];
      for (let q = 0; q < quanta; ++q) {
        const l = new Float32Array(QUANTUM), r = new Float32Array(QUANTUM);
        assert.equal(node.process([], [[l, r]]), true);
        left.push(...l);
        right.push(...r);
        scope.currentFrame += QUANTUM;
      }
      return { left, right };
    },
  };
}

const ramp = (n, from = 0, by = 1) => Array.from({ length: n }, (_, i) => from + i * by);
const near = (a, b, what) => assert.ok(Math.abs(a - b) < 1e-6, `${what}: ${a} against ${b}`);

test('the mix plays at the context\'s rate, each channel blended between its frames', () => {
  for (const [rate, contextRate] of [[22050, 44100], [22050, 48000], [22050, 22050]]) {
    const p = player(rate, contextRate);
    const left = ramp(4096, -2000, 3), right = ramp(4096, 5000, -2);
    p.post(0, left, right);
    const out = p.run(8);
    const step = rate / contextRate;
    for (let i = 0; i < out.left.length; i += 37) {
      const pos = i * step, k = Math.floor(pos), f = pos - k;
      near(out.left[i], (left[k] + (left[k + 1] - left[k]) * f) / 32768, `${contextRate} Hz, left ${i}`);
      near(out.right[i], (right[k] + (right[k + 1] - right[k]) * f) / 32768, `${contextRate} Hz, right ${i}`);
    }
  }
});

test('silence before the first block and where no block was stamped; the meter counts both', () => {
  const p = player(22050, 44100);  // two output frames per mix frame
  p.post(128, ramp(64, 1000));  // output frames 256 to 383
  p.post(512, ramp(64, 3000));  // output frames 1024 to 1151, a gap before it
  const out = p.run(10);
  assert.ok(out.left.slice(0, 256).every((v) => v === 0), 'sound before the first block');
  near(out.left[256], 1000 / 32768, 'the first block\'s first frame');
  assert.ok(out.left.slice(384, 1024).every((v) => v === 0), 'sound in the gap');
  near(out.left[1024], 3000 / 32768, 'the second block\'s first frame');
  // The last frame before the gap is held, not blended into silence.
  near(out.left[383], 1063 / 32768, 'the frame before the gap');
  const m = p.meter();
  assert.deepEqual({ played: m.played, silent: m.silent, blocks: m.blocks, replaced: m.replaced },
                   { played: 256, silent: 1280 - 256, blocks: 2, replaced: 0 });
  near(m.peak, 3063 / 32768, 'peak');
});

test('a block takes the place of what was held from its start on, and only that', () => {
  const p = player(22050, 22050);
  p.post(0, new Array(1024).fill(100));
  p.post(1024, new Array(1024).fill(200));
  p.post(600, new Array(300).fill(-300));  // a sound started: mixed again from frame 600
  const out = p.run(16);
  assert.deepEqual([out.left[599], out.left[600], out.left[899], out.left[900], out.left[1500]].map((v) => Math.round(v * 32768)),
                   [100, -300, -300, 0, 0]);
  assert.equal(p.meter().replaced, 1);
});

test('a block that comes late plays from where the clock is', () => {
  const p = player(22050, 22050);
  p.scope.currentFrame = 1000;
  p.post(0, ramp(2048));
  const out = p.run(1);
  assert.deepEqual([out.left[0], out.left[127]].map((v) => Math.round(v * 32768)), [1000, 1127]);
});

// The game's sound on the browser's audio thread: an AudioWorklet module,
// served beside the page (a script of the page's own origin).
//
// The main thread mixes every voice itself (the engine's mixer) and posts
// blocks of the mix: { at, pcm }, pcm interleaved 16-bit stereo at the mix's
// rate (processorOptions.rate) and `at` the frame where the block starts on
// the audio context's clock, counted at that rate. A block stands for
// everything from its start on: what was held past it goes (the main thread
// mixed that stretch again, a sound having started). This player plays, at
// each moment, what is stamped for it, taken to the context's own rate by
// linear interpolation, and silence where nothing is (before the first
// block, in a gap after a long frame): it keeps no time of its own beyond
// the context's. A block that comes late plays from where the clock is.
//
// The port also answers 'meter' with what was played so far: { played,
// silent, peak, blocks, replaced } (output frames with and without the mix,
// the loudest sample from -1 to 1 since the last 'meter', blocks received,
// and how many of them took the place of sound already held).
'use strict';

class MixPlayer extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.rate = options.processorOptions.rate;
    this.step = this.rate / sampleRate;  // mix frames per output frame
    this.blocks = [];  // { at, end, pcm }, in order
    this.cursor = 0;
    this.meter = { played: 0, silent: 0, peak: 0, blocks: 0, replaced: 0 };
    this.port.onmessage = (e) => {
      if (e.data === 'meter') {
        this.port.postMessage(this.meter);
        this.meter.peak = 0;
        return;
      }
      const { at, pcm } = e.data;
      const blocks = this.blocks;
      let replaced = false;
      while (blocks.length && blocks[blocks.length - 1].at >= at) {
        blocks.pop();
        replaced = true;
      }
      const last = blocks[blocks.length - 1];
      if (last && last.end > at) {
        last.end = at;
        replaced = true;
      }
      if (replaced) ++this.meter.replaced;
      blocks.push({ at, end: at + pcm.length / 2, pcm });
      ++this.meter.blocks;
    };
  }

  // The sample of channel c at mix frame k, or NaN where the mix has
  // nothing. this.cursor is the block that may hold it; frames looked at only grow.
  sample(k, c) {
    const blocks = this.blocks;
    while (this.cursor < blocks.length && blocks[this.cursor].end <= k) ++this.cursor;
    if (this.cursor === blocks.length || blocks[this.cursor].at > k) return NaN;
    const block = blocks[this.cursor];
    return block.pcm[2 * (k - block.at) + c] / 32768;
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const left = out[0], right = out[1] || out[0];
    const blocks = this.blocks, step = this.step, meter = this.meter;
    // Blocks wholly before this quantum are done with.
    const first = Math.floor(currentFrame * step);
    while (blocks.length && blocks[0].end <= first) blocks.shift();
    this.cursor = 0;
    let peak = meter.peak;
    for (let i = 0; i < left.length; ++i) {
      const pos = (currentFrame + i) * step;
      const k = Math.floor(pos), frac = pos - k;
      const cursor = this.cursor;
      let l = this.sample(k, 0);
      if (Number.isNaN(l)) {
        left[i] = right[i] = 0;
        ++meter.silent;
        continue;
      }
      let r = this.sample(k, 1);
      if (frac > 0) {
        const l1 = this.sample(k + 1, 0), r1 = this.sample(k + 1, 1);
        // The last frame before silence is held, not blended into nothing.
        if (!Number.isNaN(l1)) {
          l += (l1 - l) * frac;
          r += (r1 - r) * frac;
        }
        this.cursor = cursor;  // frame k + 1 may have been the next block's
      }
      left[i] = l;
      if (right !== left) right[i] = r;
      ++meter.played;
      const loudest = Math.max(Math.abs(l), Math.abs(r));
      if (loudest > peak) peak = loudest;
    }
    meter.peak = peak;
    return true;
  }
}

registerProcessor('mix-player', MixPlayer);

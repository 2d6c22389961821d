// Main-thread task time per drawn frame of two builds of the page, taking
// turns (A B, B A, A B ...), on the phone profile's 4x CPU slowdown: the
// web bench's own measure (DevTools' TaskDuration over the frames drawn
// during autoplay), repeated, for changes smaller than a busy machine's
// noise between two runs of the web bench.
//
//   node bench/web_frames.mjs SITE_A SITE_B [ROUNDS] [--server BIN]
//
// Prints one line per run (build, ms per frame, frames, load average) and
// the medians.
import { readFileSync } from 'node:fs';
import { launch, newProfile, removeProfiles, startServer } from '../tests/web/browser.mjs';

const args = process.argv.slice(2);
if (args.includes('--server')) {
  process.env.ZIGZAG_SERVER = args[args.indexOf('--server') + 1];
  args.splice(args.indexOf('--server'), 2);
}
const [siteA, siteB, rounds = '4'] = args;
if (!siteA || !siteB) {
  console.error('usage: node bench/web_frames.mjs SITE_A SITE_B [ROUNDS] [--server BIN]');
  process.exit(2);
}
const SECONDS = Number(process.env.ZIGZAG_BENCH_SECONDS || 6);

async function perFrame(base) {
  const context = await launch(newProfile());
  try {
    const page = context.pages()[0] || await context.newPage();
    const cdp = await context.newCDPSession(page);
    await cdp.send('Emulation.setCPUThrottlingRate', { rate: 4 });
    await page.goto(base + '?autoplay=1&seed=7');
    await page.waitForFunction(() => window.zigzag && window.zigzag.frame > 30, null, { timeout: 120000 });
    await page.waitForTimeout(1000);
    await cdp.send('Performance.enable');
    const task = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value;
    const t0 = await task(), f0 = await page.evaluate(() => window.zigzag.frame);
    await page.waitForTimeout(SECONDS * 1000);
    const t1 = await task(), f1 = await page.evaluate(() => window.zigzag.frame);
    return { ms: ((t1 - t0) * 1000) / Math.max(1, f1 - f0), frames: f1 - f0 };
  } finally {
    await context.close();
  }
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor((xs.length - 1) / 2)];
const load = () => readFileSync('/proc/loadavg', 'utf8').split(' ')[0];
const servers = [];
try {
  const builds = [{ name: 'A', site: siteA }, { name: 'B', site: siteB }];
  for (const b of builds) {
    const s = await startServer(b.site);
    servers.push(s.process);
    b.base = s.base;
    b.runs = [];
  }
  for (let i = 0; i < Number(rounds); ++i) {
    for (const b of i % 2 ? [builds[1], builds[0]] : builds) {
      const r = await perFrame(b.base);
      b.runs.push(r.ms);
      console.log(`${b.name} ${r.ms.toFixed(3).padStart(8)} ms/frame  ${String(r.frames).padStart(4)} frames  load ${load()}  (${b.site})`);
    }
  }
  for (const b of builds) console.log(`${b.name} median ${median(b.runs).toFixed(3)} ms/frame of ${b.runs.length} runs`);
} finally {
  for (const s of servers) s.kill();
  removeProfiles();
}

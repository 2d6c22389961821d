// The browser build's size and speed, printed beside the desktop build's
// figures from the same machine (bench/web_bench.sh builds both and runs this).
//
//   node bench/web_bench.mjs DESKTOP_BINARY
//
// - download: every file a player's browser fetches on the first visit (the
//   page, script, wasm, assets, manifest, icons, service worker), as the
//   server sends it: gzip-compressed where it compresses, pictures as they are.
// - start: navigation to the first drawn frame, on a first visit (network)
//   and a second one (the service worker's copy); the desktop's is its
//   process start to the end of its first frame, drawn offscreen at the
//   phone's pixel size.
// - frame: during autoplay, the processor's cost of a frame (median and 99th
//   percentile) and the interval between displayed frames (which includes
//   the drawing); the desktop's is its mean drawn frame, as fast as it goes.
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import { gzipSync } from 'node:zlib';
import { launch, newProfile, PHONE, removeProfiles, site, startServer } from '../tests/web/browser.mjs';

const RUNS = Number(process.env.ZIGZAG_BENCH_RUNS || 5);
const AUTOPLAY_SECONDS = Number(process.env.ZIGZAG_BENCH_SECONDS || 8);
const desktop = process.argv[2];

const median = (xs) => quantile(xs, 0.5);
function quantile(xs, q) {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[Math.min(s.length - 1, Math.floor(q * s.length))] : NaN;
}
const ms = (x) => x.toFixed(2).padStart(8) + ' ms';
const kb = (x) => (x / 1000).toFixed(1).padStart(8) + ' kB';

function files(dir, prefix = '') {
  return readdirSync(dir).flatMap((name) => {
    const full = path.join(dir, name);
    return statSync(full).isDirectory() ? files(full, prefix + name + '/') : [prefix + name];
  });
}

function downloadSizes() {
  const rows = files(site).map((name) => {
    const raw = readFileSync(path.join(site, name));
    const sent = name.endsWith('.png') ? raw.length : gzipSync(raw, { level: 9 }).length;
    return { name, raw: raw.length, sent };
  });
  rows.sort((a, b) => b.sent - a.sent);
  return rows;
}

async function firstFrame(base, profile, query) {
  const context = await launch(profile);
  try {
    const page = context.pages()[0] || await context.newPage();
    await page.goto(base + query);
    await page.waitForFunction(() => window.zigzag && window.zigzag.firstFrameAt > 0, null, { timeout: 30000 });
    const at = await page.evaluate(() => window.zigzag.firstFrameAt);
    if (query === '') {
      // Let the service worker finish its copy before the next visit.
      await page.evaluate(async () => {
        await navigator.serviceWorker.ready;
        while (!(await caches.keys()).some((k) => k.startsWith('zigzag-')))
          await new Promise((r) => setTimeout(r, 50));
      });
    }
    return at;
  } finally {
    await context.close();
  }
}

async function autoplayFrames(base) {
  const context = await launch(newProfile());
  try {
    const page = context.pages()[0] || await context.newPage();
    await page.goto(base + '?autoplay=1&seed=7');
    await page.waitForFunction(() => window.zigzag.state === 'Playing', null, { timeout: 30000 });
    return await page.evaluate((seconds) => new Promise((resolve) => {
      const work = [], interval = [];
      let last = -1, lastFrame = -1;
      const end = performance.now() + seconds * 1000;
      const step = (now) => {
        const z = window.zigzag;
        if (z.frame !== lastFrame) {
          work.push(z.workMs);
          lastFrame = z.frame;
        }
        if (last >= 0) interval.push(now - last);
        last = now;
        if (now < end) requestAnimationFrame(step);
        else resolve({ work, interval });
      };
      requestAnimationFrame(step);
    }), AUTOPLAY_SECONDS);
  } finally {
    await context.close();
  }
}

// The desktop build drawing the same pixels offscreen (EGL on Mesa's
// software rasteriser, as the browser draws on SwiftShader here).
function desktopFigures() {
  if (!desktop) return null;
  const size = `${PHONE.width * PHONE.scale}x${PHONE.height * PHONE.scale}`;
  const run = (args) => execFileSync(desktop, ['--headless', '--seed', '7', '--window', size, '--data-dir', newProfile(),
                                               '--screenshot', path.join(newProfile(), 'shot.png'), ...args],
                                     { encoding: 'utf8' });
  const starts = [];
  for (let i = 0; i < RUNS; ++i) {
    const t0 = process.hrtime.bigint();
    run(['--frames', '1']);
    starts.push(Number(process.hrtime.bigint() - t0) / 1e6);
  }
  const summary = run(['--autoplay', '--levels', '1']);
  const m = /(\d+) frames, [\d.]+ s game time, ([\d.]+) s wall clock/.exec(summary);
  return { size, start: median(starts), frame: m ? (Number(m[2]) * 1000) / Number(m[1]) : NaN, frames: m ? m[1] : '?' };
}

const { process: server, base } = await startServer();
try {
  const rows = downloadSizes();
  const total = rows.reduce((a, r) => a + r.sent, 0);
  console.log('Download (first visit, as sent)');
  for (const r of rows) console.log(`  ${r.name.padEnd(28)} ${kb(r.raw)} raw ${kb(r.sent)} sent`);
  console.log(`  ${'total'.padEnd(28)} ${' '.repeat(16)} ${kb(total)} sent  (goal <= 1000.0 kB: ${total <= 1e6 ? 'met' : 'MISSED'})`);

  const cold = [], warm = [];
  for (let i = 0; i < RUNS; ++i) {
    const profile = newProfile();
    cold.push(await firstFrame(base, profile, ''));
    warm.push(await firstFrame(base, profile, '?seed=7'));
  }
  const frames = await autoplayFrames(base);
  const d = desktopFigures();

  console.log(`\nStart to the first drawn frame (median of ${RUNS})`);
  console.log(`  browser, first visit        ${ms(median(cold))}`);
  console.log(`  browser, second visit       ${ms(median(warm))}  (offline copy)`);
  if (d) console.log(`  desktop, offscreen ${d.size} ${ms(d.start)}  (process start to exit after drawing frame 1)`);
  console.log(`\nFrame during autoplay (${AUTOPLAY_SECONDS} s in the browser)`);
  console.log(`  browser, frame cost         ${ms(median(frames.work))} median ${ms(quantile(frames.work, 0.99))} p99  (${frames.work.length} frames)`);
  console.log(`  browser, frame interval     ${ms(median(frames.interval))} median ${ms(quantile(frames.interval, 0.99))} p99`);
  if (d) console.log(`  desktop, offscreen frame    ${ms(d.frame)} mean  (${d.frames} frames drawn at ${d.size}, 1 level)`);
} finally {
  server.kill();
  removeProfiles();
}

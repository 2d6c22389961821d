// The browser build's size and speed beside the minimal emscripten + GLFW
// page (bench/web_minimal/: a canvas cleared and swapped each frame), both
// served by zigzag-server as a player gets them (bench/web_bench.sh builds
// everything and runs this).
//
//   node bench/web_bench.mjs [DESKTOP_BINARY] [--site DIR --minimal DIR --server BIN]
//
// On the phone profile (DevTools' 4x CPU slowdown and its slow 4G: 562.5 ms
// latency, 1.44 Mbit/s down; a 360x640 screen at ratio 2):
// - wire: every byte the browser gets on a first visit until the offline
//   copy is made (page, script, wasm, data, service worker and its copy,
//   manifest, the game's API calls), counted by a relay in front of the server;
// - cold start: navigation to the first drawn frame in a fresh profile;
//   warm start: the same on the second visit (the service worker's copy);
// - main thread per frame: the renderer's main-thread task time (DevTools'
//   TaskDuration) over the frames drawn, during autoplay.
// Without throttling: frames per second of autoplay at ratio 1 and 3, and
// the desktop build's start-up and frame when DESKTOP_BINARY is given.
import { execFileSync } from 'node:child_process';
import { readdirSync, statSync } from 'node:fs';
import path from 'node:path';
import { launch, newProfile, PHONE, removeProfiles, root, site, startRelay, startServer } from '../tests/web/browser.mjs';

const RUNS = Number(process.env.ZIGZAG_BENCH_RUNS || 3);
const SECONDS = Number(process.env.ZIGZAG_BENCH_SECONDS || 6);
const args = process.argv.slice(2);
const option = (name, fallback) => (args.includes(name) ? args[args.indexOf(name) + 1] : fallback);
const desktop = args[0] && !args[0].startsWith('--') ? args[0] : null;
const gameSite = option('--site', site);
const minimalSite = option('--minimal', path.join(root, 'build/web-minimal'));
if (args.includes('--server')) process.env.ZIGZAG_SERVER = option('--server');

// DevTools' "Slow 4G" and its 4x CPU slowdown.
const SLOW_4G = { offline: false, latency: 562.5, downloadThroughput: (1.6e6 / 8) * 0.9, uploadThroughput: (750e3 / 8) * 0.9 };
const CPU_SLOWDOWN = 4;

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[Math.floor((s.length - 1) / 2)] : NaN;
};
const num = (x, digits, width) => (Number.isFinite(x) ? x.toFixed(digits) : '-').padStart(width);

async function phonePage(context, throttle) {
  const page = context.pages()[0] || await context.newPage();
  const cdp = await context.newCDPSession(page);
  if (throttle) {
    await cdp.send('Network.enable');
    await cdp.send('Network.emulateNetworkConditions', SLOW_4G);
    await cdp.send('Emulation.setCPUThrottlingRate', { rate: CPU_SLOWDOWN });
  }
  return { page, cdp };
}

const firstFrame = (page) => page.waitForFunction(() => window.zigzag && window.zigzag.firstFrameAt > 0, null, { timeout: 120000 })
  .then(() => page.evaluate(() => window.zigzag.firstFrameAt));

// A first visit through the relay (bytes, cold start), then a second visit
// in the same profile (warm start).
async function visits(base, withWorker) {
  const relay = await startRelay(base);
  const profile = newProfile();
  try {
    let cold = 0;
    let context = await launch(profile);
    try {
      const { page } = await phonePage(context, true);
      await page.goto(relay.base);
      cold = await firstFrame(page);
      if (withWorker) {
        await page.evaluate(async () => {
          await navigator.serviceWorker.ready;
          for (;;) {
            const name = (await caches.keys()).find((k) => k.startsWith('zigzag-'));
            if (name && (await (await caches.open(name)).keys()).length >= 6) return;
            await new Promise((r) => setTimeout(r, 100));
          }
        });
      }
      await page.waitForTimeout(2000);  // the game's first calls to its service
    } finally {
      await context.close();
    }
    const wire = relay.wire.received;
    context = await launch(profile);
    try {
      const { page } = await phonePage(context, true);
      await page.goto(relay.base + (withWorker ? '?seed=7' : ''));
      return { cold, warm: await firstFrame(page), wire, exchanges: relay.exchanges.length };
    } finally {
      await context.close();
    }
  } finally {
    relay.close();
  }
}

// Main-thread task time per drawn frame, and frames per second.
async function frames(base, query, { throttle, scale }) {
  const context = await launch(newProfile(), { scale });
  try {
    const { page, cdp } = await phonePage(context, throttle);
    await page.goto(base + query);
    await page.waitForFunction(() => window.zigzag && window.zigzag.frame > 30, null, { timeout: 120000 });
    await page.waitForTimeout(1000);
    await cdp.send('Performance.enable');
    const task = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value;
    const t0 = await task(), f0 = await page.evaluate(() => window.zigzag.frame), w0 = Date.now();
    await page.waitForTimeout(SECONDS * 1000);
    const t1 = await task(), f1 = await page.evaluate(() => window.zigzag.frame), w1 = Date.now();
    const drawn = Math.max(1, f1 - f0);
    return { perFrame: ((t1 - t0) * 1000) / drawn, fps: (drawn * 1000) / (w1 - w0) };
  } finally {
    await context.close();
  }
}

// The desktop build drawing the phone's pixels offscreen (EGL on Mesa's
// software rasteriser, as the browser draws on SwiftShader here).
function desktopFigures() {
  if (!desktop) return null;
  const size = `${PHONE.width * PHONE.scale}x${PHONE.height * PHONE.scale}`;
  const run = (extra) => execFileSync(desktop, ['--headless', '--seed', '7', '--window', size, '--data-dir', newProfile(),
                                                '--screenshot', path.join(newProfile(), 'shot.png'), ...extra],
                                      { encoding: 'utf8' });
  const starts = [];
  for (let i = 0; i < RUNS; ++i) {
    const t0 = process.hrtime.bigint();
    run(['--frames', '1']);
    starts.push(Number(process.hrtime.bigint() - t0) / 1e6);
  }
  const summary = run(['--autoplay', '--levels', '1']);
  const m = /(\d+) frames, [\d.]+ s game time, ([\d.]+) s wall clock/.exec(summary);
  return { size, start: median(starts), frame: m ? (Number(m[2]) * 1000) / Number(m[1]) : NaN };
}

function files(dir, prefix = '') {
  return readdirSync(dir).flatMap((name) => {
    const full = path.join(dir, name);
    return statSync(full).isDirectory() ? files(full, prefix + name + '/') : [prefix + name];
  });
}

// The server packs each file once per version: ask for each before measuring,
// as a server that has been up a while would have.
async function warmUp(base, dir) {
  for (const f of files(dir)) await (await fetch(base + f, { headers: { 'Accept-Encoding': 'br, gzip' } })).arrayBuffer();
}

const servers = [];
try {
  const game = await startServer(gameSite);
  const minimal = await startServer(minimalSite);
  servers.push(game.process, minimal.process);
  await warmUp(game.base, gameSite);
  await warmUp(minimal.base, minimalSite);

  const rows = { game: [], minimal: [] };
  for (let i = 0; i < RUNS; ++i) {
    rows.game.push(await visits(game.base, true));
    rows.minimal.push(await visits(minimal.base, false));
  }
  const summary = (list) => ({
    wire: median(list.map((r) => r.wire)), cold: median(list.map((r) => r.cold)), warm: median(list.map((r) => r.warm)),
  });
  const g = summary(rows.game), m = summary(rows.minimal);
  const gFrame = await frames(game.base, '?autoplay=1&seed=7', { throttle: true, scale: PHONE.scale });
  const mFrame = await frames(minimal.base, '', { throttle: true, scale: PHONE.scale });

  const verdict = (ok) => (ok ? 'ok' : 'MISSED');
  console.log(`Web, phone profile (${CPU_SLOWDOWN}x CPU, slow 4G, ${PHONE.width}x${PHONE.height} at ratio ${PHONE.scale}; medians of ${RUNS})`);
  console.log('page       first visit kB   cold start ms   warm start ms   main thread ms/frame');
  console.log(`minimal    ${num(m.wire / 1000, 1, 14)}   ${num(m.cold, 0, 13)}   ${num(m.warm, 0, 13)}   ${num(mFrame.perFrame, 3, 20)}`);
  console.log(`game       ${num(g.wire / 1000, 1, 14)}   ${num(g.cold, 0, 13)}   ${num(g.warm, 0, 13)}   ${num(gFrame.perFrame, 3, 20)}`);
  const coldRatio = g.cold / m.cold, frameRatio = gFrame.perFrame / mFrame.perFrame;
  console.log(`goals      wire ${num(g.wire / 1000, 1, 0)} kB <= 650 (${verdict(g.wire <= 650e3)})  ` +
              `cold ${num(coldRatio, 2, 0)}x <= 1.5x (${verdict(coldRatio <= 1.5)})  ` +
              `warm ${num(g.warm / 1000, 2, 0)} s <= 1.0 s (${verdict(g.warm <= 1000)})  ` +
              `main thread ${num(frameRatio, 2, 0)}x <= 2x (${verdict(frameRatio <= 2)})`);

  // The render scale: frames per second of autoplay, unthrottled, at ratio 1 and 3.
  const fps1 = await frames(game.base, '?autoplay=1&seed=7', { throttle: false, scale: 1 });
  const fps3 = await frames(game.base, '?autoplay=1&seed=7', { throttle: false, scale: 3 });
  console.log(`\nAutoplay frames per second, no throttling: ratio 1 ${num(fps1.fps, 1, 0)}, ratio 3 ${num(fps3.fps, 1, 0)} ` +
              `(${num(fps3.fps / fps1.fps, 2, 0)} of ratio 1)`);

  const d = desktopFigures();
  if (d) console.log(`Desktop, offscreen ${d.size}: start ${num(d.start, 1, 0)} ms (process start to exit after frame 1), ` +
                     `frame ${num(d.frame, 2, 0)} ms mean (1 level of autoplay)`);
} finally {
  for (const s of servers) s.kill();
  removeProfiles();
}

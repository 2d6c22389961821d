// Where the browser build's main thread spends its time, from DevTools' own
// sampling profiler: the warm start (the second visit, from the offline
// copy: navigation to the first drawn frame) and the frames of autoplay, on
// the phone profile (4x CPU slowdown, slow 4G, 360x640 at ratio 2).
//
//   node bench/web_profile.mjs [--site DIR] [--server BIN] [--top N] [--frames-only | --start-only | --cold]
//                              [--save PREFIX]
//
// Prints, for each, the functions with the most time including what they
// call and the most time of their own (a wasm build linked with
// --profiling-funcs names its functions; otherwise they show as numbers),
// and for the warm start when each file came in and when the main thread
// was busy. --cold profiles the first visit in a fresh profile instead
// (the same report, the files from the network). --save writes the profiles as PREFIX-start.cpuprofile and
// PREFIX-frames.cpuprofile (DevTools opens them).
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { launch, newProfile, removeProfiles, site, startServer } from '../tests/web/browser.mjs';

const args = process.argv.slice(2);
const option = (name, fallback) => (args.includes(name) ? args[args.indexOf(name) + 1] : fallback);
const folder = option('--site', site);
const TOP = Number(option('--top', 25));
const SAVE = option('--save', null);
const SECONDS = Number(process.env.ZIGZAG_BENCH_SECONDS || 6);
if (args.includes('--server')) process.env.ZIGZAG_SERVER = option('--server');

const SLOW_4G = { offline: false, latency: 562.5, downloadThroughput: (1.6e6 / 8) * 0.9, uploadThroughput: (750e3 / 8) * 0.9 };

async function throttled(context, page) {
  const cdp = await context.newCDPSession(page);
  await cdp.send('Network.enable');
  await cdp.send('Network.emulateNetworkConditions', SLOW_4G);
  await cdp.send('Emulation.setCPUThrottlingRate', { rate: 4 });
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
  return cdp;
}

// C++ names as the wasm name section keeps them, readable.
function demangle(names) {
  const mangled = [...new Set(names.filter((n) => /^\$?_Z/.test(n)))];
  if (!mangled.length) return new Map();
  let out = [];
  try {
    out = execFileSync('c++filt', { input: mangled.map((n) => n.replace(/^\$/, '')).join('\n'), encoding: 'utf8' }).split('\n');
  } catch { return new Map(); }
  return new Map(mangled.map((n, i) => [n, out[i] || n]));
}

// Self and inclusive milliseconds per function over a CPU profile, and the
// total sampled time that was not idle.
function summarise(profile) {
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  const parent = new Map();
  for (const n of profile.nodes) for (const c of n.children || []) parent.set(c, n.id);
  const names = demangle(profile.nodes.map((n) => n.callFrame.functionName));
  const label = (n) => {
    const where = n.callFrame.url ? ` ${n.callFrame.url.replace(/^.*\//, '').replace(/\?.*$/, '')}:${n.callFrame.lineNumber + 1}` : '';
    const f = n.callFrame.functionName || `(anonymous${where})`;
    const shown = names.get(f) || f;
    return shown.length > 110 ? shown.slice(0, 107) + '...' : shown;
  };
  const self = new Map(), incl = new Map();
  let busy = 0;
  for (let i = 0; i < profile.samples.length; ++i) {
    const dt = (profile.timeDeltas[i + 1] ?? 0) / 1000;
    const leaf = byId.get(profile.samples[i]);
    const leafName = label(leaf);
    if (leafName === '(idle)' || leafName === '(program)') continue;
    busy += dt;
    self.set(leafName, (self.get(leafName) || 0) + dt);
    const seen = new Set();
    for (let id = leaf.id; id !== undefined; id = parent.get(id)) {
      const name = label(byId.get(id));
      if (seen.has(name)) continue;
      seen.add(name);
      incl.set(name, (incl.get(name) || 0) + dt);
    }
  }
  return { self, incl, busy };
}

// Stretches of the main thread's busy time (gaps under 20 ms joined), in ms
// from the profile's start.
function busySpans(profile) {
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  const spans = [];
  let t = 0;
  for (let i = 0; i < profile.samples.length; ++i) {
    t += (profile.timeDeltas[i] ?? 0) / 1000;
    const name = byId.get(profile.samples[i]).callFrame.functionName;
    if (name === '(idle)' || name === '(program)') continue;
    const last = spans[spans.length - 1];
    if (last && t - last[1] < 20) last[1] = t;
    else spans.push([t, t]);
  }
  return spans.filter(([a, b]) => b - a >= 5);
}

function print(title, { self, incl, busy }, per = 1, unit = 'ms') {
  console.log(`\n${title}: ${(busy / per).toFixed(2)} ${unit} busy on the main thread`);
  const rows = (map) => [...map].filter(([n]) => n !== '(root)').sort((a, b) => b[1] - a[1]).slice(0, TOP);
  console.log('  including callees');
  for (const [n, t] of rows(incl)) console.log(`  ${(t / per).toFixed(2).padStart(9)}  ${n}`);
  console.log('  own time');
  for (const [n, t] of rows(self)) console.log(`  ${(t / per).toFixed(2).padStart(9)}  ${n}`);
}

const firstFrame = (page) => page.waitForFunction(() => window.zigzag && window.zigzag.firstFrameAt > 0, null, { timeout: 120000 })
  .then(() => page.evaluate(() => window.zigzag.firstFrameAt));

// Profiles a visit from navigation to the first drawn frame and prints when
// each file came in, the page's marks, the main thread's busy stretches and
// where its time went.
async function startReport(what, title, page, cdp, query, saveAs) {
  await cdp.send('Profiler.start');
  await page.goto(server.base + query);
  const at = await firstFrame(page);
  const { profile: p } = await cdp.send('Profiler.stop');
  console.log(`${what}: first frame at ${at.toFixed(0)} ms`);
  const files = await page.evaluate(() => performance.getEntriesByType('resource').concat(performance.getEntriesByType('navigation'))
    .map((r) => ({ name: r.name.replace(/^.*\//, '') || '(page)', start: r.startTime, end: r.responseEnd, size: r.transferSize })));
  for (const f of files.sort((a, b) => a.start - b.start))
    console.log(`  ${f.name.padEnd(28)} ${f.start.toFixed(0).padStart(6)} -> ${f.end.toFixed(0).padStart(6)} ms  ${f.size} B on the wire`);
  const nav = await page.evaluate(() => {
    const n = performance.getEntriesByType('navigation')[0];
    return ['workerStart', 'fetchStart', 'responseStart', 'responseEnd', 'domInteractive', 'domContentLoadedEventEnd', 'loadEventEnd']
      .map((k) => `${k} ${n[k].toFixed(0)}`).join(', ');
  });
  console.log('  page:', nav);
  const marks = await page.evaluate(() => performance.getEntriesByType('mark').map((m) => [m.name, m.startTime]));
  console.log('  marks:', marks.map(([n, t]) => `${n} ${t.toFixed(0)}`).join(', '));
  console.log('  busy:', busySpans(p).map(([a, b]) => `${a.toFixed(0)}-${b.toFixed(0)}`).join(' '));
  if (SAVE) writeFileSync(`${SAVE}-${saveAs}.cpuprofile`, JSON.stringify(p));
  print(title, summarise(p));
}

const server = await startServer(folder);
try {
  if (args.includes('--cold')) {
    const context = await launch(newProfile());
    try {
      const page = context.pages()[0] || await context.newPage();
      await startReport('cold start', 'Cold start to the first frame', page, await throttled(context, page), '', 'cold');
    } finally {
      await context.close();
    }
  }
  if (!args.includes('--frames-only') && !args.includes('--cold')) {
    const profile = newProfile();
    let context = await launch(profile);
    try {
      const page = context.pages()[0] || await context.newPage();
      await page.goto(server.base);
      await firstFrame(page);
      await page.evaluate(async () => {
        await navigator.serviceWorker.ready;
        for (;;) {
          const name = (await caches.keys()).find((k) => k.startsWith('zigzag-'));
          if (name && (await (await caches.open(name)).keys()).length >= 6) return;
          await new Promise((r) => setTimeout(r, 100));
        }
      });
    } finally {
      await context.close();
    }
    context = await launch(profile);
    try {
      const page = context.pages()[0] || await context.newPage();
      await startReport('warm start', 'Warm start to the first frame', page, await throttled(context, page), '?seed=7', 'start');
    } finally {
      await context.close();
    }
  }
  if (!args.includes('--start-only') && !args.includes('--cold')) {
    const context = await launch(newProfile());
    try {
      const page = context.pages()[0] || await context.newPage();
      const cdp = await throttled(context, page);
      await page.goto(server.base + '?autoplay=1&seed=7');
      await page.waitForFunction(() => window.zigzag && window.zigzag.frame > 30, null, { timeout: 120000 });
      await page.waitForTimeout(1000);
      const f0 = await page.evaluate(() => window.zigzag.frame);
      await cdp.send('Profiler.start');
      await page.waitForTimeout(SECONDS * 1000);
      const { profile: p } = await cdp.send('Profiler.stop');
      const frames = (await page.evaluate(() => window.zigzag.frame)) - f0;
      if (SAVE) writeFileSync(`${SAVE}-frames.cpuprofile`, JSON.stringify(p));
      print(`Autoplay, ${frames} frames, per frame`, summarise(p), Math.max(1, frames), 'ms/frame');
    } finally {
      await context.close();
    }
  }
} finally {
  server.process.kill();
  removeProfiles();
}

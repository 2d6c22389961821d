// The browser build's picture against another build's: the canvas of each
// page after its first frames (the menu over the path, seed 7, phone
// screen), taken in turns, and the PSNR of one against the other.
//
//   node bench/web_look.mjs OTHER_SITE [--site DIR] [--server BIN] [--frames N] [--out DIR]
//
// Without --out the screenshots are not kept. The menu moves a little
// (the camera's sway, the sky), so the figure is a frame or two's worth
// below what two identical builds give; compare against the build itself
// (OTHER_SITE = the same folder) to see that floor.
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { decodePng } from '../tests/web/png.mjs';
import { launch, newProfile, removeProfiles, site, startServer } from '../tests/web/browser.mjs';

const args = process.argv.slice(2);
const option = (name, fallback) => (args.includes(name) ? args[args.indexOf(name) + 1] : fallback);
const other = args[0] && !args[0].startsWith('--') ? args[0] : null;
if (!other) {
  console.error('usage: node bench/web_look.mjs OTHER_SITE [--site DIR] [--server BIN] [--frames N] [--out DIR]');
  process.exit(2);
}
const folder = option('--site', site);
const FRAMES = Number(option('--frames', 20));
const out = option('--out', null);
if (args.includes('--server')) process.env.ZIGZAG_SERVER = option('--server');

async function shot(base) {
  const context = await launch(newProfile());
  try {
    const page = context.pages()[0] || await context.newPage();
    await page.goto(base + '?seed=7');
    await page.waitForFunction((n) => window.zigzag && window.zigzag.frame >= n, FRAMES, { timeout: 60000 });
    return await page.locator('#canvas').screenshot();
  } finally {
    await context.close();
  }
}

function psnr(a, b) {
  const x = decodePng(a), y = decodePng(b);
  if (x.width !== y.width || x.height !== y.height) return { db: NaN, size: `${x.width}x${x.height} vs ${y.width}x${y.height}` };
  let sum = 0;
  for (let j = 0; j < x.height; ++j) {
    for (let i = 0; i < x.width; ++i) {
      const p = x.pixel(i, j), q = y.pixel(i, j);
      for (let c = 0; c < 3; ++c) sum += (p[c] - q[c]) ** 2;
    }
  }
  const mse = sum / (x.width * x.height * 3);
  return { db: mse === 0 ? Infinity : 10 * Math.log10((255 * 255) / mse), size: `${x.width}x${x.height}` };
}

const servers = [];
try {
  const mine = await startServer(folder);
  const theirs = await startServer(other);
  servers.push(mine.process, theirs.process);
  const a = await shot(mine.base), b = await shot(theirs.base), a2 = await shot(mine.base);
  if (out) {
    mkdirSync(out, { recursive: true });
    writeFileSync(path.join(out, 'this.png'), a);
    writeFileSync(path.join(out, 'other.png'), b);
  }
  const against = psnr(a, b), floor = psnr(a, a2);
  console.log(`canvas ${against.size}, frame ${FRAMES}: PSNR against ${other} ${against.db.toFixed(2)} dB ` +
              `(this build against itself: ${floor.db.toFixed(2)} dB)`);
} finally {
  for (const s of servers) s.kill();
  removeProfiles();
}

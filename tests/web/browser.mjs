// What the browser tests and the web benchmark share: the page's server on
// loopback and the system's headless Chromium with WebGL 2 in software.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const site = process.env.ZIGZAG_WEB_DIR || path.join(root, 'build/web');
// A phone held upright: CSS pixels and device pixel ratio.
export const PHONE = { width: 360, height: 640, scale: 2 };

// The game's own server (zigzag-server --web), as tools/web.sh serves the
// page: the page and its online service share one origin. Its store is a
// fresh SQLite file in a folder of its own. Set ZIGZAG_SERVER to pick the
// binary; otherwise the ci build's, then the release build's.
function serverPath() {
  if (process.env.ZIGZAG_SERVER) return process.env.ZIGZAG_SERVER;
  for (const preset of ['ci', 'release']) {
    const candidate = path.join(root, 'build', preset, 'zigzag-server');
    if (existsSync(candidate)) return candidate;
  }
  throw new Error('no zigzag-server: build the ci or release preset first');
}

// Starts the server on a free port of 127.0.0.1; resolves to { process, base }
// with base the page's address.
export function startServer() {
  const store = mkdtempSync(path.join(tmpdir(), 'zigzag-web-store-'));
  profiles.push(store);
  const child = spawn(serverPath(), ['--listen', '127.0.0.1:0', '--web', site, '--db', path.join(store, 'service.sqlite')],
                      { stdio: ['ignore', 'pipe', 'pipe'] });
  child.stderr.pipe(process.stderr);
  return new Promise((resolve, reject) => {
    child.on('exit', (code) => reject(new Error('zigzag-server exited with ' + code)));
    let seen = '';
    const look = (chunk) => {
      seen += String(chunk);
      const m = /started on (127\.0\.0\.1:\d+)/.exec(seen);
      if (m) resolve({ process: child, base: `http://${m[1]}/` });
    };
    child.stdout.on('data', look);
    child.stderr.on('data', look);
  });
}

const profiles = [];

// A fresh browser profile folder, removed by removeProfiles().
export function newProfile() {
  const dir = mkdtempSync(path.join(tmpdir(), 'zigzag-web-'));
  profiles.push(dir);
  return dir;
}

export function removeProfiles() {
  for (const dir of profiles.splice(0)) rmSync(dir, { recursive: true, force: true });
}

function chromiumPath() {
  return process.env.CHROMIUM || execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
}

// Headless Chromium on a phone-sized touch screen, keeping its profile
// (IndexedDB, the service worker's cache) in `profile`.
export function launch(profile) {
  const args = ['--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', '--no-first-run'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath(), headless: true, args,
    viewport: { width: PHONE.width, height: PHONE.height }, deviceScaleFactor: PHONE.scale,
    hasTouch: true, isMobile: true,
  });
}

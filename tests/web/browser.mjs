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

// Starts zigzag-server on a free port of 127.0.0.1, serving the browser
// build and, on the same origin, the game's online service (a throwaway
// SQLite file); resolves to { process, base } with base the page's address.
// The native build's server is used (build/ci, else build/release).
export function startServer() {
  const built = ['build/ci/zigzag-server', 'build/release/zigzag-server'].map((p) => path.join(root, p));
  const server = process.env.ZIGZAG_SERVER || built.find((p) => existsSync(p));
  if (!server) return Promise.reject(new Error('no zigzag-server: build the ci or release preset first'));
  const db = path.join(newProfile(), 'service.sqlite');
  // It logs on standard error: its start line names the port it took.
  const child = spawn(server, ['--listen', '127.0.0.1:0', '--web', site, '--db', db],
                      { stdio: ['ignore', 'inherit', 'pipe'] });
  return new Promise((resolve, reject) => {
    child.on('exit', (code) => reject(new Error('zigzag-server exited with ' + code)));
    child.stderr.on('data', (chunk) => {
      const m = /started on (127\.0\.0\.1:\d+)/.exec(String(chunk));
      if (m) resolve({ process: child, base: 'http://' + m[1] + '/' });
    });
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

// What the browser tests and the web benchmark share: the page's server on
// loopback and the system's headless Chromium with WebGL 2 in software.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import net from 'node:net';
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

// Starts the server on a free port of 127.0.0.1, serving `folder` (the web
// build unless given); resolves to { process, base } with base the page's address.
export function startServer(folder = site) {
  const store = mkdtempSync(path.join(tmpdir(), 'zigzag-web-store-'));
  profiles.push(store);
  const child = spawn(serverPath(), ['--listen', '127.0.0.1:0', '--web', folder, '--db', path.join(store, 'service.sqlite')],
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
// (IndexedDB, the service worker's cache) in `profile`; `scale` is the
// device pixel ratio (the phone's unless given).
export function launch(profile, { scale = PHONE.scale } = {}) {
  const args = ['--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', '--no-first-run'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath(), headless: true, args,
    viewport: { width: PHONE.width, height: PHONE.height }, deviceScaleFactor: scale,
    hasTouch: true, isMobile: true,
  });
}

// A loopback relay in front of the server at `base` that sees everything the
// browser sends and gets, service worker included. Resolves to { base, wire,
// exchanges, close }: wire holds the bytes each way ({ sent, received }, as
// the browser sees them), exchanges one entry per request answered, in
// order: { method, path, ifNoneMatch, status, encoding, bytes } with bytes
// the answer's size on the wire (head and body).
export function startRelay(base) {
  const target = new URL(base);
  const wire = { sent: 0, received: 0 };
  const exchanges = [];
  const sockets = new Set();
  const relay = net.createServer((client) => {
    const server = net.connect(Number(target.port), target.hostname);
    sockets.add(client).add(server);
    const waiting = [];  // requests in order, each waiting for its answer
    const requests = messages(false, (head, size) => {
      const [method, url] = head.start.split(' ');
      waiting.push({ method, path: url, ifNoneMatch: head.headers['if-none-match'] || null, size });
    });
    const answers = messages(true, (head, size) => {
      const request = waiting.shift() || { method: '?', path: '?', ifNoneMatch: null };
      exchanges.push({ method: request.method, path: request.path, ifNoneMatch: request.ifNoneMatch,
                       status: Number(head.start.split(' ')[1]), encoding: head.headers['content-encoding'] || '',
                       bytes: size });
    }, () => (waiting[0] || {}).method === 'HEAD');
    client.on('data', (chunk) => { wire.sent += chunk.length; requests(chunk); server.write(chunk); });
    server.on('data', (chunk) => { wire.received += chunk.length; answers(chunk); client.write(chunk); });
    const end = () => { client.destroy(); server.destroy(); sockets.delete(client); sockets.delete(server); };
    client.on('close', end).on('error', end);
    server.on('close', end).on('error', end);
  });
  return new Promise((resolve) => relay.listen(0, '127.0.0.1', () => resolve({
    base: `http://127.0.0.1:${relay.address().port}/`, wire, exchanges,
    close: () => { for (const s of sockets) s.destroy(); relay.close(); },
  })));
}

// Splits one direction of an HTTP/1.1 connection into messages: `done(head,
// size)` for each, with head { start, headers } and size its bytes in all.
// Bodies are framed by Content-Length (the server sends no chunked bodies);
// an answer to HEAD, a 304 and a 204 have none.
function messages(answers, done, headOnly = () => false) {
  let buffer = Buffer.alloc(0), body = -1, head = null, headSize = 0;
  return (chunk) => {
    buffer = Buffer.concat([buffer, chunk]);
    for (;;) {
      if (body < 0) {
        const end = buffer.indexOf('\r\n\r\n');
        if (end < 0) return;
        const lines = buffer.subarray(0, end).toString('latin1').split('\r\n');
        head = { start: lines[0], headers: {} };
        for (const line of lines.slice(1)) {
          const colon = line.indexOf(':');
          head.headers[line.slice(0, colon).trim().toLowerCase()] = line.slice(colon + 1).trim();
        }
        headSize = end + 4;
        buffer = buffer.subarray(headSize);
        const status = answers ? Number(head.start.split(' ')[1]) : 0;
        const bodiless = answers && (status === 304 || status === 204 || headOnly());
        body = bodiless ? 0 : Number(head.headers['content-length'] || 0);
      }
      if (buffer.length < body) return;
      buffer = buffer.subarray(body);
      const size = headSize + body;
      body = -1;
      done(head, size);
    }
  };
}

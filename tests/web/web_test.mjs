// The browser build end to end: the page from build/web/ served on loopback,
// in the system's headless Chromium on a phone-sized touch screen.
//
//   node --test tests/web/web_test.mjs      (tests/web/run.sh installs what it needs)
//
// The offline test stops the server, so it runs last.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { launch, newProfile, PHONE, removeProfiles, site, startRelay, startServer } from './browser.mjs';
import { decodePng } from './png.mjs';

let server = null;
let base = '';

before(async () => {
  ({ process: server, base } = await startServer());
});

after(() => {
  if (server && server.exitCode === null) server.kill();
  removeProfiles();
});

// Runs `body` with a browser on `profile` (a fresh one unless given), closed after.
async function withBrowser(body, profile = newProfile(), options = {}) {
  const context = await launch(profile, options);
  try {
    return await body(context);
  } finally {
    await context.close();
  }
}

// Opens the page (or reloads it when `query` is null) and waits for the
// game's first frames. Console errors and uncaught exceptions are collected.
async function open(context, query = '', at = base) {
  const page = context.pages()[0] || await context.newPage();
  if (!page.zigzagErrors) {
    const errors = page.zigzagErrors = [];
    page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
    page.on('pageerror', (e) => errors.push(String(e)));
  }
  if (query === null) await page.reload();
  else await page.goto(at + query);
  await page.waitForFunction(() => window.zigzag && window.zigzag.frame >= 3, null, { timeout: 30000 });
  return { page, errors: page.zigzagErrors };
}

const state = (page) => page.evaluate(() => ({ ...window.zigzag, rect: undefined }));

async function tapWidget(page, name) {
  const r = await page.evaluate((n) => window.zigzag.widgetRect(n), name);
  assert.ok(r, `no widget ${name} on screen`);
  await page.touchscreen.tap(r.x + r.width / 2, r.y + r.height / 2);
  return r;
}

// What the browser does when the tab goes to the background or the phone is
// locked, and back.
const setHidden = (page, hidden) => page.evaluate((h) => {
  Object.defineProperty(document, 'hidden', { configurable: true, get: () => h });
  Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (h ? 'hidden' : 'visible') });
  document.dispatchEvent(new Event('visibilitychange'));
}, hidden);

// Waits until the persistent store has no sync running (the game syncs it
// after every frame that wrote the settings).
const storeSettled = (page) => page.waitForFunction(() => !Module.zigzagStore.busy && !Module.zigzagStore.again);

test('the page loads with no console error, filling the upright phone screen', () => withBrowser(async (context) => {
  const { page, errors } = await open(context, '?seed=7');
  await page.waitForTimeout(500);
  assert.equal((await state(page)).state, 'Menu');
  assert.deepEqual(errors, []);
  // The loading view went away once the files were all in.
  assert.deepEqual(await page.evaluate(() => [document.getElementById('loading').hidden,
                                              parseFloat(document.getElementById('fill').style.width)]), [true, 100]);
  // The canvas fills the screen at its pixel density, and the page does not scroll.
  const layout = await page.evaluate(() => {
    const c = document.getElementById('canvas');
    return { w: c.width, h: c.height, cw: c.clientWidth, ch: c.clientHeight,
             scroll: document.scrollingElement.scrollHeight, inner: window.innerHeight };
  });
  assert.deepEqual([layout.cw, layout.ch], [PHONE.width, PHONE.height]);
  assert.deepEqual([layout.w, layout.h], [PHONE.width * PHONE.scale, PHONE.height * PHONE.scale]);
  assert.ok(layout.scroll <= layout.inner, 'the page scrolls');
  // Turned to landscape, it keeps an upright column and follows the new size.
  await page.setViewportSize({ width: 640, height: 360 });
  await page.waitForFunction(() => document.getElementById('canvas').clientHeight === 360);
  const turned = await page.evaluate(() => {
    const c = document.getElementById('canvas');
    return { w: c.width, h: c.height, cw: c.clientWidth };
  });
  assert.deepEqual(turned, { w: 270 * PHONE.scale, h: 360 * PHONE.scale, cw: 270 });
  // On a denser screen (the window moved to another display) the canvas gets
  // more pixels, up to the game's budget of 1.5 M.
  const cdp = await context.newCDPSession(page);
  await cdp.send('Emulation.setDeviceMetricsOverride', { width: PHONE.width, height: PHONE.height, deviceScaleFactor: 3, mobile: true });
  await page.waitForFunction(() => document.getElementById('canvas').width > 2 * 360, null, { timeout: 5000 });
  const dense = await page.evaluate(() => {
    const c = document.getElementById('canvas');
    return { w: c.width, h: c.height, cw: c.clientWidth, ch: c.clientHeight };
  });
  assert.deepEqual([dense.cw, dense.ch], [PHONE.width, PHONE.height]);
  assert.ok(dense.w * dense.h <= 1.5e6 && dense.w * dense.h > 1.45e6, `the canvas at ratio 3: ${JSON.stringify(dense)}`);
}));

test('the page can be installed: a manifest with the game\'s own icons, upright and full screen', () => withBrowser(async (context) => {
  const { page } = await open(context, '');
  const href = await page.getAttribute('link[rel="manifest"]', 'href');
  const manifest = await (await page.request.get(new URL(href, base).href)).json();
  assert.equal(manifest.name, 'Zigzag');
  assert.equal(manifest.display, 'fullscreen');
  assert.equal(manifest.orientation, 'portrait');
  assert.equal(new URL(manifest.start_url, new URL(href, base)).href, base);
  const sizes = [];
  for (const icon of manifest.icons) {
    const png = decodePng(await (await page.request.get(new URL(icon.src, base).href)).body());
    assert.equal(`${png.width}x${png.height}`, icon.sizes, icon.src);
    sizes.push(icon.sizes + ' ' + icon.purpose);
  }
  assert.ok(sizes.includes('192x192 any') && sizes.includes('512x512 any') && sizes.includes('512x512 maskable'),
            'icons: ' + sizes);
}));

test('the canvas shows the menu', () => withBrowser(async (context) => {
  const { page } = await open(context, '?seed=7');
  await page.waitForTimeout(500);
  const shot = decodePng(await page.locator('#canvas').screenshot());
  const colours = new Set();
  for (let y = 0; y < shot.height; y += 4)
    for (let x = 0; x < shot.width; x += 4) colours.add(shot.pixel(x, y).map((v) => v >> 4).join());
  assert.ok(colours.size >= 12, `the canvas is nearly blank (${colours.size} colours)`);

  // The play button is drawn where its layout puts it: its orange face fills the middle of its rectangle.
  const play = await page.evaluate(() => window.zigzag.widgetRect('PlayButton'));
  let orange = 0, samples = 0;
  for (let dy = -0.25; dy <= 0.25; dy += 0.05)
    for (let dx = -0.25; dx <= 0.25; dx += 0.05) {
      const x = Math.round((play.x + play.width * (0.5 + dx)) * PHONE.scale);
      const y = Math.round((play.y + play.height * (0.5 + dy)) * PHONE.scale);
      const [r, g, b] = shot.pixel(x, y);
      samples += 1;
      if (r > 200 && g > 120 && g < 215 && b < 130) orange += 1;
    }
  assert.ok(orange >= samples * 0.4, `the play button is not drawn (${orange} of ${samples} samples orange)`);
}));

test('the web button opens the game\'s own about page in a new tab, served beside the game', () => withBrowser(async (context) => {
  const { page, errors } = await open(context, '?seed=7');
  const opened = context.waitForEvent('page', { timeout: 15000 });
  await tapWidget(page, 'WebButton');
  const about = await opened;
  await about.waitForLoadState('domcontentloaded');
  assert.equal(about.url(), `${base}about.html`);
  assert.match(await about.title(), /^Zigzag: about, help and privacy$/);
  for (const section of ['about', 'help', 'store', 'privacy'])
    assert.ok(await about.locator(`#${section}`).isVisible(), `no ${section} section`);
  // The game's tab goes on, and opened no window handle to the page.
  assert.equal(await page.evaluate(() => window.zigzag.state), 'Menu');
  assert.equal(await about.evaluate(() => window.opener), null);
  assert.deepEqual(errors, []);
}));

test('a tap on the play button starts a run, and taps, keys and clicks turn the figure', () => withBrowser(async (context) => {
  const { page, errors } = await open(context, '?seed=7');
  await tapWidget(page, 'PlayButton');
  await page.waitForFunction(() => window.zigzag.state === 'Playing', null, { timeout: 5000 });
  // The figure sets off a second after the run starts.
  await page.waitForFunction(() => window.zigzag.figure[2] > 1, null, { timeout: 5000 });
  // Which way the figure runs sideways, over the next few frames.
  const afterFrames = async (n) => {
    const frame = (await state(page)).frame;
    await page.waitForFunction((f) => window.zigzag.frame >= f, frame + n);
  };
  const trail = [];
  const heading = async () => {
    const a = (await state(page)).figure;
    await afterFrames(4);
    const b = (await state(page)).figure;
    trail.push(a, b);
    return Math.sign(b[0] - a[0]);
  };
  const box = await page.locator('#canvas').boundingBox();
  const away = { x: box.x + box.width / 2, y: box.y + box.height * 0.4 };  // on no widget
  const turns = [
    ['a tap', () => page.touchscreen.tap(away.x, away.y)],
    ['the space key', () => page.keyboard.press('Space')],
    ['a mouse click', () => page.mouse.click(away.x, away.y)],
  ];
  let was = await heading();
  assert.notEqual(was, 0, 'the figure does not move sideways');
  for (const [what, turn] of turns) {
    await turn();
    await afterFrames(2);
    const now = await heading();
    assert.equal(now, -was, `${what} did not swing the figure onto the other diagonal: ${JSON.stringify(trail)}`);
    was = now;
  }
  assert.deepEqual(errors, []);
}));

test('a loss buzzes the phone once, and the menu after it tells how the run went', () => withBrowser(async (context) => {
  const page = context.pages()[0] || await context.newPage();
  // Chromium on a desktop has no motor: the page's navigator.vibrate is
  // replaced by a recorder before the game starts.
  await page.addInitScript(() => {
    window.buzzes = [];
    Object.defineProperty(Navigator.prototype, 'vibrate', {
      configurable: true, value: (ms) => { window.buzzes.push(ms); return true; },
    });
  });
  const { errors } = await open(context, '?seed=7');
  await tapWidget(page, 'PlayButton');
  await page.waitForFunction(() => window.zigzag.figure[2] > 1, null, { timeout: 5000 });
  assert.deepEqual(await page.evaluate(() => window.buzzes), [], 'a buzz before the loss');
  // A turn right away sends the figure off the first path, which runs left.
  const box = await page.locator('#canvas').boundingBox();
  await page.touchscreen.tap(box.x + box.width / 2, box.y + box.height * 0.4);
  await page.waitForFunction(() => window.zigzag.runsLost >= 1 || window.buzzes.length > 0, null, { timeout: 10000 });
  await page.waitForFunction(() => window.zigzag.state === 'Menu' && window.zigzag.frame > 0, null, { timeout: 10000 });
  assert.equal((await page.evaluate(() => window.buzzes)).length, 1);
  assert.ok((await page.evaluate(() => window.buzzes))[0] > 0);
  const result = await page.evaluate(() => window.zigzag.widgetRect('RunResult'));
  assert.ok(result && result.width > 0, 'the reloaded menu shows no result of the run');
  assert.deepEqual(errors, []);
}));

test('the game keeps inside the screen\'s safe area', () => withBrowser(async (context) => {
  const { page, errors } = await open(context, '?seed=7');
  // A phone with a notch and a home bar; Chromium on a desktop reports no
  // insets of its own, so the page's inset properties are set as a notched
  // phone's env(safe-area-inset-*) would set them.
  const insets = { top: 44, bottom: 34 };
  await page.evaluate((i) => {
    document.documentElement.style.setProperty('--inset-top', i.top + 'px');
    document.documentElement.style.setProperty('--inset-bottom', i.bottom + 'px');
    window.dispatchEvent(new Event('resize'));
  }, insets);
  const frame = (await state(page)).frame;
  await page.waitForFunction((f) => window.zigzag.frame >= f + 3, frame);
  const box = await page.locator('#canvas').boundingBox();
  const height = await page.evaluate(() => window.innerHeight);
  assert.ok(box.y >= insets.top - 0.5, `the canvas starts at ${box.y}, under the notch`);
  assert.ok(box.y + box.height <= height - insets.bottom + 0.5, 'the canvas runs under the home bar');
  for (const name of ['PlayButton', 'StoreButton', 'SoundButton', 'WebButton', 'LeaderboardButton']) {
    const r = await page.evaluate((n) => window.zigzag.widgetRect(n), name);
    assert.ok(r, `no ${name}`);
    const top = box.y + r.y, bottom = box.y + r.y + r.height;
    assert.ok(top >= insets.top && bottom <= height - insets.bottom, `${name} outside the safe area: ${JSON.stringify(r)}`);
  }
  assert.deepEqual(errors, []);
}));

test('the built-in player wins a level, and the won level stays unlocked after a reload', async () => {
  const profile = newProfile();
  await withBrowser(async (context) => {
    const { page, errors } = await open(context, '?autoplay=1&levels=1&seed=7');
    await page.waitForFunction(() => window.zigzag.ended, null, { timeout: 90000 });
    let s = await state(page);
    assert.equal(s.exitStatus, 0);
    assert.equal(s.levelsWon, 1);
    assert.equal(s.levelHighest, 2);
    await storeSettled(page);

    // Without ?autoplay nobody presses play: the menu stays, on the level just unlocked.
    await open(context, '');
    await page.waitForTimeout(1500);
    s = await state(page);
    assert.equal(s.state, 'Menu');
    assert.equal(s.levelHighest, 2);
    assert.equal(s.levelPlaying, 2);
    assert.deepEqual(errors, []);
  }, profile);
  // And after the browser itself was closed and opened again.
  await withBrowser(async (context) => {
    const { page } = await open(context, '');
    assert.equal((await state(page)).levelHighest, 2);
  }, profile);
});

test('a damaged stored file is reported and kept aside, and the game starts from defaults', () => withBrowser(async (context) => {
  const { page, errors } = await open(context, '');
  // The first start-up writes the settings itself (the leaderboard id, then
  // the new player's account once signed in): damage the file after that.
  await page.waitForFunction(() => {
    try {
      return Module.FS.readFile('/save/zigzag/settings.json', { encoding: 'utf8' }).includes('__GamesServiceToken');
    } catch (e) {
      return false;
    }
  }, null, { timeout: 10000 });
  await page.evaluate(() => {
    Module.FS.mkdirTree('/save/zigzag');
    Module.FS.writeFile('/save/zigzag/settings.json', '{ "levelHighest": 3,');
    Module.zigzagStore.sync();
  });
  await storeSettled(page);
  await open(context, null);
  await storeSettled(page);
  const s = await state(page);
  assert.equal(s.levelHighest, 1);
  assert.ok(errors.some((e) => /settings: \/save\/zigzag\/settings\.json: .*moved aside to \/save\/zigzag\/settings\.json\.damaged-/.test(e)),
            'no error line about the damaged file: ' + JSON.stringify(errors));
  const files = await page.evaluate(() => Module.FS.readdir('/save/zigzag'));
  assert.ok(files.some((f) => f.startsWith('settings.json.damaged-')), 'the damaged file is gone: ' + files);
}));

test('while the page is hidden game time stands still and the settings are flushed', () => withBrowser(async (context) => {
  const { page, errors } = await open(context, '');
  await page.evaluate(() => {
    window.syncs = 0;
    const sync = Module.zigzagStore.sync;
    Module.zigzagStore.sync = function () { window.syncs += 1; return sync.apply(this, arguments); };
  });
  await setHidden(page, true);
  const hiddenAt = (await state(page)).time;
  await page.waitForTimeout(1000);
  assert.ok((await state(page)).time - hiddenAt < 0.05, 'game time ran on while hidden');
  assert.ok(await page.evaluate(() => window.syncs) >= 1, 'the store was not flushed on hiding');
  await setHidden(page, false);
  await page.waitForTimeout(500);
  const ran = (await state(page)).time - hiddenAt;
  assert.ok(ran > 0.2 && ran < 0.8, `game time after return: ${ran} s for 0.5 s shown`);
  assert.deepEqual(errors, []);
}));

// Watches the game's audio context, the source nodes and timers made on the
// main thread. Headless Chromium lets any page's sound start unasked (the
// page counts as touched from the start); here the context keeps to a
// phone's rule instead: it runs only once resumed from the player's first
// gesture.
const watchAudio = (page) => page.addInitScript(() => {
  const seen = window.audioSeen = { contexts: [], sourceNodes: 0, intervals: 0, gesture: false };
  for (const g of ['touchend', 'pointerup', 'mousedown', 'keydown'])
    window.addEventListener(g, (e) => { if (e.isTrusted) seen.gesture = true; }, true);
  const Base = window.AudioContext;
  window.AudioContext = window.webkitAudioContext = class extends Base {
    constructor(...args) { super(...args); seen.contexts.push(this); super.suspend(); }
    resume() { return seen.gesture ? super.resume() : Promise.reject(new DOMException('no gesture yet', 'NotAllowedError')); }
  };
  const create = BaseAudioContext.prototype.createBufferSource;
  BaseAudioContext.prototype.createBufferSource = function (...args) {
    seen.sourceNodes += 1;
    return create.apply(this, args);
  };
  const interval = window.setInterval;
  window.setInterval = function (...args) { seen.intervals += 1; return interval.apply(this, args); };
});
const audioState = (page) => page.evaluate(() => window.audioSeen.contexts.map((c) => c.state));
const meter = (page) => page.evaluate(() => Module.zigzagAudio.meter());
// What the game's sound player plays over the next `ms`: its loudest sample
// and the frames it played.
async function listen(page, ms) {
  const before = await meter(page);
  await page.waitForTimeout(ms);
  const after = await meter(page);
  return { peak: after.peak, played: after.played - before.played };
}
// Listens in stretches of 300 ms until `heard` holds (at most `tries` times).
async function listenUntil(page, heard, tries = 20) {
  let last = null;
  for (let i = 0; i < tries; ++i) if (heard(last = await listen(page, 300))) return last;
  assert.fail('not heard: ' + JSON.stringify(last));
}

test('sound comes out through the browser, from the first tap on, and pauses while hidden', () => withBrowser(async (context) => {
  const page = context.pages()[0] || await context.newPage();
  await watchAudio(page);
  const { errors } = await open(context, '?seed=7');
  // The context is made after the first frame; no sound before the player touches the page.
  await page.waitForFunction(() => window.audioSeen.contexts.length > 0 && Module.zigzagAudio && Module.zigzagAudio.node,
                             null, { timeout: 10000 });
  assert.equal((await audioState(page)).length, 1, 'the game opened one audio context');
  await page.waitForTimeout(300);
  assert.deepEqual(await audioState(page), ['suspended']);
  assert.equal((await meter(page)).played, 0, 'sound before the first touch');
  await tapWidget(page, 'PlayButton');
  await page.waitForFunction(() => window.audioSeen.contexts[0].state === 'running', null, { timeout: 5000 });
  // The start chime and the music reach the game's sound player as real samples.
  await listenUntil(page, (m) => m.peak > 0.05);

  await setHidden(page, true);
  await page.waitForFunction(() => window.audioSeen.contexts[0].state === 'suspended', null, { timeout: 5000 });
  await setHidden(page, false);
  await page.waitForFunction(() => window.audioSeen.contexts[0].state === 'running', null, { timeout: 5000 });
  assert.deepEqual(errors, []);
}));

test('the sound is mixed in the page and played by its AudioWorklet, and the sound switch silences it', () => withBrowser(async (context) => {
  const page = context.pages()[0] || await context.newPage();
  await watchAudio(page);
  const { errors } = await open(context, '?seed=7');
  await page.waitForFunction(() => Module.zigzagAudio && Module.zigzagAudio.node, null, { timeout: 10000 });
  // The player is a script of the page's own origin, under the page's policy.
  const worklet = await page.request.get(new URL('audio-worklet.js', base).href);
  assert.equal(worklet.status(), 200);
  assert.match(worklet.headers()['content-security-policy'], /script-src 'self'/);
  await page.keyboard.press('Shift');  // a gesture that touches nothing in the game
  await listenUntil(page, (m) => m.peak > 0.05);

  // Off: once what was mixed before the tap has played out, the worklet
  // plays on, silence only. On: the click and the music again.
  await tapWidget(page, 'SoundButton');
  await listenUntil(page, (m) => m.peak === 0 && m.played > 0);
  const off = await listen(page, 1000);
  assert.equal(off.peak, 0, 'sound with the switch off');
  assert.ok(off.played > 0, 'the worklet stopped playing');
  await tapWidget(page, 'SoundButton');
  await listenUntil(page, (m) => m.peak > 0.05);

  // No buffer source nodes and no timers on the main thread for the sound;
  // the mix goes over in blocks, a few a second.
  assert.deepEqual(await page.evaluate(() => [window.audioSeen.sourceNodes, window.audioSeen.intervals]), [0, 0]);
  assert.ok((await meter(page)).blocks > 2);
  assert.deepEqual(errors, []);
}));

// Without the sound player the game says so in one line and plays on silent.
for (const { name, prepare, line } of [
  { name: 'a browser without AudioWorklet', line: /^audio: web audio: this browser has no AudioWorklet.*; running without sound/,
    prepare: (page) => page.addInitScript(() => { delete window.AudioWorkletNode; }) },
  { name: 'a player module that does not load', line: /^audio: web audio: audio-worklet\.js did not load \(.*\); running without sound/,
    // (The worklet's own request is not one that page.route sees: the page asks for a file that is not there.)
    prepare: (page) => page.addInitScript(() => {
      const add = AudioWorklet.prototype.addModule;
      AudioWorklet.prototype.addModule = function (url, ...rest) { return add.call(this, url.replace('audio-worklet', 'no-such'), ...rest); };
    }) },
]) {
  test(`the game plays on without sound: ${name}`, () => withBrowser(async (context) => {
    const page = context.pages()[0] || await context.newPage();
    await prepare(page);
    const said = [];  // the game's notes go to the console's log, its errors to its errors
    page.on('console', (m) => said.push(m.text()));
    const { errors } = await open(context, '?seed=7');
    await page.waitForFunction(() => window.zigzag.frame > 30, null, { timeout: 30000 });
    await tapWidget(page, 'PlayButton');
    await page.waitForFunction(() => window.zigzag.state === 'Playing', null, { timeout: 5000 });
    const lines = said.filter((e) => /^audio: /.test(e));
    assert.equal(lines.length, 1, JSON.stringify(said));
    assert.match(lines[0], line);
    assert.deepEqual(errors.filter((e) => !/^audio: |Failed to load resource/.test(e)), []);
  }));
}

test('without WebGL 2 the page says so plainly', () => withBrowser(async (context) => {
  const page = context.pages()[0] || await context.newPage();
  await page.addInitScript(() => {
    const get = HTMLCanvasElement.prototype.getContext;
    HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
      return kind === 'webgl2' ? null : get.call(this, kind, ...rest);
    };
  });
  await page.goto(base);
  await page.waitForSelector('#failure:not([hidden])', { timeout: 10000 });
  assert.match(await page.textContent('#message'), /needs WebGL 2/);
}));

// The page compiles the wasm itself, from its first script on: a wasm that
// does not come is said plainly, and one sent under another type than
// application/wasm (which streaming refuses) is compiled from its bytes.
for (const { name, answer, expect } of [
  { name: 'a wasm that cannot be had is reported', answer: { status: 404, body: 'gone' }, expect: 'failure' },
  { name: 'a wasm sent as another type still runs', answer: { contentType: 'application/octet-stream' }, expect: 'runs' },
]) {
  test(`the page's own wasm compile: ${name}`, () => withBrowser(async (context) => {
    const page = context.pages()[0] || await context.newPage();
    const asked = [];
    await page.route('**/zigzag.wasm', async (route) => {
      asked.push(route.request().url());
      if (answer.status) return route.fulfill(answer);
      return route.fulfill({ status: 200, contentType: answer.contentType, body: readFileSync(path.join(site, 'zigzag.wasm')) });
    });
    await page.goto(base);
    if (expect === 'failure') {
      await page.waitForSelector('#failure:not([hidden])', { timeout: 30000 });
      assert.match(await page.textContent('#message'), /Could not load the game \(.*zigzag\.wasm: HTTP 404/);
      assert.equal(await page.evaluate(() => window.zigzag.frame), -1);
    } else {
      await page.waitForFunction(() => window.zigzag && window.zigzag.frame >= 3, null, { timeout: 30000 });
      assert.equal(await page.isHidden('#failure'), true);
    }
    // The page asked for the wasm once (and once more for the compile from
    // its bytes); the game's script asked for it not at all.
    assert.equal(asked.length, expect === 'runs' ? 2 : 1, JSON.stringify(asked));
  }));
}

// Resolves once the service worker's offline copy holds the game's files.
const offlineCopyMade = (page) => page.evaluate(async () => {
  await navigator.serviceWorker.ready;
  for (;;) {
    const name = (await caches.keys()).find((k) => k.startsWith('zigzag-'));
    if (name) {
      const kept = (await (await caches.open(name)).keys()).map((r) => new URL(r.url).pathname);
      if (kept.includes('/zigzag.data') && kept.includes('/index.html')) return kept;
    }
    await new Promise((r) => setTimeout(r, 100));
  }
});

test('a first visit downloads every file once: the offline copy is made of 304 answers', async () => {
  const relay = await startRelay(base);
  try {
    await withBrowser(async (context) => {
      const { page, errors } = await open(context, '', relay.base);
      await offlineCopyMade(page);
      const files = relay.exchanges.filter((e) => e.method === 'GET' && !e.path.startsWith('/v1/'));
      const byPath = new Map();
      for (const e of files) byPath.set(e.path, [...(byPath.get(e.path) || []), e]);
      for (const [file, answers] of byPath) {
        const full = answers.filter((e) => e.status === 200);
        assert.equal(full.length, 1, `${file} came ${full.length} times in full: ${JSON.stringify(answers)}`);
        // Any second request for it was a revalidation with the tag of the first answer.
        for (const again of answers.filter((e) => e.status !== 200)) {
          assert.equal(again.status, 304, `${file}: ${JSON.stringify(again)}`);
          assert.ok(again.ifNoneMatch, `${file} asked again without its tag`);
        }
      }
      // The game's three files came once each, brotli-packed, and the worker revalidated them.
      for (const file of ['/zigzag.js', '/zigzag.wasm', '/zigzag.data']) {
        const answers = byPath.get(file) || [];
        assert.equal(answers[0] && answers[0].encoding, 'br', `${file}: ${JSON.stringify(answers)}`);
        assert.ok(answers.some((e) => e.status === 304), `${file} was not revalidated for the offline copy`);
      }
      assert.deepEqual(errors, []);
    });
  } finally {
    relay.close();
  }
});

test('the server revalidates its files with ETag and Last-Modified, and packs them as the client accepts', async () => {
  const wasm = readFileSync(path.join(site, 'zigzag.wasm'));
  const get = (headers) => fetch(base + 'zigzag.wasm', { headers });
  const br = await get({ 'Accept-Encoding': 'gzip, br' });
  assert.equal(br.status, 200);
  // fetch in node decodes brotli itself; the bytes are the build's own.
  assert.equal(br.headers.get('content-encoding'), 'br');
  assert.ok(Buffer.from(await br.arrayBuffer()).equals(wasm), 'the wasm came back changed');
  const tag = br.headers.get('etag'), modified = br.headers.get('last-modified');
  assert.match(tag, /^"[0-9a-f]+-br"$/);
  const cases = [
    [{ 'If-None-Match': tag }, 304],
    [{ 'If-None-Match': 'W/' + tag + ', "other"' }, 304],
    [{ 'If-None-Match': '"other"' }, 200],
    [{ 'If-Modified-Since': modified }, 304],
    [{ 'If-Modified-Since': 'Thu, 01 Jan 1970 00:00:01 GMT' }, 200],
    // If-None-Match decides when both are sent.
    [{ 'If-None-Match': '"other"', 'If-Modified-Since': modified }, 200],
  ];
  for (const [headers, status] of cases) {
    const r = await get({ 'Accept-Encoding': 'br', ...headers });
    assert.equal(r.status, status, JSON.stringify(headers));
    if (status === 304) {
      assert.equal((await r.arrayBuffer()).byteLength, 0);
      assert.equal(r.headers.get('etag'), tag);
    }
  }
});

test('the page asks the browser to keep its storage', () => withBrowser(async (context) => {
  const page = context.pages()[0] || await context.newPage();
  await page.addInitScript(() => {
    window.persistAsked = 0;
    const persist = StorageManager.prototype.persist;
    StorageManager.prototype.persist = function () { window.persistAsked += 1; return persist.call(this); };
  });
  const { errors } = await open(context, '?seed=7');
  await page.waitForFunction(() => window.zigzag.persisted !== null, null, { timeout: 10000 });
  const seen = await page.evaluate(async () => ({ asked: window.persistAsked, answer: window.zigzag.persisted,
                                                  now: await navigator.storage.persisted() }));
  assert.equal(seen.asked, 1);
  // What the page keeps is the browser's own answer.
  assert.equal(seen.answer, seen.now);
  assert.deepEqual(errors, []);
}));

// How sharp the edges in a region of a picture are: the 99th percentile of
// the brightness step between neighbouring pixels, over the region's range.
function edgeSharpness(shot, x0, y0, x1, y1) {
  const light = (x, y) => { const [r, g, b] = shot.pixel(x, y); return 0.299 * r + 0.587 * g + 0.114 * b; };
  const steps = [];
  let lo = 255, hi = 0;
  for (let y = y0; y < y1; ++y)
    for (let x = x0; x < x1 - 1; ++x) {
      const a = light(x, y), b = light(x + 1, y);
      lo = Math.min(lo, a), hi = Math.max(hi, a);
      steps.push(Math.abs(b - a));
    }
  steps.sort((p, q) => p - q);
  return hi > lo ? steps[Math.floor(0.99 * (steps.length - 1))] / (hi - lo) : 0;
}

test('at a device pixel ratio of 3 the game draws at most 1.5 M pixels, with crisp text and taps in place', async () => {
  // The menu's title at ratio 2 (drawn at full density) and at 3 (scaled up).
  const look = (scale) => withBrowser(async (context) => {
    const { page, errors } = await open(context, '?seed=7');
    await page.waitForTimeout(500);
    const canvas = await page.evaluate(() => {
      const c = document.getElementById('canvas');
      return { w: c.width, h: c.height, cw: c.clientWidth, ch: c.clientHeight };
    });
    const title = await page.evaluate(() => window.zigzag.widgetRect('Title'));
    const play = await page.evaluate(() => window.zigzag.widgetRect('PlayButton'));
    const shot = decodePng(await page.locator('#canvas').screenshot());
    const k = shot.width / canvas.cw;
    const sharp = edgeSharpness(shot, Math.round((title.x + title.width * 0.2) * k), Math.round((title.y + title.height * 0.25) * k),
                                Math.round((title.x + title.width * 0.8) * k), Math.round((title.y + title.height * 0.75) * k));
    // A tap lands where the button is drawn.
    await tapWidget(page, 'PlayButton');
    await page.waitForFunction(() => window.zigzag.state === 'Playing', null, { timeout: 5000 });
    assert.deepEqual(errors, []);
    return { canvas, play, sharp, shotWidth: shot.width };
  }, newProfile(), { scale });
  const full = await look(2), dense = await look(3);
  const c = dense.canvas;
  assert.deepEqual([c.cw, c.ch], [PHONE.width, PHONE.height]);
  assert.equal(dense.shotWidth, 3 * PHONE.width);
  assert.ok(c.w * c.h <= 1.5e6, `${c.w}x${c.h} drawn at ratio 3`);
  assert.ok(c.w * c.h > 1.45e6, `${c.w}x${c.h}: fewer pixels than the budget allows`);
  assert.ok(Math.abs(c.w / c.h - PHONE.width / PHONE.height) < 0.002, `${c.w}x${c.h} is not the screen's shape`);
  // The layout is the same in CSS pixels.
  for (const key of ['x', 'y', 'width', 'height'])
    assert.ok(Math.abs(dense.play[key] - full.play[key]) <= 1, `the play button moved: ${JSON.stringify([full.play, dense.play])}`);
  // Text scaled up by 1.18 keeps nearly the edges it has drawn at full density
  // (a canvas at CSS resolution, scaled up 3 times, keeps about a third).
  assert.ok(dense.sharp >= 0.55 * full.sharp, `text edges ${dense.sharp.toFixed(3)} at ratio 3 against ${full.sharp.toFixed(3)} at 2`);
});

test('a run shared as a link (?replay=ID) plays as the page opens; a value of another form reaches nothing', async () => {
  // A run on the page's board: the built-in player wins two levels and the
  // game posts level 3 with the replay of its level-2 win.
  await withBrowser(async (context) => {
    const { page } = await open(context, '?autoplay=1&levels=2&seed=7');
    await page.waitForFunction(() => window.zigzag.ended, null, { timeout: 120000 });
  });
  let id = '';
  for (let i = 0; i < 150 && !id; ++i) {
    const answer = await (await fetch(base + 'v1/leaderboards/com.quernfold.zigzag/top?limit=10')).json();
    id = (answer.entries || []).map((e) => e.replay).find((r) => typeof r === 'string') || '';
    if (!id) await new Promise((resolve) => setTimeout(resolve, 200));
  }
  assert.match(id, /^[0-9a-f]{32}$/, 'the board entry carries its replay');

  // Someone else opens the link: the run plays at once, the replay's level.
  await withBrowser(async (context) => {
    const page = context.pages()[0] || await context.newPage();
    const fetched = [];
    page.on('request', (r) => { if (r.url().includes('/v1/replays/')) fetched.push(new URL(r.url()).pathname); });
    // (a tester's ?autoplay=1 beside it gives way to the shared run)
    const { errors } = await open(context, '?replay=' + id + '&autoplay=1');
    await page.waitForFunction(() => window.zigzag.state === 'Playing', null, { timeout: 30000 });
    const s = await state(page);
    assert.equal(s.levelPlaying, 2);
    assert.equal(s.levelHighest, 1, 'watching unlocks nothing');
    assert.deepEqual(fetched, ['/v1/replays/' + id]);
    assert.deepEqual(errors, []);
  });

  // Anything but an id of the service's form: no request, the menu as usual.
  await withBrowser(async (context) => {
    const page = context.pages()[0] || await context.newPage();
    const fetched = [], warned = [];
    page.on('request', (r) => { if (r.url().includes('/v1/replays')) fetched.push(r.url()); });
    page.on('console', (m) => { if (m.type() === 'warning' && m.text().includes('not a replay id')) warned.push(m.text()); });
    const bad = ['..%2F..%2Fv1%2Fhealth', id.toUpperCase(), id.slice(1), id + '0', '%3Cimg%20src%3Dx%3E', ''];
    for (const value of bad) {
      await open(context, '?replay=' + value);
      await page.waitForTimeout(800);
      assert.equal((await state(page)).state, 'Menu', value);
    }
    assert.deepEqual(fetched, []);
    assert.equal(warned.length, bad.length);
  });
});

test('with the network cut after the first visit, the page still loads and plays', () => withBrowser(async (context) => {
  const { page, errors } = await open(context, '?seed=3');
  const cached = await page.evaluate(async () => {
    await navigator.serviceWorker.ready;
    const name = (await caches.keys()).find((k) => k.startsWith('zigzag-'));
    const files = await (await caches.open(name)).keys();
    return files.map((r) => new URL(r.url).pathname);
  });
  for (const f of ['/', '/index.html', '/zigzag.js', '/zigzag.wasm', '/zigzag.data', '/audio-worklet.js', '/manifest.webmanifest'])
    assert.ok(cached.includes(f), `${f} is not kept offline`);

  server.kill();
  await new Promise((resolve) => server.once('exit', resolve));
  await context.setOffline(true);
  await open(context, '?seed=3');
  await tapWidget(page, 'PlayButton');
  await page.waitForFunction(() => window.zigzag.state === 'Playing', null, { timeout: 5000 });
  // Offline the backend check cannot reach the service and says so once, and
  // the ads that load meanwhile fail with a network error; the game plays on
  // signed out. Anything else is a fault.
  const unexpected = errors.filter((e) => !/^error: Could not resolve all backend dependencies: Unavailable/.test(e)
                                         && !/^error: (Banner view|Rewarded ad|interstitial ad) failed to load an ad with error : Network error/.test(e)
                                         && !/Failed to load resource|ERR_INTERNET_DISCONNECTED/.test(e));
  assert.deepEqual(unexpected, []);
}));

// The offline cache: every file of the game is kept at install, and every
// request for one of them is answered from the cache first, so the second
// visit starts with no network at all. A new build comes with a new version,
// whose cache replaces the old one once it is complete.
'use strict';
const VERSION = '@ZIGZAG_WEB_VERSION@';
const FILES = [@ZIGZAG_WEB_FILES@];
const CACHE = 'zigzag-' + VERSION;

// The page has just loaded these files, so the browser's cache holds them:
// each request here is a revalidation that the server answers 304 with no
// body. The page itself is kept under both its names from one answer.
self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE)
    .then((cache) => cache.addAll(FILES.filter((f) => f !== 'index.html'))
      .then(() => cache.match('./'))
      .then((page) => cache.put('index.html', page)))
    .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(
    caches.keys()
      .then((keys) => Promise.all(keys.filter((k) => k.startsWith('zigzag-') && k !== CACHE).map((k) => caches.delete(k))))
      .then(() => self.clients.claim()));
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  // The page's parameters (?seed=7 ...) do not change what the files are.
  event.respondWith(caches.open(CACHE)
    .then((cache) => cache.match(request, { ignoreSearch: true }))
    .then((hit) => hit || fetch(request)));
});

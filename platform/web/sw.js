// SPDX-License-Identifier: MIT
// The split page's service worker. Once the page has been opened where
// workers may run (https, or this machine), its files come from the cache
// first and are fetched again behind it, so that the page opens without a
// network and installs to a home screen; the next load has what the server
// had at the last.
const files = ['cutcube.html', 'cutcube.js', 'cutcube.wasm', 'cutcube.css', 'icon.svg', 'icon-180.png',
               'icon-192.png', 'icon-512.png', 'cutcube.webmanifest', 'first-frame.png'];

self.addEventListener('install', event => {
  event.waitUntil(caches.open('cutcube').then(cache => cache.addAll(files)).then(() => self.skipWaiting()));
});
self.addEventListener('activate', event => event.waitUntil(self.clients.claim()));

self.addEventListener('fetch', event => {
  const request = event.request;
  if (request.method != 'GET' || new URL(request.url).origin != location.origin) return;
  event.respondWith(caches.open('cutcube').then(async cache => {
    const kept = await cache.match(request);
    const fresh = fetch(request).then(response => {
      if (response.ok) cache.put(request, response.clone());
      return response;
    });
    if (!kept) return fresh;
    event.waitUntil(fresh.catch(() => {}));
    return kept;
  }));
});

// Keeps the page usable offline once it has been loaded: every file of the
// page is cached when the worker is installed, and each request goes to the
// network first, the cache answering only when the network does not.
"use strict";
const cacheName = "console-exercises";
const files = ["./", "index.html", "style.css", "page.js", "runner.js", "xterm.mjs", "xterm.css", "programs.json"];

self.addEventListener("install", (event) => {
  event.waitUntil(
    (async () => {
      const cache = await caches.open(cacheName);
      const programs = await (await fetch("programs.json")).json();
      await cache.addAll(files.concat(programs.map((p) => `bin/${p.name}.wasm`)));
      await self.skipWaiting();
    })(),
  );
});

self.addEventListener("activate", (event) => event.waitUntil(self.clients.claim()));

self.addEventListener("fetch", (event) => {
  const request = event.request;
  if (request.method !== "GET" || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith(
    (async () => {
      const cache = await caches.open(cacheName);
      try {
        const response = await fetch(request);
        if (response.ok) await cache.put(request, response.clone());
        return response;
      } catch (error) {
        const cached = await cache.match(request, { ignoreSearch: true });
        if (cached) return cached;
        throw error;
      }
    })(),
  );
});

// Keeps the page usable offline once it has been loaded: every file of the
// page is cached when the worker is installed, each on its own, so that one
// that fails (a module missing from the server) takes nothing away from the
// others; it is cached the next time the page fetches it. Each request goes
// to the network first, the cache answering only when the network does not
// or answers with an error.
"use strict";
const cacheName = "exercices-en-console";
const files = [
  "./",
  "index.html",
  "style.css",
  "page.js",
  "terminal.js",
  "output.js",
  "protocol.js",
  "session.js",
  "controls.js",
  "routing.js",
  "runner.js",
  "xterm.mjs",
  "xterm.css",
  "addon-fit.mjs",
  "programs.json",
];

self.addEventListener("install", (event) => {
  event.waitUntil(
    (async () => {
      const cache = await caches.open(cacheName);
      let modules = [];
      try {
        const programs = await (await fetch("programs.json")).json();
        modules = programs.map((p) => `bin/${p.name}.wasm`);
      } catch {
        // Without the list, the modules are cached as they are fetched.
      }
      await Promise.allSettled(files.concat(modules).map((file) => cache.add(file)));
      await self.skipWaiting();
    })(),
  );
});

// Caches of earlier versions of the page are dropped.
self.addEventListener("activate", (event) =>
  event.waitUntil(
    (async () => {
      for (const name of await caches.keys()) if (name !== cacheName) await caches.delete(name);
      await self.clients.claim();
    })(),
  ),
);

self.addEventListener("fetch", (event) => {
  const request = event.request;
  if (request.method !== "GET" || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith(
    (async () => {
      const cache = await caches.open(cacheName);
      let response;
      try {
        response = await fetch(request);
      } catch (error) {
        const cached = await cache.match(request, { ignoreSearch: true });
        if (cached) return cached;
        throw error;
      }
      if (response.ok) {
        await cache.put(request, response.clone());
        return response;
      }
      return (await cache.match(request, { ignoreSearch: true })) || response;
    })(),
  );
});

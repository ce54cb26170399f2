// Keeps the page usable offline once it has been loaded, and a visit after
// the first quick on a slow network.
//
// Every file of the page but the page itself is named by its content (its
// address ends in "?v=" and its content's hash; the build writes the list
// below). Such a file never changes, so it is answered from the cache
// first, and fetched only when it is not there. A new build of the page
// changes this script's list, which makes the browser install it again:
// the install fetches only the files that are not cached yet, that is
// those that changed, and the old ones are dropped once it takes over.
// Each file is cached on its own, so that one that fails (a module missing
// from the server) takes nothing away from the others; it is cached the
// next time the page fetches it.
//
// The page itself (its HTML, which names the files) goes to the network
// first, which answers "not modified" when it is the same; the cache
// answers when the network does not, or answers with an error.
"use strict";
const cacheName = "exercices-en-console";
const files = /*@FILES@*/[];
const page = new URL("./", self.location).href;
const wanted = new Set(files.map((file) => new URL(file, self.location).href).concat(page));

self.addEventListener("install", (event) => {
  event.waitUntil(
    (async () => {
      const cache = await caches.open(cacheName);
      const missing = [];
      for (const file of files) if (!(await cache.match(file))) missing.push(file);
      await Promise.allSettled([cache.add("./"), ...missing.map((file) => cache.add(file))]);
      await self.skipWaiting();
    })(),
  );
});

// What an earlier build of the page had cached, and caches of other names,
// are dropped.
self.addEventListener("activate", (event) =>
  event.waitUntil(
    (async () => {
      for (const name of await caches.keys()) if (name !== cacheName) await caches.delete(name);
      const cache = await caches.open(cacheName);
      for (const request of await cache.keys()) if (!wanted.has(request.url)) await cache.delete(request);
      await self.clients.claim();
    })(),
  ),
);

async function networkFirst(request, cache) {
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
}

async function cacheFirst(request, cache) {
  const cached = await cache.match(request);
  if (cached) return cached;
  const response = await fetch(request);
  if (response.ok) await cache.put(request, response.clone());
  return response;
}

self.addEventListener("fetch", (event) => {
  const request = event.request;
  const url = new URL(request.url);
  if (request.method !== "GET" || url.origin !== self.location.origin) return;
  event.respondWith(
    (async () => {
      const cache = await caches.open(cacheName);
      if (request.mode === "navigate" && (url.href.split(/[?#]/)[0] === page || url.pathname.endsWith("/index.html")))
        return networkFirst(new Request(page), cache);
      return url.searchParams.has("v") ? cacheFirst(request, cache) : networkFirst(request, cache);
    })(),
  );
});

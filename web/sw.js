// Keeps the page's own files so that it opens and converts without a network once loaded.
"use strict";
const CACHE = "tonebridge-v1";
const FILES = ["./", "index.html", "style.css", "app.js", "zip.js", "tonebridge.js",
               "tonebridge.wasm"];
self.addEventListener("install", (e) => {
  e.waitUntil(caches.open(CACHE).then((c) => c.addAll(FILES)));
});
self.addEventListener("fetch", (e) => {
  // The network first, so a new build is seen at once; the kept copy when offline.
  e.respondWith(
    fetch(e.request)
      .then((r) => {
        const copy = r.clone();
        caches.open(CACHE).then((c) => c.put(e.request, copy));
        return r;
      })
      .catch(() => caches.match(e.request))
  );
});

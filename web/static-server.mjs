// The page's folder served as any static host serves it, on this machine
// only, for the browser tests and the bench:
//
//   const server = await serveFolder(root);   // server.address, server.close()
//
// Each answer carries its content's tag (ETag), and a request that names the
// tag it holds is answered "not modified" (304), without the bytes. An
// address that names its content (`?v=` and the content's hash, as the
// page's files are named) may be kept as it is; any other is asked about
// again at each use. For the tests: the paths of `server.missing` answer
// 404, as from a server that lacks them; those of `server.held` wait until
// `server.release(path)`; `server.requests` lists what was asked for, as
// [path, status] pairs; `server.serve(folder)` serves another folder from
// then on (a new build of the page at the same address).
import crypto from "node:crypto";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";

const types = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".mjs": "text/javascript",
  ".css": "text/css",
  ".json": "application/json",
  ".wasm": "application/wasm",
};

export async function serveFolder(root) {
  root = path.resolve(root);
  const tags = new Map();
  const waiting = new Map();
  const missing = new Set();
  const held = new Set();
  const requests = [];
  // A file's tag, from its bytes, made again when it changed.
  function tagOf(full, stat) {
    const known = tags.get(full);
    if (known && known.mtime === stat.mtimeMs && known.size === stat.size) return known.tag;
    const tag = `"${crypto.createHash("sha256").update(fs.readFileSync(full)).digest("base64url").slice(0, 22)}"`;
    tags.set(full, { mtime: stat.mtimeMs, size: stat.size, tag });
    return tag;
  }
  function answer(request, response, file) {
    const url = new URL(request.url, "http://localhost");
    const full = path.join(root, path.normalize(file));
    const stat = full.startsWith(root + path.sep) && fs.existsSync(full) ? fs.statSync(full) : null;
    if (missing.has(file) || !stat || !stat.isFile()) {
      requests.push([file, 404]);
      response.writeHead(404);
      response.end();
      return;
    }
    const tag = tagOf(full, stat);
    const headers = {
      ETag: tag,
      "Cache-Control": url.searchParams.has("v") ? "public, max-age=31536000, immutable" : "no-cache",
    };
    if (request.headers["if-none-match"] === tag) {
      requests.push([file, 304]);
      response.writeHead(304, headers);
      response.end();
      return;
    }
    requests.push([file, 200]);
    response.writeHead(200, { ...headers, "Content-Type": types[path.extname(full)] || "application/octet-stream" });
    fs.createReadStream(full).pipe(response);
  }
  const server = http.createServer((request, response) => {
    let file = decodeURIComponent(new URL(request.url, "http://localhost").pathname);
    if (file.endsWith("/")) file += "index.html";
    if (held.has(file)) {
      if (!waiting.has(file)) waiting.set(file, []);
      waiting.get(file).push(() => answer(request, response, file));
    } else answer(request, response, file);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    address: `http://127.0.0.1:${server.address().port}/`,
    missing,
    held,
    requests,
    serve(folder) {
      root = path.resolve(folder);
    },
    release(file) {
      held.delete(file);
      for (const go of waiting.get(file) || []) go();
      waiting.delete(file);
    },
    close() {
      return new Promise((resolve) => {
        server.close(resolve);
        server.closeAllConnections();
      });
    },
  };
}

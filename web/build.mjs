// Writes the page's generated files.
//
//   node build.mjs page --programs FILE --texts exercises.json --template index.html
//                       --worker sw.js --out DIR --named FILE...
//     FILE is the build tree's manifest of the registered programs, in order:
//     {"programs": [{"name", "reads", "filter", ...}, ...]}. Writes DIR/index.html, with the
//     list in the HTML itself and each program's statement, DIR/programs.json,
//     and DIR/sw.js. Every program must have its French texts in
//     exercises.json, and exercises.json no other.
//
//     Every other file of the page (the FILEs, in DIR already, the modules
//     under bin/) is named by its content: its address carries "?v=" and the start of
//     its content's hash, so that a cache may keep it for as long as it
//     exists, and a new build changes the addresses of the files that
//     changed only. The template names them as @NAME@; its @IMPORTS@ is
//     the import map that sends each module's plain name (as the modules
//     import one another) to its address, @FILES@ every address, for the
//     page's scripts, and the service worker's /*@FILES@*/[] the same list.
//   node build.mjs compress FILE...
//     Writes FILE.gz beside each FILE (gzip -9, no name or time in it), for
//     a server that sends them precompressed.
import crypto from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import zlib from "node:zlib";

const [mode, ...rest] = process.argv.slice(2);

function fail(message) {
  console.error(`build.mjs: ${message}`);
  process.exit(1);
}

const escapeHtml = (s) =>
  s.replaceAll("&", "&amp;").replaceAll("<", "&lt;").replaceAll(">", "&gt;").replaceAll('"', "&quot;");

if (mode === "page") {
  const options = {};
  const at = rest.indexOf("--named");
  const named = at >= 0 ? rest.slice(at + 1) : [];
  const given = at >= 0 ? rest.slice(0, at) : rest;
  for (let i = 0; i + 1 < given.length; i += 2) options[given[i].replace(/^--/, "")] = given[i + 1];
  const registered = JSON.parse(fs.readFileSync(options.programs, "utf8")).programs;
  const texts = JSON.parse(fs.readFileSync(options.texts, "utf8"));
  const names = registered.map((p) => p.name);
  const missing = names.filter((name) => !texts[name]);
  const extra = Object.keys(texts).filter((name) => !names.includes(name));
  if (missing.length) fail(`no French summary and statement in exercises.json for ${missing.join(", ")}`);
  if (extra.length) fail(`exercises.json describes programs that are not registered: ${extra.join(", ")}`);
  const programs = registered.map((p) => {
    const { summary, statement } = texts[p.name];
    if (!summary || !statement) fail(`${p.name}: exercises.json needs both a summary and a statement`);
    return { name: p.name, reads: p.reads || null, filter: p.filter === true, summary, statement };
  });
  const items = programs
    .map(
      (p) =>
        `          <li><a href="#${p.name}" data-name="${p.name}">${p.name}</a>\n` +
        `            <span>${escapeHtml(p.summary)}</span></li>`,
    )
    .join("\n");
  // Inside a script element only "</" could end it early.
  const data = JSON.stringify(programs).replaceAll("</", "<\\/");
  const template = fs.readFileSync(options.template, "utf8");
  for (const placeholder of ["@PROGRAMS@", "@EXERCISES@", "@IMPORTS@", "@FILES@"])
    if (!template.includes(placeholder)) fail(`${options.template} lacks its placeholder ${placeholder}`);
  const worker = fs.readFileSync(options.worker, "utf8");
  if (!worker.includes("/*@FILES@*/[]")) fail(`${options.worker} lacks its placeholder /*@FILES@*/[]`);
  const versioned = named.map((file) => path.relative(options.out, file).split(path.sep).join("/")).sort();
  for (const p of programs) if (!versioned.includes(`bin/${p.name}.wasm`)) fail(`bin/${p.name}.wasm is not among the files named`);
  const files = {};
  for (const name of versioned) {
    const hash = crypto.createHash("sha256").update(fs.readFileSync(`${options.out}/${name}`)).digest("base64url");
    files[name] = `${name}?v=${hash.slice(0, 16)}`;
  }
  const imports = {};
  for (const name of versioned) if (/\.m?js$/.test(name) && name !== "runner.js") imports[`./${name}`] = `./${files[name]}`;
  // The files' names first: the texts put in after may hold anything.
  const page = template
    .replace(/@([\w/-]+\.[a-z]+)@/g, (whole, name) => {
      if (!files[name]) fail(`${options.template} names ${name}, which is not in ${options.out}`);
      return files[name];
    })
    .replace("@IMPORTS@", JSON.stringify({ imports }))
    .replace("@FILES@", JSON.stringify(files))
    .replace("@PROGRAMS@", () => items)
    .replace("@EXERCISES@", () => data);
  fs.writeFileSync(`${options.out}/index.html`, page);
  fs.writeFileSync(`${options.out}/programs.json`, JSON.stringify(programs, null, 1) + "\n");
  fs.writeFileSync(`${options.out}/sw.js`, worker.replace("/*@FILES@*/[]", JSON.stringify(Object.values(files))));
} else if (mode === "compress") {
  for (const file of rest) fs.writeFileSync(`${file}.gz`, zlib.gzipSync(fs.readFileSync(file), { level: 9 }));
} else {
  fail("usage: node build.mjs page --programs FILE --texts FILE --template FILE --worker FILE --out DIR --named FILE... | compress FILE...");
}

// Writes the page's generated files.
//
//   node build.mjs page --programs FILE --texts exercises.json --template index.html --out DIR
//     FILE is the build tree's manifest of the registered programs, in order:
//     {"programs": [{"name", "reads", "filter", ...}, ...]}. Writes DIR/index.html, with the
//     list in the HTML itself and each program's statement, and
//     DIR/programs.json. Every program must have its French texts in
//     exercises.json, and exercises.json no other.
//   node build.mjs compress FILE...
//     Writes FILE.gz beside each FILE (gzip -9, no name or time in it), for
//     a server that sends them precompressed.
import fs from "node:fs";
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
  for (let i = 0; i + 1 < rest.length; i += 2) options[rest[i].replace(/^--/, "")] = rest[i + 1];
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
  if (!template.includes("@PROGRAMS@") || !template.includes("@EXERCISES@")) fail(`${options.template} lacks its placeholders`);
  fs.mkdirSync(options.out, { recursive: true });
  fs.writeFileSync(`${options.out}/index.html`, template.replace("@PROGRAMS@", items).replace("@EXERCISES@", data));
  fs.writeFileSync(`${options.out}/programs.json`, JSON.stringify(programs, null, 1) + "\n");
} else if (mode === "compress") {
  for (const file of rest) fs.writeFileSync(`${file}.gz`, zlib.gzipSync(fs.readFileSync(file), { level: 9 }));
} else {
  fail("usage: node build.mjs page --programs FILE --texts FILE --template FILE --out DIR | compress FILE...");
}

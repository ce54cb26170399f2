// Browser tests of the page: served on a local port, driven in headless
// chromium through puppeteer-core. Each case is typed into the page's
// terminal line by line, each line once the program waits for it, and the
// bytes the program wrote (the page's own capture of standard output) and
// its exit status must equal the native program's for the same input.
// Then the page as a student meets it, one scenario per behaviour: without
// scripts, at several screen sizes, by keyboard and by its buttons, with a
// long output, with a module missing, and under an accessibility audit
// (axe-core) that allows no serious or critical violation.
//
//   node browser.mjs --page DIR --native DIR --modules NODE_MODULES --programs FILE
//
// FILE lists the registered programs in order ({"programs": [{"name"}, ...]}).
//
// Exits 0 when every check passes, 1 when one fails, and 77 (skipped) only
// where chromium cannot be found or started. Timings are printed, never
// checked.
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import { createRequire } from "node:module";
import path from "node:path";

const SKIP = 77;
const options = {};
for (let i = 2; i + 1 < process.argv.length; i += 2) options[process.argv[i].replace(/^--/, "")] = process.argv[i + 1];

function fail(message) {
  console.error(`browser tests: ${message}`);
  process.exit(1);
}

if (!options.page || !fs.existsSync(path.join(options.page, "index.html"))) fail(`no page built in ${options.page}`);
if (!options.native || !fs.existsSync(path.join(options.native, "statistiques")))
  fail(
    `the native programs are missing from "${options.native || ""}": build the release preset first ` +
      "(cmake --workflow --preset release), or set NATIVE_PROGRAMS_DIR",
  );
const require = createRequire(path.resolve(options.modules, "..", "package.json"));
const puppeteer = require("puppeteer-core");
const { AxePuppeteer } = require("@axe-core/puppeteer");
const registered = JSON.parse(fs.readFileSync(options.programs, "utf8")).programs.map((p) => p.name);

// Chromium: the CHROMIUM setting, or the first of the usual names on PATH.
function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const name of ["chromium", "chromium-browser", "google-chrome", "google-chrome-stable"])
    for (const dir of (process.env.PATH || "").split(path.delimiter)) {
      const candidate = path.join(dir, name);
      if (fs.existsSync(candidate)) return candidate;
    }
  return null;
}

// The page, served as any static host would serve it; the files of `missing`
// answer 404, as from a server that lacks them.
const missing = new Set();
const types = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".mjs": "text/javascript",
  ".css": "text/css",
  ".json": "application/json",
  ".wasm": "application/wasm",
};
function serve(root) {
  const server = http.createServer((request, response) => {
    let file = decodeURIComponent(new URL(request.url, "http://localhost").pathname);
    if (file.endsWith("/")) file += "index.html";
    const full = path.join(root, path.normalize(file));
    if (missing.has(file) || !full.startsWith(root) || !fs.existsSync(full) || !fs.statSync(full).isFile()) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, { "Content-Type": types[path.extname(full)] || "application/octet-stream" });
    fs.createReadStream(full).pipe(response);
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

// A case is a list of keys: a string is typed then Enter; { midline } is
// typed then Ctrl-D, which sends it without a new line. Once the keys are
// typed, a program that still waits is given Ctrl-D at the start of a line,
// as many times as it asks, as a closed pipe gives the native program.
const cases = [
  ["allumettes", ["10", "1", "3", "6"]],
  ["allumettes", ["10", "0", "2"]],
  ["allumettes", ["30", "1", "2", "5", "3", "1"]],
  ["operations", ["7 2", "1.5 0.5"]],
  ["operations", ["-7 2", "1 0"]],
  ["operations", ["0x10 010", "16777217 3"]],
  ["tri", ["3", "1", "2", "0"]],
  ["tri", ["5", "-2", "9", "7", "1", "3", "0"]],
  ["pgcd", ["1071", "462"]],
  ["pgcd", ["48", "18"]],
  ["pgcd", ["0", "5"]],
  ["suite_u", ["60"]],
  ["suite_u", ["5"]],
  ["motifs", ["3", "4"]],
  ["motifs", ["1", "1"]],
  ["triangle", ["12"]],
  ["triangle", ["0"]],
  ["statistiques", ["Bonjour Tout Le Monde", "123 abc 45", ""]],
  ["statistiques", [{ midline: "sans fin de ligne" }]],
  ["copie", ["une ligne", "et une autre"]],
  ["copie", [{ midline: "abc" }]],
  ["decalage", ["bonjour", "xyz ABC 123 ~"]],
  ["jusqua_b", ["abc"]],
  ["jusqua_b", ["xyz", "aab", "jamais lu"]],
  ["jusqua_b", ["rien"]],
  ["temperatures", []],
  ["sommes", []],
  ["cinquieme_terme", []],
  ["tableau", []],
  ["recurrence", []],
  ["syracuse", []],
  ["chiffres", []],
  ["binaire", []],
  ["caracteres", []],
];

// The input from a file, as `program < file`: a program may end before it
// has read all of it (jusqua_b), which a pipe would answer with EPIPE.
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "browser-native-"));
process.on("exit", () => fs.rmSync(scratch, { recursive: true, force: true }));
function nativeRun(name, input) {
  const file = path.join(scratch, "input");
  fs.writeFileSync(file, input);
  const stdin = fs.openSync(file, "r");
  const result = spawnSync(path.join(options.native, name), [], { stdio: [stdin, "pipe", "pipe"], maxBuffer: 1 << 28 });
  fs.closeSync(stdin);
  if (result.error) fail(`${name}: ${result.error.message}`);
  return { stdout: new Uint8Array(result.stdout), status: result.status };
}

function escaped(bytes, from, count = 60) {
  return JSON.stringify(Buffer.from(bytes.slice(from, from + count)).toString("latin1"));
}

// Where two byte strings first differ, or -1.
function difference(expected, actual) {
  const n = Math.min(expected.length, actual.length);
  for (let i = 0; i < n; i++) if (expected[i] !== actual[i]) return i;
  return expected.length === actual.length ? -1 : n;
}

let failures = 0;
function check(label, ok, detail = "") {
  console.log(`${ok ? "ok  " : "FAIL"} ${label}${ok || !detail ? "" : `: ${detail}`}`);
  if (!ok) failures++;
}

function compare(label, expected, actual) {
  const at = difference(expected.stdout, actual.stdout);
  check(
    `${label}: output`,
    at < 0,
    `differs at byte ${at} (expected ${expected.stdout.length} bytes, got ${actual.stdout.length})\n` +
      `  expected from byte ${at}: ${escaped(expected.stdout, at)}\n` +
      `  actual   from byte ${at}: ${escaped(actual.stdout, at)}`,
  );
  check(`${label}: status`, expected.status === actual.status, `expected ${expected.status}, got ${actual.status}`);
}

const chromium = findChromium();
if (!chromium) {
  console.log("browser tests skipped: no chromium found on PATH (install chromium, or set CHROMIUM)");
  process.exit(SKIP);
}
let browser;
try {
  browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    args: process.getuid && process.getuid() === 0 ? ["--no-sandbox"] : [],
  });
} catch (error) {
  console.log(`browser tests skipped: chromium (${chromium}) cannot start: ${error.message.split("\n")[0]}`);
  process.exit(SKIP);
}

const server = await serve(path.resolve(options.page));
const address = `http://127.0.0.1:${server.address().port}/`;
const errors = [];
function watch(page) {
  page.on("console", (message) => {
    if (message.type() === "error") errors.push(message.text());
  });
  page.on("pageerror", (error) => errors.push(String(error)));
  page.on("requestfailed", (request) => errors.push(`request failed: ${request.url()}`));
  page.on("response", (response) => {
    if (response.status() >= 400 && !missing.has(new URL(response.url()).pathname))
      errors.push(`${response.status()}: ${response.url()}`);
  });
  return page;
}
let page = watch(await browser.newPage());

// The run's state, as the page keeps it.
const state = () =>
  page.evaluate(() => {
    const run = window.run;
    if (!run) return null;
    let size = 0;
    for (const part of run.stdout) size += part.length;
    return { name: run.name, waits: run.waits, waiting: run.waiting, ended: run.ended, status: run.status, size };
  });
const stdout = async () =>
  new Uint8Array(
    Buffer.from(
      await page.evaluate(() => {
        let text = "";
        for (const part of window.run.stdout) for (const byte of part) text += String.fromCharCode(byte);
        return btoa(text);
      }),
      "base64",
    ),
  );
// The terminal's rows as rendered, with where each lies in the viewport.
const rows = () =>
  page.evaluate(() =>
    [...document.querySelectorAll("#terminal .xterm-rows > div")].map((row) => {
      const box = row.getBoundingClientRect();
      return { text: row.textContent.replaceAll("\u00a0", " "), top: box.top, bottom: box.bottom };
    }),
  );
// The terminal's whole buffer, as text, rows scrolled off included; a row
// that wraps on the next is joined to it.
const bufferText = () =>
  page.evaluate(() => {
    const lines = window.terminal.buffer.active;
    let text = "";
    for (let i = 0; i < lines.length; i++) {
      const next = lines.getLine(i + 1);
      text += lines.getLine(i).translateToString(!(next && next.isWrapped)) + (next && next.isWrapped ? "" : "\n");
    }
    return text;
  });

// Waits until the program waits for more input than it was given (waits
// beyond `seen`) or has ended.
async function settle(seen) {
  await page.waitForFunction((n) => window.run && (window.run.ended || (window.run.waiting && window.run.waits > n)), { timeout: 60000 }, seen);
  return state();
}

async function choose(name) {
  await page.evaluate(() => {
    window.run = null;
  });
  await page.click(`nav a[data-name="${name}"]`);
  await page.waitForFunction((n) => window.run && window.run.name === n, {}, name);
}

async function ctrl(key) {
  await page.keyboard.down("Control");
  await page.keyboard.press(key);
  await page.keyboard.up("Control");
}

async function seriousViolations() {
  const results = await new AxePuppeteer(page).analyze();
  return results.violations
    .filter((v) => v.impact === "serious" || v.impact === "critical")
    .map((v) => `${v.id} (${v.impact}): ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`);
}

try {
  // Without scripts, the list is there, in the registered order, with a word
  // on what is needed to run the programs.
  {
    const bare = await browser.newPage();
    await bare.setJavaScriptEnabled(false);
    await bare.goto(address, { waitUntil: "load" });
    const listed = await bare.$$eval("nav li a", (links) => links.map((link) => link.textContent.trim()));
    check("without scripts, the list holds the registered programs in order", JSON.stringify(listed) === JSON.stringify(registered), JSON.stringify(listed));
    const said = await bare.$eval("noscript", (element) => element.textContent);
    check("without scripts, the page says what it needs", /JavaScript/.test(said), said);
    await bare.close();
  }

  await page.goto(address, { waitUntil: "load" });
  await page.waitForSelector("body[data-ready=true]");
  check("the page is in French", (await page.$eval("html", (element) => element.lang)) === "fr");

  const violationsAtRest = await seriousViolations();
  check("no serious accessibility violation at rest", violationsAtRest.length === 0, violationsAtRest.join("\n  "));

  const firstPrompt = [];
  const firstOutput = [];
  const tested = new Set();
  for (const [name, keys] of cases) {
    const label = `${name} ${JSON.stringify(keys)}`;
    const input = keys.map((key) => (typeof key === "string" ? key + "\n" : key.midline)).join("");
    const expected = nativeRun(name, input);
    await choose(name);
    let now = await settle(0);
    const run = await page.evaluate(() => ({ started: window.run.startedAt, wait: window.run.firstWaitAt, output: window.run.firstOutputAt }));
    if (!tested.has(name)) {
      if (run.wait !== null) firstPrompt.push([name, run.wait - run.started]);
      else if (run.output !== null) firstOutput.push([name, run.output - run.started]);
    }
    tested.add(name);
    let prefixOk = true;
    for (const key of keys) {
      if (now.ended) break;
      // What is on screen before each wait is a start of the native bytes.
      const sofar = await stdout();
      if (difference(expected.stdout.subarray(0, sofar.length), sofar) >= 0) prefixOk = false;
      const seen = now.waits;
      if (typeof key === "string") {
        await page.keyboard.type(key);
        await page.keyboard.press("Enter");
      } else {
        await page.keyboard.type(key.midline);
        await ctrl("d");
      }
      now = await settle(seen);
    }
    for (let ends = 0; !now.ended && ends < 5; ends++) {
      const seen = now.waits;
      await ctrl("d");
      now = await settle(seen);
    }
    check(`${label}: each wait comes after the bytes the native program wrote before it`, prefixOk);
    compare(label, expected, { stdout: await stdout(), status: now.status });
    const shown = await page.$eval("#status", (element) => element.textContent);
    check(`${label}: the exit status is shown`, shown.includes(`code de sortie ${expected.status}`), shown);
  }
  check("every program was run", tested.size === registered.length, [...tested].join(" "));

  // The buttons do what Ctrl-D and Ctrl-C do: « Fin de l'entrée » ends a
  // filter's input at the start of a line, and sends the typed part
  // mid-line; « Arrêter » stops a program that waits, with status 130.
  {
    await choose("statistiques");
    let now = await settle(0);
    await page.keyboard.type("abcX");
    await page.keyboard.press("Backspace");
    await page.keyboard.type("Y");
    await page.keyboard.press("Enter");
    now = await settle(now.waits);
    await page.keyboard.type("sans fin");
    await page.click("#eof");
    now = await settle(now.waits);
    check("« Fin de l'entrée » mid-line sends the typed part, and the program waits on", !now.ended);
    await page.click("#eof");
    now = await settle(now.waits);
    compare("statistiques ended by « Fin de l'entrée »", nativeRun("statistiques", "abcY\nsans fin"), { stdout: await stdout(), status: now.status });

    await choose("pgcd");
    now = await settle(0);
    await page.click("#stop");
    await page.waitForFunction(() => window.run.ended);
    now = await state();
    const shown = await page.$eval("#status", (element) => element.textContent);
    check("« Arrêter » stops the program, status 130 shown", now.status === 130 && shown.includes("130"), shown);
    await page.click("#again");
    await page.waitForFunction(() => window.run && window.run.name === "pgcd" && window.run.waits > 0 && !window.run.ended);
    await page.keyboard.type("1071");
    await page.keyboard.press("Enter");
    await settle(1);
    await page.keyboard.type("462");
    await page.keyboard.press("Enter");
    now = await settle(2);
    compare("pgcd started again by « Relancer »", nativeRun("pgcd", "1071\n462\n"), { stdout: await stdout(), status: now.status });
  }

  // Tab and Shift+Tab leave the terminal, and put nothing into the line.
  for (const [keys, label] of [
    [["Tab"], "Tab"],
    [["Shift", "Tab"], "Shift+Tab"],
  ]) {
    await choose("tri");
    await settle(0);
    for (const key of keys) await page.keyboard.down(key);
    for (const key of keys.reverse()) await page.keyboard.up(key);
    const focus = await page.evaluate(() => ({
      inTerminal: document.getElementById("terminal").contains(document.activeElement),
      line: window.run.line.join(""),
    }));
    check(`${label} leaves the terminal, adding nothing to the line`, !focus.inTerminal && focus.line === "", JSON.stringify(focus));
  }

  // Ctrl-C over a selection copies it, and the program runs on.
  {
    const context = browser.defaultBrowserContext();
    await context.overridePermissions(address.replace(/\/$/, ""), ["clipboard-read", "clipboard-write", "clipboard-sanitized-write"]);
    await choose("pgcd");
    await settle(0);
    const first = (await rows())[0];
    const box = await page.$eval("#terminal .xterm-screen", (element) => {
      const r = element.getBoundingClientRect();
      return { left: r.left, top: r.top };
    });
    const y = (first.top + first.bottom) / 2;
    await page.mouse.move(box.left + 1, y);
    await page.mouse.down();
    await page.mouse.move(box.left + 120, y, { steps: 5 });
    await page.mouse.up();
    await ctrl("c");
    // The copy lands in the clipboard a moment later, however busy the
    // machine: ten seconds is far beyond that.
    let copied = "";
    for (const until = Date.now() + 10000; !copied && Date.now() < until; ) {
      copied = await page.evaluate(() => navigator.clipboard.readText());
      if (!copied) await new Promise((resolve) => setTimeout(resolve, 50));
    }
    const now = await state();
    check("Ctrl-C over a selection copies it and leaves the program running", !now.ended && copied.length > 0 && "Entrez a svp : ".startsWith(copied.trimEnd()), JSON.stringify(copied));
  }

  // A text given as standard input at once, through the page's text box;
  // for a filter the box is open, and a dim hint is on the terminal, not in
  // the output. Once the program has ended, sending again runs it again on
  // the text.
  function text(size) {
    const words = ["Bonjour", "le", "Monde", "2024", "x", "ABCdef", "fin.", "", "123456789", "Zut"];
    let seed = 12345;
    const lines = [];
    let total = 0;
    while (total < size) {
      let line = "";
      const count = (seed = (seed * 1103515245 + 12345) % 2147483648) % 17;
      for (let i = 0; i < count; i++) line += (i ? " " : "") + words[(seed = (seed * 1103515245 + 12345) % 2147483648) % words.length];
      lines.push(line);
      total += line.length + 1;
    }
    return lines.join("\n") + "\n";
  }
  async function sendText(content) {
    await page.$eval("#text", (element, value) => {
      element.value = value;
    }, content);
    const started = await page.evaluate(() => performance.now());
    await page.click("#send-text");
    await page.waitForFunction(() => window.run.ended, { timeout: 120000 });
    const run = await page.evaluate(() => ({ ended: window.run.endedAt, fed: window.run.fedAt, status: window.run.status }));
    return { stdout: await stdout(), status: run.status, time: run.ended - started, run: run.ended - run.fed };
  }
  async function pasted(name, content) {
    await choose(name);
    await settle(0);
    return sendText(content);
  }
  {
    await choose("statistiques");
    await settle(0);
    const open = await page.$eval("#input-panel", (element) => element.open);
    const hinted = (await bufferText()).startsWith("Ce programme lit tout un texte");
    check("a filter opens the text box and writes its hint on the terminal", open && hinted);
    const mega = text(1 << 20);
    const expected = nativeRun("statistiques", mega);
    compare("statistiques on a 1 MB text sent from the box", expected, await sendText(mega));
    await page.waitForFunction(() => window.run.ended);
    const runs = await page.evaluate(() => window.run);
    compare("statistiques sent the text again after its end", expected, await sendText(mega));
    check("sending after the end starts a new run", (await page.evaluate(() => window.run)) !== runs);
  }
  const ten = text(10 << 20);
  const big = await pasted("statistiques", ten);
  compare("statistiques on a 10 MB text sent from the box", nativeRun("statistiques", ten), big);

  // An output past what the terminal is given: its start and end on screen
  // with a line saying how much was left out, and all of it kept.
  {
    const large = text(3 << 20);
    const expected = nativeRun("decalage", large);
    await choose("decalage");
    await settle(0);
    const got = await sendText(large);
    compare("decalage on a 3 MB text", expected, got);
    await page.waitForFunction(() => window.run.drawn);
    const all = await page.evaluate(() => window.run.output.reduce((n, part) => n + part.length, 0));
    const buffer = await bufferText();
    const note = buffer.match(/\[… ([0-9 ,\u202f\u00a0]+) (octets|Kio|Mio) de sortie non affichés/);
    const tail = Buffer.from(expected.stdout.subarray(expected.stdout.length - 1000)).toString("latin1");
    const shown = await page.$eval("#status", (element) => element.textContent);
    check(
      "a long output: its start and end on the terminal, a line on what was left out, all of it kept",
      all === expected.stdout.length &&
        buffer.length < (2 << 20) &&
        buffer.replaceAll("\n", "").includes(Buffer.from(expected.stdout.subarray(0, 1000)).toString("latin1")) &&
        note !== null &&
        buffer.trimEnd().endsWith(tail) &&
        /trop longue pour le terminal/.test(shown),
      `${all} bytes kept, ${buffer.length} on the terminal; note ${note && note[0]}; status ${shown}`,
    );
  }

  // Large outputs that the worker keeps in the input it has read: the same
  // bytes, for a program that copies all its input and for one that ends
  // with part of it unread.
  for (const [name, content] of [
    ["copie", text(3 << 20)],
    ["jusqua_b", `${text(3 << 20)}b${text(1 << 20)}`],
  ]) {
    await choose(name);
    await settle(0);
    compare(`${name} on a ${(content.length / 1e6).toFixed(0)} MB text`, nativeRun(name, content), await sendText(content));
  }

  // A file chosen as standard input, which the worker reads itself: every
  // byte value goes through as it is, a file of many blocks as well (whose
  // read part holds decalage's and copie's output), and an empty file. A
  // file chosen once the program has ended starts it again on the file.
  {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), "browser-"));
    const every = new Uint8Array(4096);
    for (let i = 0; i < every.length; i++) every[i] = (i * 131 + (i >> 8)) & 0xff;
    async function chosen(file) {
      // A run already ended is marked, so that the wait is for the next.
      await page.evaluate(() => {
        if (window.run.ended) window.run.before = true;
      });
      const [chooser] = await Promise.all([page.waitForFileChooser(), page.click("#file")]);
      await chooser.accept([file]);
      await page.waitForFunction(() => !window.run.before && window.run.ended, { timeout: 60000 });
      return { stdout: await stdout(), status: (await state()).status };
    }
    for (const [label, bytes] of [
      ["of every byte value", every],
      ["of 3 MB", Buffer.from(text(3 << 20))],
      ["of 0 bytes", new Uint8Array(0)],
    ]) {
      const file = path.join(folder, `${label.replaceAll(" ", "_")}.bin`);
      fs.writeFileSync(file, bytes);
      for (const name of ["copie", "decalage", "statistiques"]) {
        await choose(name);
        await settle(0);
        const expected = nativeRun(name, bytes);
        compare(`${name} on a chosen file ${label}`, expected, await chosen(file));
        if (name === "statistiques") compare(`statistiques on a file ${label} chosen after its end`, expected, await chosen(file));
      }
    }
    fs.rmSync(folder, { recursive: true });
  }

  // A text pasted into the terminal is typed input: echoed, sent line by
  // line, and Ctrl-D ends it.
  {
    await choose("copie");
    let now = await settle(0);
    await page.evaluate((content) => {
      const area = document.querySelector("#terminal textarea");
      const data = new DataTransfer();
      data.setData("text/plain", content);
      area.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
    }, "premiere ligne\nseconde ligne\n");
    await page.waitForFunction(() => window.run.waits >= 2 && window.run.waiting);
    now = await state();
    await ctrl("d");
    now = await settle(now.waits);
    compare("copie on two lines pasted into the terminal", nativeRun("copie", "premiere ligne\nseconde ligne\n"), { stdout: await stdout(), status: now.status });
  }

  // Addresses: a hash typed in the address bar starts its program, and Back
  // returns to the one before.
  {
    await choose("pgcd");
    await settle(0);
    await page.evaluate(() => {
      location.hash = "#motifs";
    });
    await page.waitForFunction(() => window.run && window.run.name === "motifs" && window.run.waits > 0);
    await page.goBack();
    await page.waitForFunction(() => window.run && window.run.name === "pgcd" && window.run.waits > 0);
    check("a typed hash starts its program, and Back the one before", (await state()).name === "pgcd");
  }

  // With a program running, the audit again.
  {
    await choose("operations");
    await settle(0);
    await page.keyboard.type("7 2");
    await page.keyboard.press("Enter");
    await settle(1);
    const violations = await seriousViolations();
    check("no serious accessibility violation with a program running", violations.length === 0, violations.join("\n  "));
    const said = await page.$eval("#announcer", (element) => element.textContent);
    check("what the program wrote is announced", said.includes("a+b vaut 9"), said);
  }

  // A page opened on #pgcd, at a phone's, a small and a large screen: the
  // first prompt is on a rendered row inside the viewport, and the terminal
  // has the focus; the page never scrolls sideways, down to 360 px.
  let cold = null;
  for (const [width, height] of [
    [390, 844],
    [800, 600],
    [1920, 1080],
    [360, 640],
  ]) {
    const sized = watch(await browser.newPage());
    await sized.setViewport({ width, height });
    await sized.goto(`${address}#pgcd`, { waitUntil: "load" });
    await sized.waitForFunction(() => window.run && window.run.name === "pgcd" && window.run.waits > 0);
    if (cold === null) cold = await sized.evaluate(() => window.run.firstWaitAt);
    // The terminal draws its rows at a later frame: the prompt's row, once drawn.
    const seen = await sized.evaluate(async () => {
      let box = null;
      for (const until = performance.now() + 30000; !box && performance.now() < until; ) {
        const row = [...document.querySelectorAll("#terminal .xterm-rows > div")].find((div) =>
          div.textContent.replaceAll("\u00a0", " ").startsWith("Entrez a svp :"),
        );
        if (row) box = row.getBoundingClientRect();
        else await new Promise((resolve) => setTimeout(resolve, 50));
      }
      return {
        top: box && box.top,
        visible: !!box && box.top >= 0 && box.bottom <= innerHeight && box.left >= 0 && box.right <= innerWidth,
        focused: document.getElementById("terminal").contains(document.activeElement),
        sideways: document.documentElement.scrollWidth - document.documentElement.clientWidth,
      };
    });
    check(
      `at ${width}x${height}, #pgcd shows its first prompt in view, the terminal focused, no sideways scroll`,
      seen.visible && seen.focused && seen.sideways <= 0,
      JSON.stringify(seen),
    );
    await sized.close();
  }

  check("no console error, failed request or page error", errors.length === 0, errors.join("\n  "));

  // A module missing from the server: a French message, and once the module
  // is back, « Réessayer » runs it. The other modules are cached all the
  // same for offline use. In a context of its own, with no cache yet.
  {
    const context = await browser.createBrowserContext();
    const fresh = await context.newPage();
    missing.add("/bin/pgcd.wasm");
    await fresh.goto(`${address}#pgcd`, { waitUntil: "load" });
    await fresh.waitForFunction(() => !document.getElementById("retry").hidden, { timeout: 30000 });
    const said = await fresh.$eval("#status", (element) => element.textContent);
    check("a missing module gives a French message with a retry", /n'a pas pu être chargé/.test(said) && said.includes("404"), said);
    await fresh.evaluate(() => navigator.serviceWorker.ready);
    const cached = await fresh.evaluate(async (names) => {
      const cache = await caches.open("exercices-en-console");
      await new Promise((resolve) => setTimeout(resolve, 100));
      const found = [];
      for (const name of names) if (await cache.match(`bin/${name}.wasm`)) found.push(name);
      return found;
    }, registered);
    check("the service worker caches every other module", cached.length === registered.length - 1 && !cached.includes("pgcd"), cached.join(" "));
    missing.clear();
    await fresh.click("#retry");
    await fresh.waitForFunction(() => window.run && window.run.name === "pgcd" && window.run.waits > 0, { timeout: 30000 });
    const prompt = await fresh.evaluate(() => String.fromCharCode(...window.run.stdout.flatMap((part) => [...part])));
    check("after the retry the module runs", prompt.startsWith("Entrez a svp :"), JSON.stringify(prompt));
    await context.close();
  }

  // Once loaded, the page works with its server gone.
  await page.evaluate(() => navigator.serviceWorker.ready);
  await new Promise((resolve) => {
    server.close(resolve);
    server.closeAllConnections();
  });
  await page.reload({ waitUntil: "load" });
  await page.waitForSelector("body[data-ready=true]");
  {
    await choose("syracuse");
    const now = await settle(0);
    compare("syracuse with the server gone", nativeRun("syracuse", ""), { stdout: await stdout(), status: now.status });
  }

  const median = (values) => {
    const sorted = values.map((v) => v[1]).sort((a, b) => a - b);
    return sorted.length ? sorted[Math.floor(sorted.length / 2)].toFixed(1) : "-";
  };
  console.log("\nmeasured (not checked):");
  console.log(`  choosing a program to its first prompt, ms: median ${median(firstPrompt)} over ${firstPrompt.length} programs`);
  for (const [name, ms] of firstPrompt) console.log(`    ${name} ${ms.toFixed(1)}`);
  console.log(`  choosing a program without input to its first output, ms: median ${median(firstOutput)}`);
  console.log(`  statistiques on a 10 MB text from the box, ms: ${big.run.toFixed(0)} from the text handed over to the end, ${big.time.toFixed(0)} from the click`);
  console.log(`  a fresh page opened on #pgcd to its first prompt, ms: ${cold.toFixed(0)}`);
} catch (error) {
  check("the browser session", false, error.stack || String(error));
} finally {
  await browser.close();
  server.close();
  server.closeAllConnections();
}
console.log(failures ? `\n${failures} check(s) failed` : "\nall checks passed");
process.exit(failures ? 1 : 0);

// Browser tests of the page: served on a local port, driven in headless
// chromium through puppeteer-core. Each case is typed into the page's
// terminal line by line, each line once the program waits for it, and the
// bytes the program wrote (the page's own capture of standard output) and
// its exit status must equal the native program's for the same input.
// Then the page as a student meets it, one scenario per behaviour: without
// scripts; at a phone's, a tablet's, a laptop's and a desktop's sizes (the
// terminal in view, whole lines); by keyboard and by its buttons; pasting,
// by Ctrl-V and by megabytes; with a long output and with one past the most
// the page keeps (the page's buffers measured meanwhile); for a screen
// reader; coming back (what a second visit and a new build fetch); with a
// module, the terminal's script or the page's own missing; and under an
// accessibility audit (axe-core) that allows no serious or critical
// violation.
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
import os from "node:os";
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { findChromium, launchOptions } from "../../web/headless.mjs";
import { serveFolder } from "../../web/static-server.mjs";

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
  browser = await puppeteer.launch(launchOptions(chromium));
} catch (error) {
  console.log(`browser tests skipped: chromium (${chromium}) cannot start: ${error.message.split("\n")[0]}`);
  process.exit(SKIP);
}

const server = await serveFolder(options.page);
const { address, missing } = server;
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
let visits = null;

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
  await press(`nav a[data-name="${name}"]`);
  await page.waitForFunction((n) => window.run && window.run.name === n, {}, name);
}

// Waits until the page has stopped moving: it scrolls its terminal, and a
// run's new output, into view once the terminal has laid out what it was
// given, and a click aimed before such a scroll lands where the element was.
async function steady(on = page) {
  await on.evaluate(async () => {
    if (window.shown) await window.shown();
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  });
}

// Clicks (or taps) as a user would, once the page is steady.
async function press(selector, on = page, tap = false) {
  await steady(on);
  if (tap) await on.tap(selector);
  else await on.click(selector);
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
    await press("#eof");
    now = await settle(now.waits);
    check("« Fin de l'entrée » mid-line sends the typed part, and the program waits on", !now.ended);
    await press("#eof");
    now = await settle(now.waits);
    compare("statistiques ended by « Fin de l'entrée »", nativeRun("statistiques", "abcY\nsans fin"), { stdout: await stdout(), status: now.status });

    await choose("pgcd");
    now = await settle(0);
    await press("#stop");
    await page.waitForFunction(() => window.run.ended);
    now = await state();
    const shown = await page.$eval("#status", (element) => element.textContent);
    check("« Arrêter » stops the program, status 130 shown", now.status === 130 && shown.includes("130"), shown);
    await press("#again");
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
      line: window.run.line,
    }));
    check(`${label} leaves the terminal, adding nothing to the line`, !focus.inTerminal && focus.line === "", JSON.stringify(focus));
  }

  // Ctrl-C over a selection copies it, and the program runs on.
  {
    const context = browser.defaultBrowserContext();
    await context.overridePermissions(address.replace(/\/$/, ""), ["clipboard-read", "clipboard-write", "clipboard-sanitized-write"]);
    await choose("pgcd");
    await settle(0);
    await steady();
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
    await press("#send-text");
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

  // A file chosen as standard input, which the worker reads itself, in
  // slices read side by side: every byte value goes through as it is, a
  // file of many blocks as well (four slices, whose read part holds
  // decalage's and copie's output, in order), and an empty file. A file
  // chosen once the program has ended starts it again on the file. Past
  // eight slices, the readers take the slices left: statistiques on 130
  // MiB whose longest line straddles the eighth slice's end counts it whole.
  // A filter started again on 3 MB after its end writes it whole.
  {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), "browser-"));
    const every = new Uint8Array(4096);
    for (let i = 0; i < every.length; i++) every[i] = (i * 131 + (i >> 8)) & 0xff;
    async function chosen(file) {
      // A run already ended is marked, so that the wait is for the next.
      await page.evaluate(() => {
        if (window.run.ended) window.run.before = true;
      });
      const [chooser] = await Promise.all([page.waitForFileChooser(), press("#file")]);
      await chooser.accept([file]);
      await page.waitForFunction(() => !window.run.before && window.run.ended, { timeout: 60000 });
      return { stdout: await stdout(), status: (await state()).status };
    }
    // 130 MiB of short lines, and a line of 3 MiB from 127 MiB on.
    const many = Buffer.alloc(130 << 20, "Ligne 12 du Texte.\n");
    many.fill("x", 127 << 20, 130 << 20);
    many[many.length - 1] = 10;
    for (const [label, bytes, names] of [
      ["of every byte value", every],
      ["of 3 MB", Buffer.from(text(3 << 20))],
      ["of 0 bytes", new Uint8Array(0)],
      ["of 130 MiB", many, ["statistiques"]],
    ]) {
      const file = path.join(folder, `${label.replaceAll(" ", "_")}.bin`);
      fs.writeFileSync(file, bytes);
      for (const name of names || ["copie", "decalage", "statistiques"]) {
        await choose(name);
        await settle(0);
        const expected = nativeRun(name, bytes);
        compare(`${name} on a chosen file ${label}`, expected, await chosen(file));
        // Started again once the terminal has shown the run (the run's
        // output then goes to the next run's worker): the new output whole.
        if (name === "statistiques" || label === "of 3 MB") {
          await page.waitForFunction(() => window.run.drawn, { timeout: 60000 });
          compare(`${name} on a file ${label} chosen after its end`, expected, await chosen(file));
        }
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

  // Paste as everywhere: Ctrl-V in the terminal pastes the clipboard (the
  // browser's own paste, as a user's Ctrl-V makes it), typed as input, with
  // no ^V; « Coller » does the same; the line of key hints says how.
  {
    const context = browser.defaultBrowserContext();
    await context.overridePermissions(address.replace(/\/$/, ""), ["clipboard-read", "clipboard-write", "clipboard-sanitized-write"]);
    const content = "premiere ligne\nseconde ligne\n";
    await choose("copie");
    let now = await settle(0);
    await page.evaluate((value) => navigator.clipboard.writeText(value), content);
    await page.keyboard.down("Control");
    await page.keyboard.press("KeyV", { commands: ["Paste"] });
    await page.keyboard.up("Control");
    now = await settle(now.waits);
    const line = await page.evaluate(() => window.run.line);
    await ctrl("d");
    now = await settle(now.waits);
    compare("copie on two lines pasted by Ctrl-V", nativeRun("copie", content), { stdout: await stdout(), status: now.status });
    check("Ctrl-V leaves no ^V on the line", line === "", JSON.stringify(line));
    await choose("pgcd");
    now = await settle(0);
    await page.evaluate(() => navigator.clipboard.writeText("1071\n"));
    await press("#paste");
    now = await settle(now.waits);
    const sofar = await stdout();
    const whole = nativeRun("pgcd", "1071\n462\n").stdout;
    check(
      "« Coller » types the clipboard into the terminal",
      now.waits === 2 && sofar.length > 20 && difference(whole.subarray(0, sofar.length), sofar) < 0,
      JSON.stringify(Buffer.from(sofar).toString("latin1")),
    );
    const hints = await page.$eval(".keys", (element) => element.textContent);
    check("the key hints say how to paste", /Ctrl-V/.test(hints) && /Cmd-V/.test(hints), hints);
  }

  // Large pastes: 5 MB pasted into the terminal reaches the program whole,
  // line by line; 5 MB pasted into the text box is kept aside (the box shows
  // its start and says so) and sent whole. How long the page is held
  // meanwhile is bench/workloads/web.mjs's to measure.
  {
    const content = text(5 << 20);
    await choose("copie");
    let now = await settle(0);
    await page.evaluate((value) => {
      const data = new DataTransfer();
      data.setData("text/plain", value);
      document.querySelector("#terminal textarea").dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
    }, content);
    // Typed after the paste, Ctrl-D comes after it, however long it takes.
    await ctrl("d");
    await page.waitForFunction(() => window.run.ended, { timeout: 120000 });
    compare("copie on 5 MB pasted into the terminal", nativeRun("copie", content), { stdout: await stdout(), status: (await state()).status });

    await choose("statistiques");
    await settle(0);
    await page.evaluate((value) => {
      const data = new DataTransfer();
      data.setData("text/plain", value);
      const box = document.getElementById("text");
      box.value = "";
      box.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
    }, content);
    const box = await page.evaluate(() => ({ length: document.getElementById("text").value.length, held: !document.getElementById("held").hidden, said: document.getElementById("held").textContent }));
    check("5 MB pasted into the text box is kept aside, the box showing its start", box.held && box.length < 10000 && /caractères/.test(box.said), JSON.stringify(box));
    await press("#send-text");
    await page.waitForFunction(() => window.run.ended, { timeout: 120000 });
    compare("statistiques on 5 MB pasted into the text box", nativeRun("statistiques", content), { stdout: await stdout(), status: (await state()).status });
    await press("#drop-held");
    const emptied = await page.evaluate(() => ({ value: document.getElementById("text").value, readOnly: document.getElementById("text").readOnly }));
    check("« Effacer ce texte » gives the box back", emptied.value === "" && !emptied.readOnly, JSON.stringify(emptied));
  }

  // Bounded output: a program that writes more than the page keeps is
  // stopped there, with a French line on how much it wrote; what the page
  // holds stays bounded while it runs (its array buffers, sampled through
  // the browser's own measure), for a drawing of 4000 rows (4.6 GB natively)
  // and for a flood of bytes that are not text.
  {
    const most = await page.evaluate(async () => (await import("./output.js")).OUTPUT_MOST);
    const cdp = await page.createCDPSession();
    const held = async () => (await cdp.send("Runtime.getHeapUsage")).backingStorageSize ?? 0;
    // Samples until the run ends, and the largest.
    async function sampled() {
      let largest = 0;
      for (;;) {
        largest = Math.max(largest, await held());
        if (await page.evaluate(() => window.run.ended)) return Math.max(largest, await held());
        await page.waitForFunction(() => window.run.ended || window.run.outputSize > 0, { timeout: 60000 });
      }
    }
    await choose("triangle");
    let now = await settle(0);
    await page.keyboard.type("4000");
    await page.keyboard.press("Enter");
    const largest = await sampled();
    const run = await page.evaluate(() => ({ size: window.run.outputSize, stopped: window.run.stopped, status: document.getElementById("status").textContent }));
    // The line on the terminal, cut between words to its width.
    await page.waitForFunction(() => window.run.drawn, { timeout: 60000 });
    const shown = (await bufferText()).replace(/\s+/g, " ");
    check(
      "triangle 4000 is stopped once its output passes the most kept, saying how much it wrote",
      run.size === most && run.stopped > most && /arrêté par la page : il avait écrit [0-9, ]+ Mio/.test(run.status) && /Le reste n'a pas été gardé/.test(run.status) && shown.includes("Le reste n'a pas été gardé"),
      JSON.stringify(run),
    );
    check(`while triangle 4000 ran, the page held at most ${(largest / 2 ** 20).toFixed(0)} MiB of buffers, under twice the most kept`, largest < 2 * most, String(largest));
    // The native program's first bytes only: it writes 4.6 GB.
    fs.writeFileSync(path.join(scratch, "input"), "4000\n");
    const expected = {
      stdout: spawnSync("sh", ["-c", `"${path.join(options.native, "triangle")}" < "${path.join(scratch, "input")}" | head -c 65536`]).stdout,
    };
    const start = await page.evaluate(() => {
      let text = "";
      for (const part of window.run.stdout) {
        for (const byte of part.subarray(0, 65536 - text.length)) text += String.fromCharCode(byte);
        if (text.length >= 65536) break;
      }
      return text;
    });
    check("what is kept is the start of the native output", Buffer.from(expected.stdout.subarray(0, 65536)).toString("latin1") === start);

    const folder = fs.mkdtempSync(path.join(os.tmpdir(), "browser-flood-"));
    const file = path.join(folder, "flood.bin");
    const block = new Uint8Array(1 << 20);
    for (let i = 0; i < block.length; i++) block[i] = (i * 7 + (i >> 10)) & 0xff;
    const out = fs.openSync(file, "w");
    for (let written = 0; written < most + (16 << 20); written += block.length) fs.writeSync(out, block);
    fs.closeSync(out);
    await choose("decalage");
    await settle(0);
    const [chooser] = await Promise.all([page.waitForFileChooser(), press("#file")]);
    await chooser.accept([file]);
    const flooded = await sampled();
    const flood = await page.evaluate(() => ({ size: window.run.outputSize, stopped: window.run.stopped, status: document.getElementById("status").textContent }));
    fs.rmSync(folder, { recursive: true });
    check("decalage on a file of bytes that are not text, past the most kept, is stopped there", flood.size === most && flood.stopped > most, JSON.stringify(flood));
    check(`while it ran, the page held at most ${(flooded / 2 ** 20).toFixed(0)} MiB of buffers (its input among them)`, flooded < 3 * most, String(flooded));
    await cdp.detach();
  }

  // Screen readers: bytes that are not text are announced by their codes,
  // the live region starts empty with each program (nothing of the last one
  // is said again), and a transcript of the dialogue can be read again.
  {
    await choose("caracteres");
    await page.waitForFunction(() => window.run.ended);
    const said = await page.$eval("#announcer", (element) => element.textContent);
    check("caracteres is announced with the codes of the bytes that are not text", said.includes("[octet 200]") && !said.includes("\ufffd"), said.slice(0, 200));
    await choose("pgcd");
    let now = await settle(0);
    const next = await page.$eval("#announcer", (element) => element.textContent);
    check("the next program's live region holds its own prompt only", next.trim() === "Entrez a svp :", JSON.stringify(next));
    await page.keyboard.type("48");
    await page.keyboard.press("Enter");
    now = await settle(now.waits);
    await page.keyboard.type("18");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => window.run.ended);
    const transcript = await page.evaluate(() => {
      const element = document.getElementById("transcript");
      return { text: element.textContent, hidden: element.closest("[aria-hidden=true]") !== null };
    });
    // The native output with each answer after its prompt (the two prompts
    // end with ": ").
    const written = Buffer.from(nativeRun("pgcd", "48\n18\n").stdout).toString("latin1");
    const first = written.indexOf(": ") + 2;
    const second = written.indexOf(": ", first) + 2;
    const dialogue = `${written.slice(0, first)}48\n${written.slice(first, second)}18\n${written.slice(second)}`;
    check(
      "the transcript holds the dialogue, the lines typed included, for a screen reader to read again",
      !transcript.hidden && transcript.text === dialogue,
      JSON.stringify(transcript.text.slice(0, 200)),
    );
  }

  // The focus outline, measured against what it is drawn on: at least 3:1
  // for a button's and for the terminal's.
  {
    const luminance = (rgb) => {
      const [r, g, b] = rgb.map((c) => (c / 255 <= 0.03928 ? c / 255 / 12.92 : ((c / 255 + 0.055) / 1.055) ** 2.4));
      return 0.2126 * r + 0.7152 * g + 0.0722 * b;
    };
    const contrast = (a, b) => (Math.max(luminance(a), luminance(b)) + 0.05) / (Math.min(luminance(a), luminance(b)) + 0.05);
    const color = (css) => css.match(/\d+(\.\d+)?/g).slice(0, 3).map(Number);
    await choose("pgcd");
    await settle(0);
    const terminalOutline = await page.evaluate(() => getComputedStyle(document.getElementById("terminal-box")).outlineColor);
    await page.keyboard.press("Tab");
    const buttonOutline = await page.evaluate(() => ({ tag: document.activeElement.tagName, color: getComputedStyle(document.activeElement).outlineColor }));
    const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    const ratios = [contrast(color(terminalOutline), color(background)), contrast(color(buttonOutline.color), color(background))];
    check(
      `the focus outline has ${ratios.map((r) => r.toFixed(2)).join(" and ")}:1 contrast against the page (3:1 at least)`,
      buttonOutline.tag === "BUTTON" && ratios.every((r) => r >= 3),
      JSON.stringify({ terminalOutline, buttonOutline, background }),
    );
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

  // At a phone's sizes (touch, three device pixels to a CSS pixel), a
  // tablet's, a small laptop's and a desktop's:
  // - a page opened on #pgcd shows its first prompt on a rendered row inside
  //   the viewport, the terminal focused, and the page never scrolls
  //   sideways;
  // - a program chosen in the list (tapped on a touch screen) shows its
  //   terminal whole and its prompt, once the page's layout has settled;
  // - a drawing wider than the screen keeps its lines whole: none wraps,
  //   the terminal is as wide as the widest, and its box scrolls sideways
  //   while the page does not;
  // - a text sent from the box, once the program has ended, shows the first
  //   line of its output in view.
  let cold = null;
  const phone = { isMobile: true, hasTouch: true, deviceScaleFactor: 3 };
  for (const [width, height, kind] of [
    [390, 844, phone],
    [360, 740, phone],
    [320, 568, phone],
    [768, 1024, { isMobile: true, hasTouch: true, deviceScaleFactor: 2 }],
    [1366, 768, {}],
    [800, 600, {}],
    [1920, 1080, {}],
  ]) {
    const at = `at ${width}x${height}${kind.hasTouch ? " (touch)" : ""}`;
    const sized = watch(await browser.newPage());
    await sized.setViewport({ width, height, ...kind });
    // The row that starts with `prefix`, once drawn, and where it lies once
    // the frames after it are laid out.
    const row = async (prefix) => {
      await sized.waitForFunction(
        (start) => [...document.querySelectorAll("#terminal .xterm-rows > div")].some((div) => div.textContent.replaceAll("\u00a0", " ").startsWith(start)),
        { timeout: 30000 },
        prefix,
      );
      return sized.evaluate(async (start) => {
        for (let frames = 0; frames < 2; frames++) await new Promise((resolve) => requestAnimationFrame(resolve));
        const found = [...document.querySelectorAll("#terminal .xterm-rows > div")].find((div) => div.textContent.replaceAll("\u00a0", " ").startsWith(start));
        const box = found.getBoundingClientRect();
        const terminal = document.getElementById("terminal-box").getBoundingClientRect();
        return {
          top: Math.round(box.top),
          rowInView: box.top >= 0 && box.bottom <= innerHeight && box.left >= 0 && box.left < innerWidth,
          terminal: [Math.round(terminal.top), Math.round(terminal.bottom)],
          terminalInView: terminal.top >= 0 && terminal.bottom <= innerHeight,
          focused: document.getElementById("terminal").contains(document.activeElement),
          sideways: document.documentElement.scrollWidth - document.documentElement.clientWidth,
        };
      }, prefix);
    };
    // Chosen from the list of a page just opened, its terminal not loaded yet.
    await sized.goto(address, { waitUntil: "load" });
    await sized.waitForSelector("body[data-ready=true]");
    await press('nav a[data-name="triangle"]', sized, kind.hasTouch);
    await sized.waitForFunction(() => window.run && window.run.name === "triangle" && window.run.waits > 0);
    let seen = await row("Bonjour, jusqu'a quelle ligne");
    check(`${at}, triangle chosen in the list shows its whole terminal and its prompt`, seen.rowInView && seen.terminalInView && seen.focused, JSON.stringify(seen));

    await sized.keyboard.type("15");
    await sized.keyboard.press("Enter");
    await sized.waitForFunction(() => window.run.ended && window.run.drawn);
    const drawing = await sized.evaluate(() => {
      const lines = window.terminal.buffer.active;
      let wrapped = 0;
      for (let i = 0; i < lines.length; i++) if (lines.getLine(i).isWrapped) wrapped++;
      const box = document.getElementById("terminal-box");
      return {
        wrapped,
        cols: window.terminal.cols,
        boxScrolls: box.scrollWidth > box.clientWidth,
        pageSideways: document.documentElement.scrollWidth - document.documentElement.clientWidth,
      };
    });
    const widest = Math.max(...Buffer.from(nativeRun("triangle", "15\n").stdout).toString("latin1").split("\n").map((line) => line.length));
    check(
      `${at}, triangle 15 keeps its ${widest} columns whole, its terminal scrolling sideways where the screen is narrower, not the page`,
      drawing.wrapped === 0 && drawing.cols >= widest && drawing.pageSideways <= 0 && (drawing.boxScrolls || width >= 1366),
      JSON.stringify(drawing),
    );

    // A text sent after the end: the first line of what the program wrote.
    await sized.evaluate(() => {
      window.run = null;
      scrollTo(0, 0);
    });
    await press('nav a[data-name="statistiques"]', sized, kind.hasTouch);
    await sized.waitForFunction(() => window.run && window.run.name === "statistiques" && window.run.waits > 0);
    await sized.$eval("#text", (element) => {
      element.value = "Bonjour\nTout le Monde 2024\n";
    });
    await press("#send-text", sized, kind.hasTouch);
    await sized.waitForFunction(() => window.run.ended && window.run.drawn);
    seen = await row("nb_char");
    check(`${at}, a text sent from the box shows the first line of the output in view`, seen.rowInView, JSON.stringify(seen));

    await sized.goto("about:blank");
    await sized.goto(`${address}#pgcd`, { waitUntil: "load" });
    await sized.waitForFunction(() => window.run && window.run.name === "pgcd" && window.run.waits > 0);
    if (cold === null) cold = await sized.evaluate(() => window.run.firstWaitAt);
    seen = await row("Entrez a svp :");
    check(`${at}, #pgcd shows its first prompt in view, the terminal focused, no sideways scroll`, seen.rowInView && seen.focused && seen.sideways <= 0, JSON.stringify(seen));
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
    check(
      "a missing module is named as missing, in French, with a retry, and no word of the connection",
      /n'a pas pu être chargé/.test(said) && /bin\/pgcd\.wasm manque sur le serveur/.test(said) && said.includes("404") && !/connexion/.test(said),
      said,
    );
    await fresh.evaluate(() => navigator.serviceWorker.ready);
    // Its install, which caches the files, is over once it is ready.
    const cached = await fresh.evaluate(async (names) => {
      const cache = await caches.open("exercices-en-console");
      const files = JSON.parse(document.getElementById("files").textContent);
      const found = [];
      for (const name of names) if (await cache.match(files[`bin/${name}.wasm`])) found.push(name);
      return found;
    }, registered);
    check("the service worker caches every other module", cached.length === registered.length - 1 && !cached.includes("pgcd"), cached.join(" "));
    missing.clear();
    await press("#retry", fresh);
    await fresh.waitForFunction(() => window.run && window.run.name === "pgcd" && window.run.waits > 0, { timeout: 30000 });
    const prompt = await fresh.evaluate(() => String.fromCharCode(...window.run.stdout.flatMap((part) => [...part])));
    check("after the retry the module runs", prompt.startsWith("Entrez a svp :"), JSON.stringify(prompt));
    await context.close();
  }

  // Coming back: every file but the page itself is named by its content and
  // served from the service worker's cache, so that a second visit asks the
  // server for nothing but the page (answered "not modified") and the
  // service worker's script (the browser's check for a new version). Both
  // visits on a slow network; their times are printed, not checked.
  {
    const context = await browser.createBrowserContext();
    const visit = async () => {
      const tab = await context.newPage();
      await tab.emulateNetworkConditions(puppeteer.PredefinedNetworkConditions["Slow 3G"]);
      await tab.goto(`${address}#pgcd`, { waitUntil: "load", timeout: 120000 });
      await tab.waitForFunction(() => window.run && window.run.waits > 0, { timeout: 120000 });
      await tab.evaluate(() => navigator.serviceWorker.ready);
      const ms = await tab.evaluate(() => window.run.firstWaitAt);
      await tab.close();
      return ms;
    };
    const before = server.requests.length;
    const firstVisit = await visit();
    const between = server.requests.length;
    const secondVisit = await visit();
    const asked = server.requests.slice(between);
    const others = asked.filter(([file]) => file !== "/index.html" && file !== "/sw.js");
    const page = asked.filter(([file]) => file === "/index.html");
    check(
      `a second visit asks for nothing but the page, "not modified", and the service worker (${between - before} requests on the first)`,
      others.length === 0 && page.length > 0 && page.every(([, status]) => status === 304),
      JSON.stringify(asked),
    );
    visits = { first: firstVisit, second: secondVisit };

    // A new build in which one module changed: the next visit fetches that
    // module, the page and the service worker, and nothing else; once the
    // new service worker has taken over, its cache holds the new module and
    // no longer the old one.
    const rebuilt = fs.mkdtempSync(path.join(os.tmpdir(), "browser-page-"));
    fs.cpSync(options.page, rebuilt, { recursive: true });
    const files = JSON.parse(fs.readFileSync(path.join(options.page, "index.html"), "utf8").match(/id="files">([^<]*)</)[1]);
    fs.appendFileSync(path.join(rebuilt, "routing.js"), "\n// Built again.\n");
    const web = (name) => fileURLToPath(new URL(`../../web/${name}`, import.meta.url));
    const build = spawnSync(process.execPath, [
      web("build.mjs"), "page", "--programs", options.programs, "--texts", web("exercises.json"), "--template", web("index.html"),
      "--worker", web("sw.js"), "--out", rebuilt, "--named", ...Object.keys(files).map((name) => path.join(rebuilt, name)),
    ], { encoding: "utf8" });
    if (build.status !== 0) throw new Error(`build.mjs: ${build.stderr}`);
    const newFiles = JSON.parse(fs.readFileSync(path.join(rebuilt, "index.html"), "utf8").match(/id="files">([^<]*)</)[1]);
    const differ = Object.keys(files).filter((name) => files[name] !== newFiles[name]);
    server.serve(rebuilt);
    const beforeThird = server.requests.length;
    const tab = await context.newPage();
    await tab.goto(`${address}#pgcd`, { waitUntil: "load" });
    await tab.waitForFunction(() => window.run && window.run.waits > 0, { timeout: 30000 });
    await tab.waitForFunction(
      async (added, dropped) => {
        const cache = await caches.open("exercices-en-console");
        return (await cache.match(added)) !== undefined && (await cache.match(dropped)) === undefined;
      },
      { timeout: 60000, polling: 100 },
      newFiles["routing.js"],
      files["routing.js"],
    );
    const third = [...new Set(server.requests.slice(beforeThird).map(([file]) => file))].sort();
    check(
      "after a new build, the next visit fetches the page, the service worker and the one module that changed, nothing else",
      JSON.stringify(differ) === JSON.stringify(["routing.js"]) && JSON.stringify(third) === JSON.stringify(["/index.html", "/routing.js", "/sw.js"]),
      JSON.stringify({ differ, third }),
    );
    await tab.close();
    server.serve(options.page);
    fs.rmSync(rebuilt, { recursive: true });
    await context.close();
  }

  // While the terminal loads, the controls that need it are disabled; they
  // work once it is there.
  {
    const context = await browser.createBrowserContext();
    const fresh = await context.newPage();
    server.held.add("/xterm.mjs");
    await fresh.goto(`${address}#pgcd`, { waitUntil: "domcontentloaded" });
    await fresh.waitForFunction(() => window.run && !document.getElementById("session").hidden);
    const loading = await fresh.evaluate(() => ({
      loading: !document.getElementById("loading").hidden && document.getElementById("loading").textContent,
      disabled: ["eof", "stop", "again", "send-text", "paste"].filter((id) => document.getElementById(id).disabled),
    }));
    server.release("/xterm.mjs");
    await fresh.waitForFunction(() => window.run && window.run.waits > 0, { timeout: 30000 });
    const ready = await fresh.evaluate(() => ["eof", "stop", "again", "send-text", "paste"].filter((id) => document.getElementById(id).disabled));
    check(
      "while the terminal loads, its controls are disabled, and enabled once it is ready",
      loading.loading === "Chargement du terminal…" && loading.disabled.length === 5 && ready.length === 0,
      JSON.stringify({ loading, ready }),
    );
    await context.close();
  }

  // The terminal's script missing from the server: named as missing, and
  // « Réessayer » loads it once it is back.
  {
    const context = await browser.createBrowserContext();
    const fresh = await context.newPage();
    missing.add("/xterm.mjs");
    await fresh.goto(`${address}#pgcd`, { waitUntil: "load" });
    await fresh.waitForFunction(() => !document.getElementById("retry").hidden, { timeout: 30000 });
    const said = await fresh.$eval("#status", (element) => element.textContent);
    check(
      "a missing terminal script is named as missing, with no word of the connection",
      /xterm\.mjs manque sur le serveur \(réponse 404\)/.test(said) && !/connexion/.test(said),
      said,
    );
    missing.clear();
    await press("#retry", fresh);
    await fresh.waitForFunction(() => window.run && window.run.name === "pgcd" && window.run.waits > 0, { timeout: 30000 });
    check("after the retry the terminal loads and the program runs", (await fresh.$eval("#loading", (element) => element.hidden)) === true);
    await context.close();
  }

  // A page whose script cannot be loaded says so, in French.
  for (const file of ["/page.js", "/session.js"]) {
    const context = await browser.createBrowserContext();
    const fresh = await context.newPage();
    missing.add(file);
    await fresh.goto(address, { waitUntil: "load" });
    const shown = await fresh
      .waitForFunction(() => !document.getElementById("script-failed").hidden, { timeout: 30000 })
      .then(() => fresh.$eval("#script-failed", (element) => element.textContent))
      .catch(() => null);
    check(`with ${file} missing, the page says that its script could not be loaded`, shown !== null && /n'a pas pu être chargé/.test(shown), String(shown));
    missing.clear();
    await context.close();
  }

  // Once loaded, the page works with its server gone.
  await page.evaluate(() => navigator.serviceWorker.ready);
  await server.close();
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
  if (visits)
    console.log(`  on a slow network (Slow 3G), #pgcd to its first prompt, ms: first visit ${visits.first.toFixed(0)}, second ${visits.second.toFixed(0)}`);
} catch (error) {
  check("the browser session", false, error.stack || String(error));
} finally {
  await browser.close();
  await server.close();
}
console.log(failures ? `\n${failures} check(s) failed` : "\nall checks passed");
process.exit(failures ? 1 : 0);

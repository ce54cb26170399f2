// Browser tests of the page: served on a local port, driven in headless
// chromium through puppeteer-core. Each case is typed into the page's
// terminal line by line, each line once the program waits for it, and the
// bytes the program wrote (the page's own capture of standard output) and
// its exit status must equal the native program's for the same input.
//
//   node browser.mjs --page DIR --native DIR --modules NODE_MODULES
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
const here = path.dirname(new URL(import.meta.url).pathname);
const readme = path.join(here, "..", "..", "README.md");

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

// The page, served as any static host would serve it.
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
    if (!full.startsWith(root) || !fs.existsSync(full) || !fs.statSync(full).isFile()) {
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

function nativeRun(name, input) {
  const result = spawnSync(path.join(options.native, name), [], { input, maxBuffer: 1 << 28 });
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
const page = await browser.newPage();
const errors = [];
page.on("console", (message) => {
  if (message.type() === "error") errors.push(message.text());
});
page.on("pageerror", (error) => errors.push(String(error)));
page.on("requestfailed", (request) => errors.push(`request failed: ${request.url()}`));
page.on("response", (response) => {
  if (response.status() >= 400) errors.push(`${response.status()}: ${response.url()}`);
});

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
  await page.click(`nav button[data-name="${name}"]`);
  await page.waitForFunction((n) => window.run && window.run.name === n, {}, name);
}

async function ctrl(key) {
  await page.keyboard.down("Control");
  await page.keyboard.press(key);
  await page.keyboard.up("Control");
}

try {
  await page.goto(address, { waitUntil: "load" });
  await page.waitForSelector("body[data-ready=true]");

  // The list: the programs of the README's first table, in its order, with
  // their descriptions.
  const lines = fs.readFileSync(readme, "utf8").split("\n");
  const header = lines.findIndex((line) => line.startsWith("| Program |"));
  const end = lines.findIndex((line, i) => i > header && !line.startsWith("|"));
  const rows = lines
    .slice(header + 2, end)
    .map((line) => line.match(/^\| `([a-z_]+)` \| ([^|]+) \|/))
    .filter(Boolean)
    .map((m) => `${m[1]}: ${m[2].trim().replaceAll("`", "")}`);
  const listed = await page.$$eval("nav li", (items) =>
    items.map((item) => `${item.querySelector("button").textContent}: ${item.querySelector("span").textContent}`),
  );
  check("the list is the README's twenty programs in order", JSON.stringify(listed) === JSON.stringify(rows) && rows.length === 20, JSON.stringify(listed));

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
    const button = await page.$eval("#again", (element) => !element.hidden);
    check(`${label}: the status is shown with a button to run again`, button && shown.includes(`status ${expected.status}`), shown);
  }
  check("every program was run", tested.size === 20, [...tested].join(" "));

  // Ctrl-C stops a program that waits; Run again starts it anew.
  {
    await choose("pgcd");
    let now = await settle(0);
    await ctrl("c");
    await page.waitForFunction(() => window.run.ended);
    now = await state();
    const shown = await page.$eval("#status", (element) => element.textContent);
    check("Ctrl-C stops the program, status 130 shown", now.status === 130 && shown.includes("130"), shown);
    await page.click("#again");
    await page.waitForFunction(() => window.run && window.run.name === "pgcd" && window.run.waits > 0 && !window.run.ended);
    await page.keyboard.type("1071");
    await page.keyboard.press("Enter");
    now = await settle(1);
    await page.keyboard.type("462");
    await page.keyboard.press("Enter");
    now = await settle(2);
    compare("pgcd run again after Ctrl-C", nativeRun("pgcd", "1071\n462\n"), { stdout: await stdout(), status: now.status });
  }

  // Backspace edits the line before it is sent; Ctrl-D at the start of a
  // line ends a filter's input, though it has been sent lines.
  {
    await choose("statistiques");
    let now = await settle(0);
    await page.keyboard.type("abcX");
    await page.keyboard.press("Backspace");
    await page.keyboard.type("Y");
    await page.keyboard.press("Enter");
    now = await settle(now.waits);
    check("statistiques waits for more after a line", !now.ended);
    await ctrl("d");
    now = await settle(now.waits);
    check("Ctrl-D at the start of a line ends statistiques' input", now.ended);
    compare("statistiques with a corrected line", nativeRun("statistiques", "abcY\n"), { stdout: await stdout(), status: now.status });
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

  // A file chosen as standard input: every byte value goes through as it is.
  {
    const bytes = new Uint8Array(4096);
    for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 131 + (i >> 8)) & 0xff;
    const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), "browser-")), "octets.bin");
    fs.writeFileSync(file, bytes);
    for (const name of ["copie", "decalage", "statistiques"]) {
      await choose(name);
      await settle(0);
      await page.$eval("#input-panel", (element) => {
        element.open = true;
      });
      const [chooser] = await Promise.all([page.waitForFileChooser(), page.click("#file")]);
      await chooser.accept([file]);
      await page.waitForFunction(() => window.run.ended, { timeout: 60000 });
      const now = await state();
      compare(`${name} on a chosen file of every byte value`, nativeRun(name, bytes), { stdout: await stdout(), status: now.status });
    }
    fs.rmSync(path.dirname(file), { recursive: true });
  }

  // A text given as standard input at once, through the page's text box.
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
  async function pasted(name, content) {
    await choose(name);
    await settle(0);
    await page.$eval("#input-panel", (element) => {
      element.open = true;
    });
    await page.$eval("#text", (element, value) => {
      element.value = value;
    }, content);
    const started = await page.evaluate(() => performance.now());
    await page.click("#send-text");
    await page.waitForFunction(() => window.run.ended, { timeout: 120000 });
    const run = await page.evaluate(() => ({ ended: window.run.endedAt, fed: window.run.fedAt, status: window.run.status }));
    return { stdout: await stdout(), status: run.status, time: run.ended - started, run: run.ended - run.fed };
  }
  const mega = text(1 << 20);
  compare("statistiques on a pasted 1 MB text", nativeRun("statistiques", mega), await pasted("statistiques", mega));
  const ten = text(10 << 20);
  const big = await pasted("statistiques", ten);
  compare("statistiques on a pasted 10 MB text", nativeRun("statistiques", ten), big);

  // A page opened on a program's address starts it; from the navigation to
  // the first prompt.
  await page.goto("about:blank");
  await page.goto(`${address}#pgcd`, { waitUntil: "load" });
  await page.waitForFunction(() => window.run && window.run.name === "pgcd" && window.run.waits > 0);
  const cold = await page.evaluate(() => window.run.firstWaitAt);
  const prompt = await stdout();
  check(
    "a page opened on #pgcd shows its first prompt",
    prompt.length > 0 && difference(nativeRun("pgcd", "").stdout.subarray(0, prompt.length), prompt) < 0,
    escaped(prompt, 0),
  );

  check("no console error, failed request or page error", errors.length === 0, errors.join("\n  "));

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
  console.log(`  statistiques on a pasted 10 MB text, ms: ${big.run.toFixed(0)} from the text handed over to the end, ${big.time.toFixed(0)} from the click`);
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

// The page against the native programs, in the same run: statistiques and
// decalage on 10 MB and 100 MB of text, given as a file chosen in the page
// (headless chromium, driven by puppeteer-core), beside the native program
// reading the same file, timed by hyperfine.
//
//   node web.mjs --page DIR --bin DIR --modules NODE_MODULES --data DIR [--runs N] [--only PROGRAM:MB]
//
// --only measures that one program on that size, and no paste (e.g.
// --only statistiques:100); WEB_ONLY passes it through bench/workloads/web.sh.
//
// The page's time runs from the moment the file's bytes are in the
// program's worker (which reads the chosen file itself, in slices) to the
// program's exit as the page sees it; the time from the file's choice,
// which adds the browser's reading of the file, is printed beside, not
// compared. A warm run is one after the first in the same page (the
// program started again on the file chosen after its end), a first run the
// first in a fresh page (its module compiled anew, the program waiting for
// its input). The time until the terminal has laid out what it shows of
// the output is printed beside, not compared either. Prints one row per
// comparison, as bench/run's table has them, on standard output; each
// verdict on standard error. Medians rather than means, on both sides: a
// browser's runs are seldom as steady as a native program's. Then 5 MB
// pasted into the terminal and into the text box, the page's longest task
// against the 200 ms past which it reads as frozen (see pastes()).
// Chromium is the one on PATH, or the one CHROMIUM names. Each row ends
// with the load average at the start of its measures and at its end, as
// bench/run's rows do.
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { findChromium, launchOptions } from "../../web/headless.mjs";
import { serveFolder } from "../../web/static-server.mjs";

const options = { runs: "5" };
for (let i = 2; i + 1 < process.argv.length; i += 2) options[process.argv[i].replace(/^--/, "")] = process.argv[i + 1];
for (const key of ["page", "bin", "modules", "data"])
  if (!options[key]) {
    console.error("usage: node web.mjs --page DIR --bin DIR --modules NODE_MODULES --data DIR [--runs N]");
    process.exit(2);
  }
const runs = Number(options.runs);
const only = options.only ? options.only.split(":") : null;
const require = createRequire(path.resolve(options.modules, "..", "package.json"));
const puppeteer = require("puppeteer-core");

// Lines of 0 to 120 bytes of French words, capitals and numbers, drawn from
// a fixed seed: 4 MiB of them repeated up to the size asked for.
function generate(file, size) {
  if (fs.existsSync(file) && fs.statSync(file).size === size) return;
  const words = ("le la les un une des et de du en dans pour par sur avec sans mais ou donc car texte ligne mot " +
    "lettre chiffre nombre table bonjour soir matin jour annee programme fichier entree sortie octet").split(" ");
  let seed = 20240601;
  const random = (n) => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed % n;
  };
  let block = "";
  while (block.length < 4 << 20) {
    const length = random(121);
    let line = "";
    while (line.length < length) {
      const r = random(100);
      const word = words[random(words.length)];
      line += (line ? " " : "") + (r < 70 ? word : r < 85 ? word[0].toUpperCase() + word.slice(1) : String(random(100000)));
    }
    block += line.slice(0, length) + "\n";
  }
  const bytes = Buffer.from(block);
  const out = fs.openSync(`${file}.tmp`, "w");
  for (let written = 0; written < size; ) {
    const n = Math.min(bytes.length, size - written);
    fs.writeSync(out, bytes, 0, n);
    written += n;
  }
  fs.closeSync(out);
  fs.renameSync(`${file}.tmp`, file);
}

function hyperfine(command) {
  const json = path.join(options.data, "web-hyperfine.json");
  const result = spawnSync(
    "hyperfine",
    ["--warmup", "2", "--min-runs", String(Math.max(10, runs)), "--export-json", json, command],
    { stdio: ["ignore", "ignore", "inherit"] },
  );
  if (result.status !== 0) throw new Error(`hyperfine failed on ${command}`);
  const time = JSON.parse(fs.readFileSync(json, "utf8")).results[0].median * 1000;
  fs.rmSync(json);
  return time;
}

// The native program's median time. A command shorter than 5 ms is too
// short for hyperfine to time through a shell (its correction for the
// shell's own start can bring it down to nothing): it then runs in a loop
// that lasts about 50 ms, and the median is divided back, as bench/run
// does.
function native(program, file) {
  const command = `${path.join(options.bin, program)} < ${file} > /dev/null`;
  const time = hyperfine(command);
  if (time >= 5) return time;
  const times = Math.ceil(50 / Math.max(time, 0.5));
  return hyperfine(`for i in $(seq ${times}); do ${command}; done`) / times;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// One run of the program on the file, in a page where it is chosen: the
// file handed to the page's file input, as a user choosing it would.
async function timed(page, file, size) {
  // A run already timed is marked, so that the wait below is for the next.
  await page.evaluate(() => {
    if (window.run.ended) window.run.timed = true;
  });
  const input = await page.$("#file");
  await input.uploadFile(file);
  await page.waitForFunction(() => window.run && !window.run.timed && window.run.ended, { timeout: 300000 });
  // The terminal lays the output out after the program's end (or a tenth
  // of a second into a longer run): how long until it has, beside.
  await page.waitForFunction(() => window.run.drawn, { timeout: 300000 });
  const run = await page.evaluate(() => {
    window.run.timed = true;
    return {
      ms: window.run.endedAt - window.run.fedAt,
      given: window.run.endedAt - window.run.givenAt,
      drawn: window.run.drawnAt - window.run.fedAt,
      program: window.run.programMs,
      status: window.run.status,
      bytes: window.run.output.reduce((n, part) => n + part.length, 0),
    };
  });
  if (run.status !== 0 || run.bytes === 0) throw new Error(`a run ended with status ${run.status} and ${run.bytes} bytes`);
  parts.push(run.program);
  given.push(run.given);
  drawn.push(run.drawn);
  return run.ms;
}
// The worker's own measure of each run, from its input to its exit, and
// the time until the terminal had laid out what it shows.
let parts = [];
let drawn = [];
let given = [];

async function opened(browser, address, program) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await page.goto(`${address}#${program}`, { waitUntil: "load" });
  await page.waitForFunction(() => window.run && window.run.waits > 0, { timeout: 60000 });
  return { page, context };
}

// The longest task the page ran (as the browser reports tasks of 50 ms or
// more; 50 when there was none) while `action` ran, and until the page
// answers after it.
async function longestTask(page, action) {
  await page.evaluate(() => {
    window.longTasks = [];
    window.taskObserver = new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) window.longTasks.push(entry.duration);
    });
    window.taskObserver.observe({ type: "longtask" });
  });
  await action();
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
  return page.evaluate(() => {
    const durations = window.longTasks.concat(window.taskObserver.takeRecords().map((entry) => entry.duration));
    window.taskObserver.disconnect();
    return Math.max(50, ...durations);
  });
}

// 5 MB pasted by Ctrl-V, as a user pastes (the browser's own paste of its
// clipboard), into the terminal of copie and into the text box of
// statistiques, then the input ended: the page's longest task from the
// paste to the program's end, against the 200 ms past which a page reads
// as frozen. The anchor is that bound, not a run: what is measured is a
// wait the user sees, not a speed against another program's.
async function pastes() {
  const words = "le la les un une des et de du en texte ligne mot Bonjour 2024 ABC".split(" ");
  let seed = 20240601;
  let content = "";
  while (content.length < 5 * 1000 * 1000) {
    let line = "";
    for (let n = (seed = (seed * 1103515245 + 12345) % 2147483648) % 14; n > 0; n--)
      line += (line ? " " : "") + words[(seed = (seed * 1103515245 + 12345) % 2147483648) % words.length];
    content += line + "\n";
  }
  const paste = async (page) => {
    await page.keyboard.down("Control");
    await page.keyboard.press("KeyV", { commands: ["Paste"] });
    await page.keyboard.up("Control");
  };
  const ended = (page) => page.waitForFunction(() => window.run && !window.run.timed && window.run.ended, { timeout: 300000 });
  for (const [label, program, into] of [
    ["the terminal", "copie", "terminal"],
    ["the text box", "statistiques", "box"],
  ]) {
    console.error(`== web: 5 MB pasted into ${label}`);
    loadBefore = load();
    const longest = [];
    for (let i = 0; i < runs; i++) {
      const { page, context } = await opened(browser, address, program);
      await context.overridePermissions(address.replace(/\/$/, ""), ["clipboard-read", "clipboard-write", "clipboard-sanitized-write"]);
      await page.evaluate((value) => navigator.clipboard.writeText(value), content);
      if (into === "box") await page.focus("#text");
      else await page.evaluate(() => window.terminal.focus());
      longest.push(
        await longestTask(page, async () => {
          await paste(page);
          if (into === "box") {
            await page.waitForFunction(() => !document.getElementById("held").hidden, { timeout: 300000 });
            await page.click("#send-text");
          } else {
            await page.keyboard.down("Control");
            await page.keyboard.press("KeyD");
            await page.keyboard.up("Control");
          }
          await ended(page);
        }),
      );
      const bytes = await page.evaluate(() => window.run.outputSize);
      if (bytes === 0) throw new Error(`${program} wrote nothing after the paste`);
      await context.close();
    }
    console.error(`   longest task of each run: ${longest.map((t) => t.toFixed(0)).join(" ")} ms`);
    row(`web: 5 MB pasted into ${label} (${program}), the page's longest task against 200 ms`, median(longest), 200,
      "longest task (median)", "the bound", "<= 1");
  }
}

const chromium = findChromium();
if (!chromium) {
  console.error("web.mjs: no chromium on PATH; install it (apt-get install chromium) or set CHROMIUM");
  process.exit(1);
}
const browser = await puppeteer.launch(launchOptions(chromium));
const server = await serveFolder(options.page);
const { address } = server;
const rows = [];
// The load average over a minute, as bench/run records it beside each row:
// at the start of a row's measures and at its end.
const load = () => {
  try {
    return fs.readFileSync("/proc/loadavg", "utf8").split(" ")[0];
  } catch {
    return "?";
  }
};
let loadBefore = load();
function row(label, programMs, anchorMs, programText, anchorText, goal) {
  const ratio = programMs / anchorMs;
  const bound = Number(goal.replace(/^<=\s*/, ""));
  const verdict = ratio <= bound ? "met" : "MISSED";
  const loads = `${loadBefore} to ${load()}`;
  rows.push(
    `| ${label} | ${programText}: ${programMs.toFixed(3)} ms | ${anchorText}: ${anchorMs.toFixed(3)} ms | ${ratio.toFixed(3)} | - | ${goal} | ${verdict} | ${loads} |`,
  );
  console.error(`-> ${label}: ${ratio.toFixed(3)} against a goal of ${goal}: ${verdict} (load ${loads})`);
}

try {
  fs.mkdirSync(options.data, { recursive: true });
  for (const [program, goal] of [
    ["statistiques", "<= 2"],
    ["decalage", "<= 3"],
  ]) {
    for (const megabytes of [10, 100]) {
      if (only && (only[0] !== program || Number(only[1]) !== megabytes)) continue;
      const size = megabytes * 1000 * 1000;
      const file = path.join(options.data, `web_text_${megabytes}m`);
      generate(file, size);
      // Into the page cache as the filters' rows put their texts there.
      if (spawnSync("bench/tools/in_cache", [file], { stdio: "inherit" }).status !== 0)
        throw new Error(`bench/tools/in_cache ${file} failed`);
      console.error(`== web: ${program}, ${megabytes} MB`);
      loadBefore = load();
      const anchor = native(program, file);
      parts = [];
      drawn = [];
      given = [];
      // Warm: the runs after the first, in one page.
      const { page, context } = await opened(browser, address, program);
      const first = await timed(page, file, size);
      const warm = [];
      for (let i = 0; i < runs; i++) warm.push(await timed(page, file, size));
      await context.close();
      // First runs: each in a fresh page.
      const firsts = [first];
      for (let i = 1; i < runs; i++) {
        const fresh = await opened(browser, address, program);
        firsts.push(await timed(fresh.page, file, size));
        await fresh.context.close();
      }
      console.error(
        `   native ${anchor.toFixed(1)} ms; page warm ${warm.map((t) => t.toFixed(0)).join(" ")} ms; ` +
          `first runs ${firsts.map((t) => t.toFixed(0)).join(" ")} ms; of which in the worker, from its input ` +
          `to its exit: ${parts.map((t) => t.toFixed(0)).join(" ")} ms; from the file's choice to the exit: ` +
          `${given.map((t) => (Number.isFinite(t) ? t.toFixed(0) : "-")).join(" ")} ms; the terminal drawn after ` +
          `${drawn.map((t) => (Number.isFinite(t) ? t.toFixed(0) : "-")).join(" ")} ms`,
      );
      row(`web: ${program}, ${megabytes} MB from a chosen file, warm page against native`, median(warm), anchor,
        "page (warm, median)", `\`${program} < file\` (median)`, goal);
      row(`web: ${program}, ${megabytes} MB, first run against warm`, median(firsts), median(warm), "first run (median)", "warm (median)", "<= 1.5");
    }
  }
  if (!only) await pastes();
} finally {
  await browser.close();
  await server.close();
}
console.log(rows.join("\n"));

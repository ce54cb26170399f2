// The terminal view: xterm, loaded after the page shows (it is the page's
// largest script), fed in slices so that a long output never holds the
// page, and fitted to its box whatever the screen.
//
// Lines are never wrapped in the middle: when a line the terminal is given
// is wider than its box, the terminal grows as wide as that line (up to
// MOST_COLUMNS) and its box scrolls sideways, so that a drawing keeps its
// shape on a phone.

const $ = (id) => document.getElementById(id);
const terminalBox = $("terminal-box");
const terminalElement = $("terminal");
const loading = $("loading");

const SCROLLBACK = 10000;
// Past this width a line wraps after all: xterm keeps every row of its
// scrollback at the terminal's width.
export const MOST_COLUMNS = 320;

const fontSizes = [10, 11, 12, 13, 14, 15, 16, 18, 20, 22, 24, 28];
// The size chosen is kept for the next visit, where the browser allows it.
function remembered() {
  try {
    return Number(localStorage.getItem("taille-du-texte"));
  } catch {
    return 0;
  }
}
let fontSize = remembered() || 15;
if (!fontSizes.includes(fontSize)) fontSize = 15;

let term = null;
let fit = null;
let terminalReady = null;
let terminalAttempt = 0;
// The widest line given since the last reset, in columns.
let widest = 0;
let visible = () => true;

export const terminal = () => term;

// Loads xterm once (again after a failure, under a new address, since a
// module that failed stays failed at its own). `files` maps the page's file
// names to the addresses they are served at; `handlers` are the page's:
// `key` (a key event, before xterm), `data` (what is typed), `paste` (a
// text pasted), `visible` (whether the terminal's section shows).
export function loadTerminal(files, handlers) {
  if (terminalReady) return terminalReady;
  const attempt = ++terminalAttempt;
  const address = (name) => {
    if (attempt === 1) return `./${name}`;
    const file = files[name] || name;
    return `./${file}${file.includes("?") ? "&" : "?"}essai=${attempt}`;
  };
  terminalReady = Promise.all([import(address("xterm.mjs")), import(address("addon-fit.mjs"))]).then(
    ([{ Terminal }, { FitAddon }]) => {
      Terminal.strings.promptLabel = "Entrée du programme : tapez ici vos réponses";
      // Bytes that make no sequence xterm knows (caracteres writes them all)
      // are shown as xterm shows them, not logged as errors.
      term = new Terminal({ convertEol: true, cursorBlink: true, scrollback: SCROLLBACK, fontSize, logLevel: "off" });
      fit = new FitAddon();
      term.loadAddon(fit);
      term.open(terminalElement);
      // For the browser tests, as window.run: the terminal, and a promise
      // kept once it has laid out all it was given and run what waited on
      // it (the page's own scrolls among them).
      window.terminal = term;
      window.shown = () => new Promise((resolve) => show("", resolve));
      visible = handlers.visible;
      term.attachCustomKeyEventHandler(handlers.key);
      term.onData(handlers.data);
      // A paste is taken before xterm sees it, as it is: xterm would first
      // copy it whole once more, in one go.
      terminalElement.addEventListener(
        "paste",
        (event) => {
          const text = event.clipboardData ? event.clipboardData.getData("text/plain") : "";
          event.preventDefault();
          event.stopImmediatePropagation();
          if (text) handlers.paste(text);
        },
        true,
      );
      loading.hidden = true;
      refit();
      // The box, and the terminal's own part of it, which a sideways
      // scroll bar makes lower.
      const resized = new ResizeObserver(() => refit());
      resized.observe(terminalBox);
      resized.observe(terminalElement);
      return term;
    },
    (error) => {
      terminalReady = null;
      throw error;
    },
  );
  return terminalReady;
}

// Everything the terminal is given goes through show(), in order, a slice
// at a time, each laid out by xterm in a task of its own: xterm lays out
// each piece it is given in one go, and a long output laid out at once
// would hold the page (its buttons, the program's next messages, its end)
// for tens of milliseconds, more while xterm's code is not yet optimised.
// The slice grows while xterm lays one out within SLICE_MS and shrinks
// past twice that.
const SLICE_MS = 1;
const SLICE_LEAST = 1 << 10;
const SLICE_MOST = 64 << 10;
let slice = SLICE_LEAST;
const screen = [];
let showing = false;
let sliceAt = 0;
const nextTask = new MessageChannel();
nextTask.port1.onmessage = () => pump();

// A program's output is laid out once it waits or ends, or HOLD_MS after it
// began to come: xterm's layout and drawing would otherwise run beside the
// program, and the program's end would wait for them. Anything else given
// to the terminal (what is typed, the page's own lines) shows at once, with
// all that came before it.
const HOLD_MS = 100;
let held = null;

// What a run given its whole input at once shows before its output (the
// terminal's reset, a hint) waits with that output, the HOLD_MS counted
// from the output's first bytes rather than from the run's start: a chosen
// file takes its own time to be read (50 to 100 ms for 100 MB), and a timer
// counted from the choice would fire in the middle of the program's run,
// xterm's work on the page's thread then holding the program's end.
export const WITH_OUTPUT = "with output";

// Gives the terminal `data` (a string or bytes); `done` is called once
// xterm has laid it out; `later` holds a program's output as said above
// (true), or the page's own lines until that output (WITH_OUTPUT).
// `columns` is the widest line of `data`, when the caller knows it: the
// terminal is widened just before `data` is written, not at once, since
// a resize lays out again all that the terminal holds.
let widestQueued = 0;
export function show(data, done = null, later = false, columns = 0) {
  if (columns > widestQueued) {
    const wider = Math.min(MOST_COLUMNS, columns);
    widestQueued = wider;
    screen.push([() => widen(wider), null]);
  }
  screen.push([data, done]);
  if (later && !showing) {
    if (held === null && later !== WITH_OUTPUT) held = setTimeout(release, HOLD_MS);
  } else release();
}

// What was given and not shown yet is dropped.
export function dropScreen() {
  screen.length = 0;
}

// The terminal reset (RIS), then fitted to its box again, as narrow as it
// fits: once its rows are gone, which makes the resize cheap.
export function reset(later = false) {
  widestQueued = 0;
  show("\x1bc", null, later);
  screen.push([
    () => {
      widest = 0;
      resize();
    },
    null,
  ]);
}

export function release() {
  if (held !== null) clearTimeout(held);
  held = null;
  if (!showing && screen.length > 0) pump();
}

// Whether xterm has laid out all it was written: it lays a write out in a
// task of its own, after the write's call returns.
let settled = true;

function pump() {
  showing = true;
  let budget = slice;
  while (screen.length > 0 && budget > 0) {
    const entry = screen[0];
    const [data, done] = entry;
    if (typeof data === "function") {
      // A resize lays out again all the rows xterm holds, so it waits until
      // xterm has laid out what came before it: the reset before a run
      // would otherwise be resized with the last run's rows still there
      // (30 to 40 ms of the page's thread after a 100 MB run), and again
      // when the new output widens it.
      if (!settled) break;
      screen.shift();
      data();
      continue;
    }
    settled = false;
    if (data.length > budget) {
      const text = typeof data === "string";
      term.write(text ? data.slice(0, budget) : data.subarray(0, budget));
      entry[0] = text ? data.slice(budget) : data.subarray(budget);
      break;
    }
    screen.shift();
    if (done) term.write(data, done);
    else term.write(data);
    budget -= Math.max(1, data.length);
  }
  if (screen.length === 0) {
    showing = false;
    return;
  }
  // The next slice once xterm has laid this one out.
  sliceAt = performance.now();
  term.write("", () => {
    settled = true;
    const took = performance.now() - sliceAt;
    if (took < SLICE_MS) slice = Math.min(SLICE_MOST, slice * 2);
    else if (took > 2 * SLICE_MS) slice = Math.max(SLICE_LEAST, slice / 2);
    nextTask.port2.postMessage(null);
  });
}

// The widest line of some bytes of output, in columns: a byte that starts
// a character counts one (a character of East Asia would take two, which
// these programs never write). Counted up to MOST_COLUMNS, the widest the
// terminal grows, and only in the lines that hold more bytes than the
// widest so far has columns; the new lines are found by indexOf: on a
// first run, a byte-by-byte count of the 256 KiB that go to the screen
// took 3 to 4 ms of the page's thread, the program's end waiting behind it.
export function widthOf(bytes, from = 0) {
  let most = Math.min(from, MOST_COLUMNS);
  let column = most;
  for (let start = 0; start <= bytes.length && most < MOST_COLUMNS; ) {
    let end = bytes.indexOf(10, start);
    if (end < 0) end = bytes.length;
    if (column + (end - start) > most) {
      for (let i = start; i < end && column < MOST_COLUMNS; i++) if ((bytes[i] & 0xc0) !== 0x80) column++;
      most = Math.max(most, column);
    }
    column = 0;
    start = end + 1;
  }
  return most;
}

// The column where the last line of some bytes ends, given where it began,
// up to MOST_COLUMNS as above.
export function endColumn(bytes, from = 0) {
  const at = bytes.lastIndexOf(10);
  let column = at >= 0 ? 0 : Math.min(from, MOST_COLUMNS);
  for (let i = at + 1; i < bytes.length && column < MOST_COLUMNS; i++) if ((bytes[i] & 0xc0) !== 0x80) column++;
  return column;
}

function widen(columns) {
  widest = Math.max(widest, columns);
  if (term && widest > term.cols) resize();
}

// Columns and rows to the terminal's box, whatever the screen, and no fewer
// columns than the widest line holds.
function resize() {
  const proposed = fit.proposeDimensions();
  if (!proposed || !Number.isFinite(proposed.cols)) return;
  const cols = Math.max(proposed.cols, widest);
  if (cols !== term.cols || proposed.rows !== term.rows) term.resize(cols, proposed.rows);
  terminalBox.classList.toggle("wide", cols > proposed.cols);
}

let refitting = false;
export function refit() {
  if (!fit || !visible() || refitting) return;
  refitting = true;
  requestAnimationFrame(() => {
    refitting = false;
    if (visible()) resize();
  });
}

// The columns a line may take without the box scrolling sideways.
export function boxColumns() {
  const proposed = fit && fit.proposeDimensions();
  return proposed && Number.isFinite(proposed.cols) ? proposed.cols : term.cols;
}

export function focus() {
  if (term) term.focus();
}

export function currentFontSize() {
  return fontSize;
}

// One step smaller (-1) or larger (+1), or the size remembered (0).
export function stepFontSize(step) {
  fontSize = fontSizes[Math.min(fontSizes.length - 1, Math.max(0, fontSizes.indexOf(fontSize) + step))];
  try {
    if (step) localStorage.setItem("taille-du-texte", String(fontSize));
  } catch {
    // Not kept, then.
  }
  if (term) {
    term.options.fontSize = fontSize;
    refit();
  }
  return { size: fontSize, smallest: fontSize === fontSizes[0], largest: fontSize === fontSizes[fontSizes.length - 1] };
}

// A text cut into lines of at most `width` characters, between words.
export function wrapped(words, width) {
  const lines = [];
  let line = "";
  for (const word of words.split(" ")) {
    if (line && line.length + 1 + word.length > width) {
      lines.push(line);
      line = word;
    } else line = line ? `${line} ${word}` : word;
  }
  lines.push(line);
  return lines.join("\r\n");
}

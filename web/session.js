// One program's run on screen: its start, the line discipline of what is
// typed, the input given at once, and its end.
//
// The terminal behaves as a POSIX terminal in canonical mode: what is typed
// is echoed and kept on a line that Backspace and Ctrl-U edit; Enter sends
// the line with its new line; Ctrl-D sends the typed part as it is, or an
// end of input at the start of a line; Ctrl-C stops the program. Lines typed
// before the program asks wait for it, as on a terminal. The program's
// output is written as its bytes, each new line starting a line as a
// terminal's driver makes it do.

import * as view from "./terminal.js";
import * as output from "./output.js";
import { OUTPUT_MOST, size } from "./output.js";
import { LoadError, address, files, firstStart, moduleOf, prepareSpare, sendInput, spareWorker } from "./protocol.js";

const encoder = new TextEncoder();
const $ = (id) => document.getElementById(id);
const list = $("programs");
const session = $("session");
const title = $("title");
const statement = $("statement");
const statusLine = $("status");
const retry = $("retry");
const loading = $("loading");
const inputPanel = $("input-panel");
const terminalBox = $("terminal-box");

// The programs, in the list's order, with their statements.
export const programs = JSON.parse($("exercises").textContent);
export const byName = new Map(programs.map((program) => [program.name, program]));

// The run on screen. Its standard output is kept whole, as bytes (the
// browser tests read it); `output` holds standard output and error as they
// came, for « Copier » and « Télécharger la sortie ».
export let run = null;

export function setStatus(text) {
  statusLine.textContent = text;
}

// « Fin de l'entrée » and « Arrêter » while a program runs in a terminal
// that is ready; the other controls that need the terminal once it is.
function setRunning(running, ready = true) {
  $("eof").disabled = !running;
  $("stop").disabled = !running;
  for (const id of ["again", "send-text", "file", "paste"]) $(id).disabled = !ready;
}

// ---- Keeping the terminal in view.

// Once a program is chosen, its terminal is brought into view, and again
// each time the page's layout moves it, until the page is scrolled by
// anything else (the user, a link) or the user touches it: the page goes on
// growing after the section shows (its text laid out, the terminal's own
// elements, a phone's text sized to its screen).
let keepInView = false;
let scrolledTo = 0;
function bringIntoView() {
  const box = terminalBox.getBoundingClientRect();
  // The section's title and statement too, where the terminal still fits
  // beside them; the terminal whole otherwise, from its top.
  const top = session.getBoundingClientRect().top;
  if (box.bottom - top <= innerHeight && (top < 0 || box.bottom > innerHeight)) session.scrollIntoView({ block: "start" });
  else if (box.top < 0 || box.bottom > innerHeight) terminalBox.scrollIntoView({ block: box.height > innerHeight ? "start" : "nearest" });
  scrolledTo = scrollY;
}
addEventListener(
  "scroll",
  () => {
    if (Math.abs(scrollY - scrolledTo) > 1) keepInView = false;
  },
  { passive: true },
);
const layout = new ResizeObserver(() => {
  if (keepInView && !session.hidden) bringIntoView();
});
layout.observe(document.documentElement);
layout.observe(session);
for (const type of ["wheel", "touchstart", "pointerdown", "keydown"])
  addEventListener(
    type,
    (event) => {
      // Typing into the terminal is no wish to look elsewhere.
      if (type === "keydown" && terminalBox.contains(event.target)) return;
      keepInView = false;
    },
    { capture: true, passive: true },
  );
function keepTerminalInView() {
  keepInView = true;
  bringIntoView();
}

// After a text or a file is given: once the program waits or ends, its
// terminal scrolled to the first line of what it wrote since, and in view
// unless the page was scrolled meanwhile.
function markNewOutput(current, later = false) {
  keepInView = true;
  scrolledTo = scrollY;
  view.show(
    "",
    () => {
      if (run === current && view.terminal()) current.mark = view.terminal().registerMarker(0);
    },
    later,
  );
}
function showNewOutput(current) {
  view.show("", () => {
    if (run !== current || !current.mark) return;
    const term = view.terminal();
    const mark = current.mark;
    current.mark = null;
    if (!mark.isDisposed && term.buffer.active.viewportY > mark.line) term.scrollToLine(mark.line);
    mark.dispose();
    // Unless the page was scrolled meanwhile.
    if (!keepInView) return;
    const box = terminalBox.getBoundingClientRect();
    if (box.top < 0 || box.bottom > innerHeight) terminalBox.scrollIntoView({ block: box.height > innerHeight ? "start" : "nearest" });
    scrolledTo = scrollY;
  });
}

// ---- The run's life.

// Input given before the worker has started waits with the run.
function send(input, lines = false) {
  if (!run) return;
  run.waiting = false;
  if (run.worker) sendInput(run.worker, input, lines);
  else run.queued.push([input, lines]);
}

function finish(message) {
  if (!run || run.ended) return;
  run.ended = true;
  run.endedAt = performance.now();
  prepareSpare(run.name);
  if (run.worker) run.worker.terminate();
  run.worker = null;
  const current = run;
  output.flushScreen(current);
  // Once the terminal has laid out all it was given.
  view.show("", () => {
    current.drawn = true;
    current.drawnAt = performance.now();
  });
  showNewOutput(current);
  output.announce(current);
  output.writeTranscript(current);
  const left = current.leftOut;
  setStatus(
    message +
      (left > 0 && current.stopped === null
        ? ` Sa sortie, de ${size(current.outputSize)}, était trop longue pour le terminal, qui en a laissé ` +
          `${size(left)} de côté : « Copier » et « Télécharger la sortie » la donnent en entier.`
        : ""),
  );
  setRunning(false);
}

export function stop() {
  if (!run || run.ended || !view.terminal()) return;
  view.show("^C\r\n");
  run.status = 130;
  finish(`${run.name} a été arrêté par Ctrl-C (code de sortie 130, comme l'affiche un shell).`);
}

export function endOfInput() {
  if (!run || run.ended || !view.terminal()) return;
  // At the start of a line an empty read, which the program takes as the
  // end of its input; mid-line the typed part, without a new line.
  deliver(encoder.encode(run.line));
  run.line = "";
}

function stopRun() {
  if (run && !run.ended) {
    run.ended = true;
    if (run.worker) run.worker.terminate();
  }
}

// The section emptied, as when no program is chosen.
export function close() {
  stopRun();
  untyped.length = 0;
  run = null;
  window.run = null;
  session.hidden = true;
  keepInView = false;
  for (const link of list.querySelectorAll("a")) link.removeAttribute("aria-current");
}

const terminalHandlers = { key: keyEvent, data: typed, paste: typed, visible: () => !session.hidden };

export async function start(program, input = null) {
  // The last run's output, once the terminal has laid out what it showed of
  // it: nothing reads it again (« Copier » and the others take the run on
  // screen), and it goes to the worker of a run given its whole input (see
  // runner.js), which runs to its end and is then ended with all it holds.
  const spent = input !== null && run && run.drawn ? output.buffers(run) : [];
  stopRun();
  untyped.length = 0;
  for (const link of list.querySelectorAll("a"))
    if (link.dataset.name === program.name) link.setAttribute("aria-current", "true");
    else link.removeAttribute("aria-current");
  session.hidden = false;
  title.textContent = program.name;
  statement.textContent = program.statement;
  setStatus("");
  output.silence();
  output.clearTranscript();
  retry.hidden = true;
  inputPanel.open = program.filter || inputPanel.open;
  const current = {
    name: program.name,
    startedAt: performance.now(),
    firstWaitAt: null,
    firstOutputAt: null,
    endedAt: null,
    givenAt: null,
    fedAt: null,
    ...output.fresh(),
    drawn: false,
    waits: 0,
    waiting: false,
    line: "",
    ended: false,
    status: null,
    stopped: null,
    worker: null,
    mark: null,
    queued: [],
  };
  run = current;
  window.run = current;
  const ready = view.terminal() !== null;
  setRunning(ready, ready);
  keepTerminalInView();
  try {
    if (!ready) loading.textContent = "Chargement du terminal…";
    await view.loadTerminal(files, terminalHandlers);
  } catch {
    if (run !== current) return;
    loading.textContent = "Le terminal n'a pas pu être chargé.";
    const missing = await missingFile(["xterm.mjs", "addon-fit.mjs"]);
    if (run !== current) return;
    fail(
      current,
      missing
        ? `Le terminal n'a pas pu être chargé : ${missing}.`
        : "Le terminal n'a pas pu être chargé : vérifiez la connexion, puis réessayez.",
    );
    return;
  }
  if (run !== current) return;
  setRunning(true);
  // What the last run had not shown yet is dropped, and the terminal reset
  // in its turn (RIS), after what xterm already holds of that run.
  view.dropScreen();
  // A run given its whole input at once goes first: the terminal is reset
  // and its hint written with its output.
  const soon = input !== null;
  const later = soon ? view.WITH_OUTPUT : false;
  view.reset(later);
  view.focus();
  if (program.filter)
    view.show(
      `\x1b[2m${view.wrapped(
        "Ce programme lit tout un texte : tapez-le ligne par ligne, ou donnez-le dans la zone sous le terminal. " +
          "Ctrl-D au début d'une ligne, ou « Fin de l'entrée », le termine.",
        view.boxColumns(),
      )}\x1b[0m\r\n`,
      null,
      later,
    );
  if (soon) markNewOutput(current, later);
  let module;
  try {
    module = await moduleOf(program.name);
  } catch (error) {
    if (run !== current) return;
    const why = error instanceof LoadError ? error.message : String(error.message || error);
    const advice = error instanceof LoadError && error.kind !== "network" ? "" : " Vérifiez la connexion, puis réessayez.";
    fail(current, `Le programme ${program.name} n'a pas pu être chargé : ${why}.${advice}`);
    return;
  }
  if (run !== current || current.ended) return;
  const worker = spareWorker();
  current.worker = worker;
  // A worker that holds an instance of this program needs no module.
  const startMessage = {
    type: "start",
    name: current.name,
    module: worker.prepared === current.name ? null : module,
    most: OUTPUT_MOST,
  };
  startMessage.warm = startMessage.module !== null && firstStart(program);
  worker.onmessage = (event) => {
    if (run !== current) return;
    const message = event.data;
    // Output comes on its own, and with the program's waits and its end.
    if (message.parts && message.parts.length > 0) {
      output.take(current, message.parts);
      if (current.firstOutputAt === null) current.firstOutputAt = performance.now();
    }
    if (message.type === "waiting") {
      if (current.firstWaitAt === null) {
        current.firstWaitAt = performance.now();
        prepareSpare(current.name);
      }
      current.waits++;
      current.waiting = true;
      output.flushScreen(current);
      view.release();
      showNewOutput(current);
      output.announce(current);
      output.writeTranscript(current);
    } else if (message.type === "unreadable") {
      finish(`Le fichier choisi n'a pas pu être lu (« ${message.error} »).`);
    } else if (message.type === "exit") {
      // A file's bytes came to the worker when it had read them.
      if (message.readAt !== null) current.fedAt = message.readAt - performance.timeOrigin;
      current.status = message.status;
      current.programMs = message.sinceInput;
      if (message.stopped !== undefined) {
        current.stopped = message.stopped;
        const said =
          `${current.name} a été arrêté par la page : il avait écrit ${size(message.stopped)}, et la page garde ` +
          `au plus ${size(OUTPUT_MOST)} de la sortie d'un programme. Le reste n'a pas été gardé.`;
        output.flushScreen(current);
        view.show(`\r\n\x1b[2m${view.wrapped(said, view.boxColumns())}\x1b[0m\r\n`);
        output.transcribe(current, `\n${said}\n`);
        finish(`${said} « Copier » et « Télécharger la sortie » en donnent le début, ces ${size(current.outputSize)}.`);
      } else if (message.status === null)
        finish(`${current.name} s'est arrêté sur une erreur de WebAssembly (« ${message.trap} »).`);
      else finish(`${current.name} s'est terminé avec le code de sortie ${message.status}.`);
    }
  };
  worker.onerror = (event) => {
    event.preventDefault();
    finish(`${current.name} s'est arrêté sur une erreur (« ${event.message} »).`);
  };
  startMessage.spent = spent;
  if (input instanceof Blob) {
    // A file comes with the start, for the worker to read before the
    // program starts; its end after it.
    worker.postMessage({ ...startMessage, file: input }, spent);
  } else if (input) {
    // The whole input and its end come with the start: the program reads
    // them without waiting once.
    current.fedAt = performance.now();
    worker.postMessage({ ...startMessage, input: [input, new Uint8Array(0)] }, [input.buffer, ...spent]);
  } else worker.postMessage(startMessage, spent);
  for (const [queued, lines] of current.queued.splice(0)) sendInput(worker, queued, lines);
}

// Why a script could not be loaded, when the server answers that it lacks
// one of `names` (an import that fails tells nothing of why); null when it
// has them all, or does not answer.
async function missingFile(names) {
  for (const name of names) {
    try {
      const response = await fetch(address(name), { cache: "no-store" });
      if (response.status === 404 || response.status === 410)
        return `le fichier ${name} manque sur le serveur (réponse ${response.status})`;
    } catch {
      return null;
    }
  }
  return null;
}

// A run that could not start: the message, and a retry that fetches again.
function fail(current, message) {
  current.ended = true;
  current.failed = true;
  setStatus(message);
  setRunning(false, view.terminal() !== null);
  retry.hidden = false;
  // What waited for the program's output (the reset, its hint) shows now.
  if (view.terminal()) view.release();
}

export function startAgain() {
  const program = run && byName.get(run.name);
  if (program) start(program);
}

function deliver(bytes) {
  if (!run || run.ended) return;
  send([bytes]);
}

// ---- What is typed.

// Keys the terminal leaves to the page: Tab and Shift+Tab move the focus
// on, as everywhere else; Escape does nothing; Ctrl-C over a selection
// copies it; Ctrl-V (Cmd-V on a Mac) is left to the browser, which pastes.
let copySelection = null;
export function onCopySelection(handler) {
  copySelection = handler;
}
function keyEvent(event) {
  if (event.key === "Tab" || event.key === "Escape") return false;
  const command = (event.ctrlKey || event.metaKey) && !event.altKey;
  const key = event.key.toLowerCase();
  if (command && !event.shiftKey && key === "v") return false;
  if (event.type === "keydown" && command && key === "c" && view.terminal().hasSelection()) {
    event.preventDefault();
    if (copySelection) copySelection(view.terminal().getSelection());
    return false;
  }
  return true;
}

// What a character shows on the line: control characters as ^X, as a
// terminal echoes them.
function shown(character) {
  const code = character.codePointAt(0);
  if (code < 0x20) return "^" + String.fromCharCode(code + 64);
  return character;
}

// What is typed or pasted: a key as xterm gives it, or a whole paste of any
// length. A paste longer than SLICE characters is taken a slice per task,
// and whatever comes meanwhile waits behind it: a paste of megabytes then
// never holds the page for long.
const SLICE = 128 << 10;
const untyped = [];
let slicing = false;
const nextSlice = new MessageChannel();
nextSlice.port1.onmessage = typeSlice;
export function typed(data) {
  // Cursor and function keys come as one escape sequence: a line of
  // canonical input has no use for them.
  if (data[0] === "\x1b") return;
  if (!slicing && data.length <= SLICE) return typeNow(data);
  untyped.push(data);
  if (!slicing) {
    slicing = true;
    nextSlice.port2.postMessage(null);
  }
}
function typeSlice() {
  if (untyped.length === 0) {
    slicing = false;
    return;
  }
  const data = untyped[0];
  let cut = Math.min(data.length, SLICE);
  // Never between the two halves of a "\r\n" or of a character.
  const before = data.charCodeAt(cut - 1);
  if (cut < data.length && (before === 13 || (before & 0xfc00) === 0xd800)) cut++;
  if (cut < data.length) untyped[0] = data.slice(cut);
  else untyped.shift();
  typeNow(cut < data.length ? data.slice(0, cut) : data);
  nextSlice.port2.postMessage(null);
}

// Runs of ordinary characters are taken whole, and the lines ended in one
// go are sent to the program in one message, which its worker reads a line
// at a time.
const control = /[\x00-\x1f\x7f]/g;
function typeNow(data) {
  if (!run || run.ended) return;
  const current = run;
  let echo = "";
  let lines = "";
  const flush = () => {
    if (echo) view.show(echo);
    echo = "";
    if (lines) {
      output.transcribe(current, lines);
      send([encoder.encode(lines)], true);
    }
    lines = "";
  };
  let at = 0;
  for (;;) {
    control.lastIndex = at;
    const found = control.exec(data);
    const end = found ? found.index : data.length;
    if (end > at) {
      const plain = data.slice(at, end);
      current.line += plain;
      echo += plain;
    }
    if (!found) break;
    const character = found[0];
    at = end + 1;
    if (character === "\r" || character === "\n") {
      echo += "\r\n";
      lines += current.line + "\n";
      current.line = "";
      // "\r\n" as one Enter.
      if (character === "\r" && data[at] === "\n") at++;
    } else if (character === "\x7f" || character === "\b") {
      if (current.line.length > 0) {
        const gone = Array.from(current.line.slice(-2)).pop();
        current.line = current.line.slice(0, -gone.length);
        echo += "\b \b".repeat(shown(gone).length);
      }
    } else if (character === "\x15") {
      echo += "\b \b".repeat(Array.from(current.line, shown).join("").length);
      current.line = "";
    } else if (character === "\x04") {
      flush();
      endOfInput();
    } else if (character === "\x03") {
      flush();
      stop();
      return;
    } else {
      current.line += character;
      echo += shown(character);
    }
    if (current.ended) return;
  }
  flush();
}

// A whole text (its bytes) or a file as standard input, then its end, as
// with `program < file`. After the program has ended, it starts again on
// it. `givenAt` is when it was given (the click, the file chosen or
// dropped); `fedAt` when its bytes reached the program's worker.
export function feed(input) {
  if (!run) return;
  const givenAt = performance.now();
  if (run.ended) {
    const program = byName.get(run.name);
    if (program) start(program, input);
    if (run) run.givenAt = givenAt;
    return;
  }
  run.givenAt = givenAt;
  markNewOutput(run);
  if (!(input instanceof Blob)) run.fedAt = performance.now();
  send(input instanceof Blob ? input : [input, new Uint8Array(0)]);
  view.focus();
}

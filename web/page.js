// The page: the list of programs (in the HTML itself, so that it shows
// before any script and without one), and a terminal that runs the program
// chosen.
//
// The terminal behaves as a POSIX terminal in canonical mode: what is typed
// is echoed and kept on a line that Backspace and Ctrl-U edit; Enter sends
// the line with its new line; Ctrl-D sends the typed part as it is, or an
// end of input at the start of a line; Ctrl-C stops the program. Lines typed
// before the program asks wait for it, as on a terminal. The program's
// output is written as its bytes, each new line starting a line as a
// terminal's driver makes it do.
//
// The terminal's script is the largest file of the page: it is loaded after
// the page shows, with a loading state in its place meanwhile.

const encoder = new TextEncoder();
const $ = (id) => document.getElementById(id);
const list = $("programs");
const session = $("session");
const title = $("title");
const statement = $("statement");
const statusLine = $("status");
const retry = $("retry");
const loading = $("loading");
const text = $("text");
const fileInput = $("file");
const inputPanel = $("input-panel");
const terminalBox = $("terminal-box");
const terminalElement = $("terminal");
const announcer = $("announcer");

// The programs, in the list's order, with their statements.
const programs = JSON.parse($("exercises").textContent);
const byName = new Map(programs.map((program) => [program.name, program]));

const numbers = new Intl.NumberFormat("fr-FR");
function size(bytes) {
  if (bytes < 1024) return `${numbers.format(bytes)} octet${bytes > 1 ? "s" : ""}`;
  const units = ["Kio", "Mio", "Gio"];
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit++;
  }
  return `${new Intl.NumberFormat("fr-FR", { maximumFractionDigits: 1 }).format(value)} ${units[unit]}`;
}

// What the terminal is given of an output: everything up to HEAD bytes or
// HEAD_LINES lines; past that, only the last TAIL bytes (at most TAIL_LINES
// lines) are kept for the screen, and they are shown, after a line that says
// how much was left out, when the program waits or ends. The whole output is
// always kept for « Copier » and « Télécharger la sortie ». A terminal fed
// 100 MB would take seconds and most of the memory to lay out rows that
// nobody reads; these bounds keep the start and the end within the
// terminal's scrollback.
const HEAD = 256 << 10;
const HEAD_LINES = 4000;
const TAIL = 32 << 10;
const TAIL_LINES = 2000;
const SCROLLBACK = 10000;

// ---- The terminal, loaded after the page.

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

function loadTerminal() {
  if (terminalReady) return terminalReady;
  const suffix = terminalAttempt++ ? `?essai=${terminalAttempt}` : "";
  terminalReady = Promise.all([import(`./xterm.mjs${suffix}`), import(`./addon-fit.mjs${suffix}`)]).then(
    ([{ Terminal }, { FitAddon }]) => {
      Terminal.strings.promptLabel = "Entrée du programme : tapez ici vos réponses";
      // Bytes that make no sequence xterm knows (caracteres writes them all)
      // are shown as xterm shows them, not logged as errors.
      term = new Terminal({ convertEol: true, cursorBlink: true, scrollback: SCROLLBACK, fontSize, logLevel: "off" });
      fit = new FitAddon();
      term.loadAddon(fit);
      term.open(terminalElement);
      // For the browser tests, as window.run.
      window.terminal = term;
      term.attachCustomKeyEventHandler(keyEvent);
      term.onData(typed);
      loading.hidden = true;
      refit();
      new ResizeObserver(() => refit()).observe(terminalBox);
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

function show(data, done = null, later = false) {
  screen.push([data, done]);
  if (later && !showing) {
    if (held === null) held = setTimeout(release, HOLD_MS);
  } else release();
}

function release() {
  if (held !== null) clearTimeout(held);
  held = null;
  if (!showing && screen.length > 0) pump();
}

function pump() {
  showing = true;
  let budget = slice;
  while (screen.length > 0 && budget > 0) {
    const entry = screen[0];
    const [data, done] = entry;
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
    const took = performance.now() - sliceAt;
    if (took < SLICE_MS) slice = Math.min(SLICE_MOST, slice * 2);
    else if (took > 2 * SLICE_MS) slice = Math.max(SLICE_LEAST, slice / 2);
    nextTask.port2.postMessage(null);
  });
}

// Columns and rows to the terminal's box, whatever the screen.
let refitting = false;
function refit() {
  if (!fit || session.hidden || refitting) return;
  refitting = true;
  requestAnimationFrame(() => {
    refitting = false;
    if (!session.hidden) fit.fit();
  });
}

function setFontSize(next) {
  fontSize = next;
  try {
    localStorage.setItem("taille-du-texte", String(fontSize));
  } catch {
    // Not kept, then.
  }
  $("font-size").textContent = `${fontSize} px`;
  $("smaller").disabled = fontSize === fontSizes[0];
  $("larger").disabled = fontSize === fontSizes[fontSizes.length - 1];
  if (term) {
    term.options.fontSize = fontSize;
    refit();
  }
}
setFontSize(fontSize);
$("smaller").addEventListener("click", () => setFontSize(fontSizes[Math.max(0, fontSizes.indexOf(fontSize) - 1)]));
$("larger").addEventListener("click", () =>
  setFontSize(fontSizes[Math.min(fontSizes.length - 1, fontSizes.indexOf(fontSize) + 1)]),
);

// Keys the terminal leaves to the page: Tab and Shift+Tab move the focus
// on, as everywhere else; Escape does nothing; Ctrl-C over a selection
// copies it.
function keyEvent(event) {
  if (event.key === "Tab" || event.key === "Escape") return false;
  if (event.type === "keydown" && (event.ctrlKey || event.metaKey) && !event.altKey && event.key.toLowerCase() === "c" && term.hasSelection()) {
    event.preventDefault();
    copy(term.getSelection(), "Sélection copiée.");
    return false;
  }
  return true;
}

// ---- Modules and workers.

// Compiled modules, fetched once each; any static host serves them, with
// whatever type it gives .wasm files. A module that fails is forgotten, so
// that the next try fetches it again.
const modules = new Map();
class LoadError extends Error {}
function moduleOf(name) {
  if (!modules.has(name)) {
    const pending = (async () => {
      let response;
      try {
        response = await fetch(`bin/${name}.wasm`);
      } catch {
        throw new LoadError("le serveur ne répond pas");
      }
      if (!response.ok) throw new LoadError(`le serveur a répondu ${response.status}`);
      const bytes = await response.arrayBuffer();
      try {
        return await WebAssembly.compile(bytes);
      } catch {
        throw new LoadError("le fichier reçu n'est pas un module WebAssembly valide");
      }
    })();
    pending.catch(() => {
      if (modules.get(name) === pending) modules.delete(name);
    });
    modules.set(name, pending);
  }
  return modules.get(name);
}

// A worker started ahead of its run, so that choosing a program waits
// neither for the worker's start nor for its script. The next one starts
// once the run waits or ends, not beside it while it runs, and is given the
// module of the program that ran, which it instantiates at once: started
// again (« Relancer », or a text or file given after the end), the program
// then starts without waiting for its module to reach the worker or for its
// instance. `prepared` names the program a worker holds an instance of.
let spare = null;
function spareWorker() {
  const worker = spare || new Worker("runner.js");
  spare = null;
  return worker;
}
function prepareSpare(name) {
  setTimeout(() => {
    if (spare) return;
    const worker = new Worker("runner.js");
    spare = worker;
    const module = modules.get(name);
    if (!module) return;
    module.then(
      (compiled) => {
        if (spare !== worker) return;
        worker.postMessage({ type: "prepare", name, module: compiled });
        worker.prepared = name;
      },
      () => {},
    );
  }, 0);
}

// The filters already warmed up in a worker (see runner.js): once a page.
const warmed = new Set();
function firstStart(program) {
  if (!program.filter || warmed.has(program.name)) return false;
  warmed.add(program.name);
  return true;
}

// ---- The run on screen.

// Its standard output is kept whole, as bytes (the browser tests read it);
// `output` holds standard output and error as they came, for « Copier » and
// « Télécharger la sortie ».
let run = null;

// Input for the running program, in one message: chunks of bytes (their
// buffers handed over; an empty one is the end of input), or a file, which
// the worker reads itself, then ends the input (see runner.js). The
// program then no longer waits.
function send(input) {
  if (!run) return;
  run.waiting = false;
  if (!run.worker) return;
  if (input instanceof Blob) run.worker.postMessage({ type: "input", file: input });
  else run.worker.postMessage({ type: "input", chunks: input }, input.map((chunk) => chunk.buffer));
}

function setRunning(running) {
  $("eof").disabled = !running;
  $("stop").disabled = !running;
}

function finish(message) {
  if (!run || run.ended) return;
  run.ended = true;
  run.endedAt = performance.now();
  prepareSpare(run.name);
  if (run.worker) run.worker.terminate();
  run.worker = null;
  const current = run;
  flushScreen(current);
  const left = current.leftOut;
  // Once the terminal has laid out all it was given.
  show("", () => {
    current.drawn = true;
    current.drawnAt = performance.now();
  });
  announce(current);
  statusLine.textContent =
    message +
    (left > 0
      ? ` Sa sortie, de ${size(current.outputSize)}, était trop longue pour le terminal, qui en a laissé ` +
        `${size(left)} de côté : « Copier » et « Télécharger la sortie » la donnent en entier.`
      : "");
  setRunning(false);
}

function stop() {
  if (!run || run.ended || !term) return;
  show("^C\r\n");
  run.status = 130;
  finish(`${run.name} a été arrêté par Ctrl-C (code de sortie 130, comme l'affiche un shell).`);
}

function endOfInput() {
  if (!run || run.ended) return;
  // At the start of a line an empty read, which the program takes as the
  // end of its input; mid-line the typed part, without a new line.
  deliver(encoder.encode(run.line.join("")));
  run.line = [];
}

// The output on the terminal, within HEAD and TAIL (see above).
function toScreen(current, bytes) {
  if (current.screenLeft > 0) {
    // Only the part that may go to the screen is searched for new lines: a
    // part can be the whole output.
    const head = bytes.subarray(0, Math.min(bytes.length, current.screenLeft));
    let end = head.length;
    for (let at = head.indexOf(10); at >= 0 && at < end; at = head.indexOf(10, at + 1))
      if (--current.linesLeft === 0) end = at + 1;
    const shown = end === bytes.length ? bytes : bytes.subarray(0, end);
    current.screenLeft = current.linesLeft > 0 ? current.screenLeft - shown.length : 0;
    show(shown, null, true);
    if (shown.length === bytes.length) return;
    bytes = bytes.subarray(shown.length);
  }
  // Of a part longer than the end kept, only that end.
  current.tail.push(bytes.length > TAIL ? bytes.subarray(bytes.length - TAIL) : bytes);
  current.tailSize += current.tail[current.tail.length - 1].length;
  current.omitted += bytes.length;
  while (current.tailSize - current.tail[0].length >= TAIL) current.tailSize -= current.tail.shift().length;
}

function flushScreen(current) {
  if (current.omitted === 0) return;
  let tail = last(current.tail, TAIL);
  // The end shown from the start of a line, where there is one, and no
  // more lines than the scrollback keeps beside the start.
  let lines = 0;
  let from = -1;
  for (let at = tail.lastIndexOf(10, tail.length - 2); at >= 0; at = at > 0 ? tail.lastIndexOf(10, at - 1) : -1) {
    from = at;
    if (++lines === TAIL_LINES) break;
  }
  if (from >= 0) tail = tail.subarray(from + 1);
  const left = current.omitted - tail.length;
  current.leftOut += left;
  show(
    `\r\n\x1b[2m[… ${size(left)} de sortie non affichés : au-delà de ${size(HEAD)} ou de ${numbers.format(HEAD_LINES)} ` +
      `lignes, le terminal n'en montre que le début et la fin. « Copier » et « Télécharger la sortie » donnent tout.]\x1b[0m\r\n`,
  );
  show(tail);
  current.tail = [];
  current.tailSize = 0;
  current.omitted = 0;
  current.screenLeft = HEAD;
  current.linesLeft = HEAD_LINES;
}

// The last `size` bytes of parts (all of them if they hold fewer), in one
// array: a part can be the whole output.
function last(parts, size) {
  const kept = [];
  let total = 0;
  for (let i = parts.length - 1; i >= 0 && total < size; i--) {
    const part = parts[i];
    const piece = part.length > size - total ? part.subarray(part.length - (size - total)) : part;
    kept.unshift(piece);
    total += piece.length;
  }
  return concat(kept);
}

function concat(parts) {
  const all = new Uint8Array(parts.reduce((n, part) => n + part.length, 0));
  let at = 0;
  for (const part of parts) {
    all.set(part, at);
    at += part.length;
  }
  return all;
}

// The screen reader hears what the program wrote since it last waited:
// once it waits again or ends, at most the last 2000 characters, without
// the bytes that are not text.
const decoder = new TextDecoder();
function announce(current) {
  const parts = current.output.slice(current.announced);
  current.announced = current.output.length;
  // Cut anywhere, the bytes may start inside a character.
  let said = decoder
    .decode(last(parts, 4096))
    .replace(/^\ufffd+/, "")
    .replace(/[\x00-\x08\x0b-\x1f\x7f]/g, "")
    .trim();
  if (said.length > 2000) said = "… " + said.slice(-2000);
  if (said) announcer.textContent = said;
}

async function start(program, input = null) {
  if (run && !run.ended) {
    run.ended = true;
    if (run.worker) run.worker.terminate();
  }
  for (const link of list.querySelectorAll("a"))
    if (link.dataset.name === program.name) link.setAttribute("aria-current", "true");
    else link.removeAttribute("aria-current");
  session.hidden = false;
  title.textContent = program.name;
  statement.textContent = program.statement;
  statusLine.textContent = "";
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
    stdout: [],
    output: [],
    outputSize: 0,
    announced: 0,
    leftOut: 0,
    drawn: false,
    screenLeft: HEAD,
    linesLeft: HEAD_LINES,
    tail: [],
    tailSize: 0,
    omitted: 0,
    waits: 0,
    waiting: false,
    line: [],
    ended: false,
    status: null,
    worker: null,
  };
  run = current;
  window.run = current;
  setRunning(true);
  // The session in view, its terminal whole where the screen allows.
  session.scrollIntoView({ block: "start" });
  terminalBox.scrollIntoView({ block: "nearest" });
  let module;
  try {
    loading.textContent = "Chargement du terminal…";
    await loadTerminal();
  } catch {
    if (run !== current) return;
    loading.textContent = "Le terminal n'a pas pu être chargé.";
    current.status = null;
    fail(current, "Le terminal n'a pas pu être chargé : vérifiez la connexion, puis réessayez.");
    return;
  }
  if (run !== current) return;
  // What the last run had not shown yet is dropped, and the terminal reset
  // in its turn (RIS), after what xterm already holds of that run.
  screen.length = 0;
  // A run given its whole input at once goes first: the terminal is reset
  // and its hint written with its output.
  const soon = input !== null;
  show("\x1bc", null, soon);
  // Fitted now, so that the hint below is cut to the columns it will have.
  fit.fit();
  term.focus();
  if (program.filter)
    show(
      `\x1b[2m${wrapped(
        "Ce programme lit tout un texte : tapez-le ligne par ligne, ou donnez-le dans la zone sous le terminal. " +
          "Ctrl-D au début d'une ligne, ou « Fin de l'entrée », le termine.",
        term.cols,
      )}\x1b[0m\r\n`,
      null,
      soon,
    );
  try {
    module = await moduleOf(program.name);
  } catch (error) {
    if (run !== current) return;
    const why = error instanceof LoadError ? error.message : String(error.message || error);
    fail(current, `Le programme ${program.name} n'a pas pu être chargé (${why}). Vérifiez la connexion, puis réessayez.`);
    return;
  }
  if (run !== current || current.ended) return;
  const worker = spareWorker();
  current.worker = worker;
  // A worker that holds an instance of this program needs no module.
  const startMessage = { type: "start", name: current.name, module: worker.prepared === current.name ? null : module };
  startMessage.warm = startMessage.module !== null && firstStart(program);
  worker.onmessage = (event) => {
    if (run !== current) return;
    const message = event.data;
    if (message.type === "output") {
      for (const { fd, bytes } of message.parts) {
        if (fd === 1) current.stdout.push(bytes);
        current.output.push(bytes);
        current.outputSize += bytes.length;
        toScreen(current, bytes);
      }
      if (current.firstOutputAt === null) current.firstOutputAt = performance.now();
    } else if (message.type === "waiting") {
      if (current.firstWaitAt === null) {
        current.firstWaitAt = performance.now();
        prepareSpare(current.name);
      }
      current.waits++;
      current.waiting = true;
      flushScreen(current);
      release();
      announce(current);
    } else if (message.type === "unreadable") {
      finish(`Le fichier choisi n'a pas pu être lu (« ${message.error} »).`);
    } else if (message.type === "exit") {
      // A file's bytes came to the worker when it had read them.
      if (message.readAt !== null) current.fedAt = message.readAt - performance.timeOrigin;
      current.status = message.status;
      current.programMs = message.sinceInput;
      if (message.status === null)
        finish(`${current.name} s'est arrêté sur une erreur de WebAssembly (« ${message.trap} »).`);
      else finish(`${current.name} s'est terminé avec le code de sortie ${message.status}.`);
    }
  };
  worker.onerror = (event) => {
    event.preventDefault();
    finish(`${current.name} s'est arrêté sur une erreur (« ${event.message} »).`);
  };
  if (input instanceof Blob) {
    // A file comes with the start, for the worker to read before the
    // program starts; its end after it.
    worker.postMessage({ ...startMessage, file: input });
    term.focus();
  } else if (input) {
    // The whole input and its end come with the start: the program reads
    // them without waiting once.
    current.fedAt = performance.now();
    worker.postMessage({ ...startMessage, input: [input, new Uint8Array(0)] }, [input.buffer]);
    term.focus();
  } else worker.postMessage(startMessage);
}

// A text cut into lines of at most `width` characters, between words.
function wrapped(words, width) {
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

// A run that could not start: the message, and a retry that fetches again.
function fail(current, message) {
  current.ended = true;
  current.failed = true;
  statusLine.textContent = message;
  setRunning(false);
  retry.hidden = false;
}
retry.addEventListener("click", () => {
  const program = run && byName.get(run.name);
  if (program) start(program);
});

function deliver(bytes) {
  if (!run || run.ended) return;
  send([bytes]);
}

// What a key shows on the line: control characters as ^X, as a terminal
// echoes them.
function shown(character) {
  const code = character.codePointAt(0);
  if (code < 0x20) return "^" + String.fromCharCode(code + 64);
  return character;
}

function typed(data) {
  if (!run || run.ended) return;
  // Cursor and function keys come as one escape sequence: a line of
  // canonical input has no use for them.
  if (data[0] === "\x1b") return;
  for (const character of data) {
    if (run.ended) return;
    const line = run.line;
    if (character === "\r" || character === "\n") {
      show("\r\n");
      deliver(encoder.encode(line.join("") + "\n"));
      run.line = [];
    } else if (character === "\x7f" || character === "\b") {
      if (line.length > 0) {
        const width = shown(line.pop()).length;
        show("\b \b".repeat(width));
      }
    } else if (character === "\x15") {
      show("\b \b".repeat(line.map(shown).join("").length));
      run.line = [];
    } else if (character === "\x04") {
      endOfInput();
    } else if (character === "\x03") {
      stop();
    } else if (character.codePointAt(0) < 0x20) {
      line.push(character);
      show(shown(character));
    } else {
      line.push(character);
      show(character);
    }
  }
}

// A whole text (its bytes) or a file as standard input, then its end, as
// with `program < file`. After the program has ended, it starts again on
// it. `givenAt` is when it was given (the click, the file chosen or
// dropped); `fedAt` when its bytes reached the program's worker.
function feed(input) {
  if (!run) return;
  const givenAt = performance.now();
  if (run.ended) {
    const program = byName.get(run.name);
    if (program) start(program, input);
    if (run) run.givenAt = givenAt;
    return;
  }
  run.givenAt = givenAt;
  if (!(input instanceof Blob)) run.fedAt = performance.now();
  send(input instanceof Blob ? input : [input, new Uint8Array(0)]);
  term.focus();
}

$("send-text").addEventListener("click", () => feed(encoder.encode(text.value)));
fileInput.addEventListener("change", () => {
  if (fileInput.files.length > 0) feed(fileInput.files[0]);
  fileInput.value = "";
});
terminalBox.addEventListener("dragover", (event) => {
  event.preventDefault();
  terminalBox.classList.add("dropping");
});
terminalBox.addEventListener("dragleave", () => terminalBox.classList.remove("dropping"));
terminalBox.addEventListener("drop", (event) => {
  event.preventDefault();
  terminalBox.classList.remove("dropping");
  const file = event.dataTransfer.files[0];
  if (file) feed(file);
});

// ---- The buttons for what a keyboard cannot do everywhere (a phone's has
// no Ctrl).

$("eof").addEventListener("click", () => {
  endOfInput();
  if (term) term.focus();
});
$("stop").addEventListener("click", () => {
  stop();
  if (term) term.focus();
});
$("again").addEventListener("click", () => {
  const program = run && byName.get(run.name);
  if (program) start(program);
});

async function copy(content, said) {
  try {
    await navigator.clipboard.writeText(content);
  } catch {
    // Where the clipboard's interface is refused (a page not served over
    // https or from this machine), the older way.
    const area = document.createElement("textarea");
    area.value = content;
    area.setAttribute("readonly", "");
    area.className = "visually-hidden";
    document.body.append(area);
    area.select();
    const done = document.execCommand("copy");
    area.remove();
    if (!done) {
      statusLine.textContent = "La copie a été refusée par le navigateur : utilisez « Télécharger la sortie ».";
      return;
    }
  }
  statusLine.textContent = said;
}

function outputBytes() {
  return run ? run.output.reduce((n, part) => n + part.length, 0) : 0;
}
$("copy").addEventListener("click", () => {
  if (!run) return;
  const bytes = outputBytes();
  copy(decoder.decode(concat(run.output)), `Sortie copiée (${size(bytes)}).`);
});
$("download").addEventListener("click", () => {
  if (!run) return;
  const url = URL.createObjectURL(new Blob(run.output, { type: "application/octet-stream" }));
  const link = document.createElement("a");
  link.href = url;
  link.download = `${run.name}-sortie.txt`;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
});

// ---- Addresses: `#pgcd` starts pgcd, whether it comes from a link of the
// list, from the address bar or from Back and Forward.

function route() {
  const program = byName.get(decodeURIComponent(location.hash.slice(1)));
  if (program) {
    if (!run || run.name !== program.name || run.ended) start(program);
  } else if (run) {
    if (!run.ended) {
      run.ended = true;
      if (run.worker) run.worker.terminate();
    }
    run = null;
    window.run = null;
    session.hidden = true;
    for (const link of list.querySelectorAll("a")) link.removeAttribute("aria-current");
  }
}

list.addEventListener("click", (event) => {
  const link = event.target.closest("a[data-name]");
  if (!link || event.button !== 0 || event.ctrlKey || event.metaKey || event.shiftKey || event.altKey) return;
  event.preventDefault();
  const hash = `#${link.dataset.name}`;
  if (location.hash === hash) history.replaceState(null, "", hash);
  else history.pushState(null, "", hash);
  start(byName.get(link.dataset.name));
});
window.addEventListener("popstate", route);
window.addEventListener("hashchange", route);

function load() {
  if (byName.has(decodeURIComponent(location.hash.slice(1)))) route();
  else {
    spare = new Worker("runner.js");
    // The terminal's script, while the user chooses.
    loadTerminal().catch(() => {});
  }
  document.body.dataset.ready = "true";
  // Every module fetched and compiled while the user chooses.
  (async () => {
    for (const program of programs) await moduleOf(program.name).catch(() => {});
  })();
}

load();
if ("serviceWorker" in navigator) navigator.serviceWorker.register("sw.js").catch(() => {});

// The page: the list of programs, and a terminal that runs the one chosen.
//
// The terminal behaves as a POSIX terminal in canonical mode: what is typed
// is echoed and kept on a line that Backspace and Ctrl-U edit; Enter sends
// the line with its new line; Ctrl-D sends the typed part as it is, or an
// end of input at the start of a line; Ctrl-C stops the program. Lines typed
// before the program asks wait for it, as on a terminal. The program's
// output is written as its bytes, each new line starting a line as a
// terminal's driver makes it do.
import { Terminal } from "./xterm.mjs";

const encoder = new TextEncoder();
const list = document.getElementById("programs");
const session = document.getElementById("session");
const title = document.getElementById("title");
const description = document.getElementById("description");
const statusLine = document.getElementById("status");
const again = document.getElementById("again");
const text = document.getElementById("text");
const fileInput = document.getElementById("file");
const terminalElement = document.getElementById("terminal");

// Bytes that make no sequence xterm knows (caracteres writes them all) are
// shown as xterm shows them, not logged as errors.
const term = new Terminal({ convertEol: true, cursorBlink: true, scrollback: 10000, rows: 24, cols: 80, logLevel: "off" });
term.open(terminalElement);

// Compiled modules, fetched once each; any static host serves them, with
// whatever type it gives .wasm files.
const modules = new Map();
function moduleOf(name) {
  if (!modules.has(name))
    modules.set(
      name,
      fetch(`bin/${name}.wasm`).then(async (response) => {
        if (!response.ok) throw new Error(`bin/${name}.wasm: ${response.status}`);
        return WebAssembly.compile(await response.arrayBuffer());
      }),
    );
  return modules.get(name);
}

// A worker started ahead of its run, so that choosing a program waits
// neither for the worker's start nor for its script.
let spare = null;
function spareWorker() {
  const worker = spare || new Worker("runner.js");
  spare = new Worker("runner.js");
  return worker;
}

// The run on screen. Its standard output is also kept whole, as bytes, for
// whoever wants to compare it (the browser tests read it).
let run = null;

function concat(parts) {
  const all = new Uint8Array(parts.reduce((n, part) => n + part.length, 0));
  let at = 0;
  for (const part of parts) {
    all.set(part, at);
    at += part.length;
  }
  return all;
}

function send(bytes) {
  if (run && run.worker) run.worker.postMessage({ type: "input", bytes }, [bytes.buffer]);
}

function finish(message) {
  if (!run || run.ended) return;
  run.ended = true;
  run.endedAt = performance.now();
  if (run.worker) run.worker.terminate();
  run.worker = null;
  statusLine.textContent = message;
  again.hidden = false;
  again.focus();
}

async function start(program) {
  if (run && !run.ended) {
    run.ended = true;
    if (run.worker) run.worker.terminate();
  }
  for (const button of list.querySelectorAll("button"))
    button.setAttribute("aria-current", String(button.dataset.name === program.name));
  session.hidden = false;
  title.textContent = program.name;
  description.textContent = program.description;
  statusLine.textContent = "";
  again.hidden = true;
  term.reset();
  term.focus();
  const current = {
    name: program.name,
    startedAt: performance.now(),
    firstWaitAt: null,
    firstOutputAt: null,
    endedAt: null,
    fedAt: null,
    stdout: [],
    stderr: [],
    waits: 0,
    waiting: false,
    line: [],
    ended: false,
    status: null,
    worker: null,
  };
  run = current;
  window.run = current;
  let module;
  try {
    module = await moduleOf(program.name);
  } catch (error) {
    finish(`${program.name} could not be loaded: ${error.message}`);
    return;
  }
  if (run !== current || current.ended) return;
  const worker = spareWorker();
  current.worker = worker;
  worker.onmessage = (event) => {
    if (run !== current) return;
    const message = event.data;
    if (message.type === "output") {
      (message.fd === 1 ? current.stdout : current.stderr).push(message.bytes);
      if (current.firstOutputAt === null) current.firstOutputAt = performance.now();
      term.write(message.bytes);
    } else if (message.type === "waiting") {
      if (current.firstWaitAt === null) current.firstWaitAt = performance.now();
      current.waits++;
      current.waiting = true;
    } else if (message.type === "exit") {
      current.status = message.status;
      if (message.status === null) finish(`${current.name} stopped: ${message.trap}`);
      else finish(`${current.name} ended with status ${message.status}.`);
    }
  };
  worker.onerror = (event) => {
    event.preventDefault();
    finish(`${current.name} stopped: ${event.message}`);
  };
  worker.postMessage({ type: "start", name: current.name, module });
}

function deliver(bytes) {
  if (!run || run.ended) return;
  run.waiting = false;
  send(bytes);
}

// What a key shows on the line: control characters as ^X, as a terminal
// echoes them.
function shown(character) {
  const code = character.codePointAt(0);
  if (code < 0x20) return "^" + String.fromCharCode(code + 64);
  return character;
}

term.onData((data) => {
  if (!run || run.ended) return;
  // Cursor and function keys come as one escape sequence: a line of
  // canonical input has no use for them.
  if (data.length > 1 && data[0] === "\x1b") return;
  for (const character of data) {
    if (run.ended) return;
    const line = run.line;
    if (character === "\r" || character === "\n") {
      term.write("\r\n");
      deliver(encoder.encode(line.join("") + "\n"));
      run.line = [];
    } else if (character === "\x7f" || character === "\b") {
      if (line.length > 0) {
        const width = shown(line.pop()).length;
        term.write("\b \b".repeat(width));
      }
    } else if (character === "\x15") {
      term.write("\b \b".repeat(line.map(shown).join("").length));
      run.line = [];
    } else if (character === "\x04") {
      // At the start of a line an empty read, which the program takes as
      // the end of its input; mid-line the typed part, without a new line.
      deliver(encoder.encode(line.join("")));
      run.line = [];
    } else if (character === "\x03") {
      term.write("^C\r\n");
      run.status = 130;
      finish(`${run.name} stopped by Ctrl-C (status 130, as a shell shows it).`);
    } else if (character !== "\t" && character.codePointAt(0) < 0x20) {
      line.push(character);
      term.write(shown(character));
    } else {
      line.push(character);
      term.write(character);
    }
  }
});

// A whole text or file as standard input, then its end, as with `program < file`.
function feed(bytes) {
  if (!run || run.ended) return;
  run.fedAt = performance.now();
  deliver(bytes);
  deliver(new Uint8Array(0));
  term.focus();
}

document.getElementById("send-text").addEventListener("click", () => feed(encoder.encode(text.value)));
fileInput.addEventListener("change", async () => {
  if (fileInput.files.length > 0) feed(new Uint8Array(await fileInput.files[0].arrayBuffer()));
  fileInput.value = "";
});
terminalElement.addEventListener("dragover", (event) => {
  event.preventDefault();
  terminalElement.classList.add("dropping");
});
terminalElement.addEventListener("dragleave", () => terminalElement.classList.remove("dropping"));
terminalElement.addEventListener("drop", async (event) => {
  event.preventDefault();
  terminalElement.classList.remove("dropping");
  const file = event.dataTransfer.files[0];
  if (file) feed(new Uint8Array(await file.arrayBuffer()));
});

let programs = [];
again.addEventListener("click", () => {
  const program = programs.find((p) => p.name === run.name);
  if (program) start(program);
});

async function load() {
  programs = await (await fetch("programs.json")).json();
  for (const program of programs) {
    const item = document.createElement("li");
    const button = document.createElement("button");
    button.type = "button";
    button.textContent = program.name;
    button.dataset.name = program.name;
    button.addEventListener("click", () => {
      history.replaceState(null, "", `#${program.name}`);
      start(program);
    });
    const line = document.createElement("span");
    line.textContent = program.description;
    item.append(button, line);
    list.append(item);
  }
  const chosen = programs.find((p) => `#${p.name}` === location.hash);
  if (chosen) start(chosen);
  else spare = new Worker("runner.js");
  document.body.dataset.ready = "true";
  // Every module fetched and compiled while the user chooses.
  for (const program of programs) await moduleOf(program.name).catch(() => {});
}

load();
if ("serviceWorker" in navigator) navigator.serviceWorker.register("sw.js").catch(() => {});

// The programs' runner, as the page talks to it: each program's compiled
// module, fetched once; the workers that run them (runner.js), one started
// ahead of each run; and the messages between the two.
//
// To the worker: "prepare" (a module to instantiate ahead of its run),
// "start" (the program's name, its module unless the worker prepared it,
// whether to warm it up first, the most output to keep, and possibly its
// whole input, as bytes or a file), "input" (chunks of bytes, an empty one
// for an end of input, or a file). From it: "output" (parts of standard
// output and error), "waiting" (the program reads and nothing is left),
// "unreadable" (a file given could not be read), "exit"; "waiting" and
// "exit" bring the parts of output not sent yet.

// The page's files as they are served (each address names its content, so
// that a cache keeps it as long as it is the same), from the page itself.
const listed = document.getElementById("files");
export const files = listed ? JSON.parse(listed.textContent) : {};
export const address = (name) => files[name] || name;

// Why a module could not be had: `missing` when the server has no such
// file, `network` when it could not be reached, otherwise what it answered.
export class LoadError extends Error {
  constructor(kind, message) {
    super(message);
    this.kind = kind;
  }
}

// Compiled modules, fetched once each; any static host serves them, with
// whatever type it gives .wasm files. A module that fails is forgotten, so
// that the next try fetches it again.
const modules = new Map();
export function moduleOf(name) {
  if (!modules.has(name)) {
    const file = `bin/${name}.wasm`;
    const pending = (async () => {
      let response;
      try {
        response = await fetch(address(file));
      } catch {
        throw new LoadError("network", "le serveur ne répond pas");
      }
      if (response.status === 404 || response.status === 410)
        throw new LoadError("missing", `le fichier ${file} manque sur le serveur (réponse ${response.status})`);
      if (!response.ok) throw new LoadError("server", `le serveur a répondu ${response.status} pour ${file}`);
      const bytes = await response.arrayBuffer();
      try {
        return await WebAssembly.compile(bytes);
      } catch {
        throw new LoadError("invalid", `le fichier ${file} reçu n'est pas un module WebAssembly valide`);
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
const newWorker = () => new Worker(address("runner.js"));
export function startSpare() {
  if (!spare) spare = newWorker();
}
export function spareWorker() {
  const worker = spare || newWorker();
  spare = null;
  return worker;
}
export function prepareSpare(name) {
  setTimeout(() => {
    if (spare) return;
    const worker = newWorker();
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
export function firstStart(program) {
  if (!program.filter || warmed.has(program.name)) return false;
  warmed.add(program.name);
  return true;
}

// Input for a running program, in one message: chunks of bytes (their
// buffers handed over; an empty chunk is the end of input), or a file,
// which the worker reads itself, then ends the input. Chunks of `lines` are
// lines typed or pasted, which the worker gives a read at a time.
export function sendInput(worker, input, lines = false) {
  if (input instanceof Blob) worker.postMessage({ type: "input", file: input });
  else worker.postMessage({ type: "input", chunks: input, lines }, [...new Set(input.map((chunk) => chunk.buffer))]);
}

// Every module fetched and compiled while the user chooses.
export async function fetchAll(programs) {
  for (const program of programs) await moduleOf(program.name).catch(() => {});
}

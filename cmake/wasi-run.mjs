// Runs a program of the WebAssembly build under Node.js's own WASI, as the
// native program would run: the wasm32-wasi toolchain's emulator, which
// runs the build's tests, and the runner of its benchmarks.
//
//   node cmake/wasi-run.mjs MODULE [--input FILE] [--runs N]
//
// The module is compiled once; each run is a fresh instance of it, as the
// page starts one per run, with standard output and error shared. Its
// standard input is FILE, opened again for each run, or node's own (for
// one run). The exit status is the last run's.
import { closeSync, fstatSync, openSync, readFileSync } from "node:fs";
import { argv, exit } from "node:process";
import { WASI } from "node:wasi";

const [path, ...options] = argv.slice(2);
let input = null;
let runs = 1;
for (let i = 0; i < options.length; i += 2) {
  if (options[i] === "--input") input = options[i + 1];
  else if (options[i] === "--runs") runs = Number(options[i + 1]);
  else {
    console.error(`wasi-run.mjs: unknown option ${options[i]}`);
    exit(2);
  }
}
if (!path || !(runs >= 1) || (runs > 1 && input === null)) {
  console.error("usage: node cmake/wasi-run.mjs MODULE [--input FILE] [--runs N] (more than one run needs a FILE)");
  exit(2);
}

// Node makes its own pipes non-blocking, which a WASI program takes for a
// failing stream (EAGAIN); a pipe opened again by its name blocks as the
// program expects.
const blocking = (fd, name, flags) => (fstatSync(fd).isFIFO() ? openSync(name, flags) : fd);
const stdout = blocking(1, "/dev/stdout", "w");

const module = await WebAssembly.compile(readFileSync(path));
let status = 0;
for (let run = 0; run < runs; ++run) {
  const stdin = input === null ? blocking(0, "/dev/stdin", "r") : openSync(input, "r");
  const wasi = new WASI({ version: "preview1", args: [path], env: {}, stdin, stdout, stderr: 2, returnOnExit: true });
  const instance = await WebAssembly.instantiate(module, wasi.getImportObject());
  status = wasi.start(instance);
  if (input !== null) closeSync(stdin);
}
exit(status);

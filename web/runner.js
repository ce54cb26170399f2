//# allFunctionsCalledOnLoad
// Runs one program's module in a worker, as a WASI process whose standard
// input is the lines the page sends and whose standard output and error go
// back to the page as bytes.
//
// A read of standard input that finds no line waiting suspends the module
// (the module was rewritten by Asyncify): its call stack is unwound into a
// buffer, the worker waits for the page's next line, and the stack is wound
// back so that the read returns it. Everything else runs synchronously, so
// a program runs at full speed between two waits, and the page stays
// responsive; Ctrl-C ends the worker itself.
//
// Messages from the page: "prepare" (a module, which the worker
// instantiates at once, before its run is asked for), "start" (the
// program's name, its module unless it was prepared, whether to warm it up
// first, the most output to keep, and possibly its whole input), "input"
// (chunks of input, as typed or given at once; typed lines may come many in
// one chunk, which is then read a line at a time). A whole input is bytes,
// or a file chosen, which the worker reads itself, in slices (see
// fileChunks()): the bytes need not be read by the page and then handed
// over, and the worker's collection of garbage that large buffers arriving
// set off (a few milliseconds for 100 MB) runs while the file is read
// rather than once the program has started.
//
// Asyncify rather than JavaScript Promise Integration: the rewritten module
// runs in every browser with WebAssembly, where JSPI is only in recent
// Chromium, and one way of waiting is one way to test; it costs 1 to 8 KB a
// module, and only the calls on a path to a read pay for it.
//
// The first line asks V8 (Chromium 126 and later) to compile every function
// of this script as it loads, rather than each at its first call in the
// middle of a run: a run calls nearly all of them, and a worker runs one
// program only (a few tenths of a millisecond a run).
"use strict";

const ERRNO_SUCCESS = 0;
const ERRNO_BADF = 8;
const ERRNO_NOSYS = 52;
const ERRNO_SPIPE = 70;

// Asyncify's state, as asyncify_get_state reports it.
const REWINDING = 2;

class Exit {
  constructor(status) {
    this.status = status;
  }
}

// The program stopped at the write that takes its output past the most the
// page keeps; `written` is all it had written by then.
class Stopped {
  constructor(written) {
    this.written = written;
  }
}
let most = Infinity;
let attempted = 0;

let instance = null;
let name = "";
// Bytes typed and not yet read, as the terminal driver hands them over: one
// chunk per line (or per Ctrl-D mid-line), an empty chunk for an end of
// input, which makes one read return 0 as on a terminal.
// A queue: taken from its head without moving the rest, since a paste can
// queue a hundred thousand lines.
const chunks = {
  items: [],
  head: 0,
  get length() {
    return this.items.length - this.head;
  },
  first() {
    return this.items[this.head];
  },
  shift() {
    const chunk = this.items[this.head];
    this.items[this.head++] = undefined;
    if (this.head >= 1024 && this.head * 2 >= this.items.length) {
      this.items = this.items.slice(this.head);
      this.head = 0;
    }
    return chunk;
  },
  push(chunk) {
    this.items.push(chunk);
  },
  clear() {
    this.items = [];
    this.head = 0;
  },
};
let wakeUp = null;
let inputAt = null;
let suspended = false;
// The buffer where Asyncify keeps the unwound stack: one page of its own,
// taken before the program starts.
let unwindData = 0;
const unwindSize = 65536;

// Views of the module's memory, made again only when it has grown (which
// replaces its buffer): a large input is read in a few hundred calls, each
// of which would otherwise make its own.
let memoryBuffer = null;
let memoryBytes = null;
let memoryView = null;
function refresh() {
  const buffer = instance.exports.memory.buffer;
  if (buffer !== memoryBuffer) {
    memoryBuffer = buffer;
    memoryBytes = new Uint8Array(buffer);
    memoryView = new DataView(buffer);
  }
}

function view() {
  refresh();
  return memoryView;
}

function bytes() {
  refresh();
  return memoryBytes;
}

// How much of the first chunk waiting has been read.
let taken = 0;

// Answers a read from the first chunk waiting: at most one line, as a
// terminal's read returns; 0 bytes for an end of input.
function serve(iovs, count, nread) {
  const chunk = chunks.first();
  const left = chunk.length - taken;
  const v = view();
  const memory = memoryBytes;
  let done = 0;
  for (let i = 0; i < count && done < left; i++) {
    const address = v.getUint32(iovs + 8 * i, true);
    const n = Math.min(v.getUint32(iovs + 8 * i + 4, true), left - done);
    memory.set(chunk.subarray(taken + done, taken + done + n), address);
    done += n;
  }
  if (chunk.buffer.byteLength >= RECYCLED_FROM) {
    if (!recycled || recycled.bytes.buffer !== chunk.buffer)
      recycled = { bytes: new Uint8Array(chunk.buffer), at: chunk.byteOffset, end: chunk.byteOffset };
    recycled.end = chunk.byteOffset + taken + done;
  }
  if (done === left) {
    chunks.shift();
    taken = 0;
  } else taken += done;
  v.setUint32(nread, done, true);
  return ERRNO_SUCCESS;
}

// The output, kept whole by the page, goes there in few messages, each
// handing over whole buffers (transferred, not copied) with the parts of
// them that hold it, in order.
//
// Fresh memory costs more than the copy itself (the system maps each page
// of it on its first touch: about 65 ms for 100 MB here, against 9 ms for
// the copy), so past its start an output is written where it costs nothing
// new: into the part of the input buffer that the program has already read,
// which is never read again. A program that writes no more than it has
// read (copie, decalage, jusqua_b on a large input) thus keeps its output in
// its input's memory. That buffer goes to the page once the program has read
// it all, or when the program waits or ends; the start of an output (the
// first EARLY bytes), and whatever does not fit in the read part, go into
// buffers of their own, so that the terminal shows the start at once.
const EARLY = 256 << 10;
// The largest buffer of its own that output is given, short of a larger
// single write.
const CHUNK = 256 << 10;
// An output that waits in the worker is sent after this long, or once this
// much of it waits.
const POST_AFTER_MS = 16;
const POST_SIZE = 4 << 20;
// The input buffer being read, when it is large enough to hold output: its
// bytes from `at` to `end` have been read and hold no output yet.
let recycled = null;
const RECYCLED_FROM = 1 << 20;
// The buffer of its own that output goes into, and how much of it is used.
let own = null;
let ownUsed = 0;
let ownSize = 2048;
// Parts not yet sent: [fd, Uint8Array] in order.
let pending = [];
let pendingSize = 0;
let written = 0;
let postedAt = 0;

// Where `size` bytes of output go: an array and an offset in it.
function room(size) {
  if (written >= EARLY && recycled && recycled.end - recycled.at >= size) {
    const at = recycled.at;
    recycled.at += size;
    return [recycled.bytes, at];
  }
  if (!own || own.length - ownUsed < size) {
    // Small at first (a prompt, a program's few lines), larger as more comes.
    ownSize = Math.min(CHUNK, ownSize * 2);
    own = new Uint8Array(Math.max(ownSize, size));
    ownUsed = 0;
  }
  const at = ownUsed;
  ownUsed += size;
  return [own, at];
}

// Records `size` bytes of fd's output just copied to `into` at `at`, and
// sends what waits when it is time.
function keep(fd, into, at, size) {
  written += size;
  pendingSize += size;
  const last = pending[pending.length - 1];
  if (last && last[0] === fd && last[1].buffer === into.buffer && last[1].byteOffset + last[1].length === into.byteOffset + at)
    last[1] = new Uint8Array(into.buffer, last[1].byteOffset, last[1].length + size);
  else pending.push([fd, into.subarray(at, at + size)]);
  if (pendingSize >= POST_SIZE || performance.now() - postedAt >= POST_AFTER_MS) post();
}

// Sends the parts that wait, up to the first that lies in an input buffer
// still being read; when the program waits or ends (`all`), every part,
// with the message that says so (`along`): one message rather than two,
// the page's thread taking the output and the wait or the end in one turn.
function post(all = false, along = null) {
  const reading = !all && recycled && chunks.length > 0 && chunks.first().buffer === recycled.bytes.buffer ? recycled.bytes.buffer : null;
  let count = 0;
  while (count < pending.length && pending[count][1].buffer !== reading) count++;
  if (count === 0) {
    if (along) postMessage({ ...along, parts: [] });
    return;
  }
  const parts = pending.slice(0, count);
  pending = pending.slice(count);
  const buffers = new Set(parts.map(([, part]) => part.buffer));
  // A buffer of its own little used is copied rather than handed over, and
  // kept for the next output: an interactive program that writes a prompt
  // before each wait would otherwise leave a buffer mostly empty each time.
  // It stays here as well while parts not sent yet lie in it.
  if (own && buffers.has(own.buffer)) {
    const later = pending.some(([, part]) => part.buffer === own.buffer);
    if (later || ownUsed <= own.length / 4) {
      for (const part of parts) if (part[1].buffer === own.buffer) part[1] = part[1].slice();
      buffers.delete(own.buffer);
      if (!later) ownUsed = 0;
    } else own = null;
  }
  if (recycled && buffers.has(recycled.bytes.buffer)) recycled = null;
  for (const [, part] of parts) pendingSize -= part.length;
  postedAt = performance.now();
  postMessage({ type: "output", ...along, parts: parts.map(([fd, bytes]) => ({ fd, bytes })) }, [...buffers]);
}

const wasi = {
  args_sizes_get(argc, size) {
    const v = view();
    v.setUint32(argc, 1, true);
    v.setUint32(size, new TextEncoder().encode(name).length + 1, true);
    return ERRNO_SUCCESS;
  },
  args_get(argv, buffer) {
    const encoded = new TextEncoder().encode(name);
    bytes().set(encoded, buffer);
    bytes()[buffer + encoded.length] = 0;
    view().setUint32(argv, buffer, true);
    return ERRNO_SUCCESS;
  },
  // One copy of the pieces into the output kept (see keep()), up to the
  // most kept.
  fd_write(fd, iovs, count, nwritten) {
    if (fd !== 1 && fd !== 2) return ERRNO_BADF;
    const v = view();
    let total = 0;
    for (let i = 0; i < count; i++) total += v.getUint32(iovs + 8 * i + 4, true);
    if (total > 0 && !dropping) {
      attempted += total;
      const kept = Math.min(total, most - written);
      if (kept > 0) {
        const memory = bytes();
        const [into, at] = room(kept);
        let to = at;
        for (let i = 0; i < count && to < at + kept; i++) {
          const address = v.getUint32(iovs + 8 * i, true);
          const length = Math.min(v.getUint32(iovs + 8 * i + 4, true), at + kept - to);
          into.set(memory.subarray(address, address + length), to);
          to += length;
        }
        keep(fd, into, at, kept);
      }
      if (kept < total) throw new Stopped(attempted);
    }
    v.setUint32(nwritten, total, true);
    return ERRNO_SUCCESS;
  },
  fd_read(fd, iovs, count, nread) {
    if (fd !== 0) return ERRNO_BADF;
    const exports = instance.exports;
    if (exports.asyncify_get_state() === REWINDING) {
      // Back from a wait: a line has come.
      exports.asyncify_stop_rewind();
      return serve(iovs, count, nread);
    }
    if (chunks.length > 0) return serve(iovs, count, nread);
    const v = view();
    v.setUint32(unwindData, unwindData + 8, true);
    v.setUint32(unwindData + 4, unwindData + unwindSize, true);
    exports.asyncify_start_unwind(unwindData);
    suspended = true;
    return ERRNO_SUCCESS;
  },
  // Standard input is a terminal: it cannot be sought, and nothing is handed back.
  fd_seek() {
    return ERRNO_SPIPE;
  },
  fd_close() {
    return ERRNO_SUCCESS;
  },
  proc_exit(status) {
    throw new Exit(status);
  },
};

// Any other call answers that the system does not have it.
const imports = {
  wasi_snapshot_preview1: new Proxy(wasi, {
    get: (target, key) => target[key] || (() => ERRNO_NOSYS),
  }),
};

// Lines typed, one chunk each, as a terminal's read returns them.
function lines(chunk) {
  const each = [];
  let from = 0;
  for (let at = chunk.indexOf(10); at >= 0; at = chunk.indexOf(10, from)) {
    each.push(chunk.subarray(from, at + 1));
    from = at + 1;
  }
  if (from < chunk.length) each.push(chunk.subarray(from));
  return each;
}

function nextChunk() {
  return new Promise((resolve) => {
    wakeUp = resolve;
  });
}

// A filter's first run would count or shift its first blocks in V8's
// baseline code, while its optimising compiler works on the block function
// beside it (statistiques' first run on 10 MB took 1.7 times a warm one).
// So before a filter's first instance, a throwaway one runs the program on
// 4 MiB of sample text (2 to 3 ms), its output dropped: the block function
// is then hot, and optimised while the page waits for a file (with 1 MiB,
// the first runs stayed slower). The workers of a page share the module's
// code, so the page asks for this once per program.
let dropping = false;
function warmUp(module) {
  const line = "Une ligne de 64 octets ou plus, avec 2 Capitales et 12 chiffres 345678.\n";
  const sample = new TextEncoder().encode(line.repeat(Math.floor((4 << 20) / line.length)));
  const held = instance;
  instance = new WebAssembly.Instance(module, imports);
  chunks.push(sample);
  chunks.push(new Uint8Array(0));
  dropping = true;
  try {
    instance.exports._start();
  } catch {
    // The program's exit, or a trap that its real run will report.
  }
  // Whatever the throwaway instance left: a read past its input's end
  // would have begun a wait, never to end.
  dropping = false;
  suspended = false;
  chunks.clear();
  taken = 0;
  recycled = null;
  instance = held;
}

// An instance of the module with the page of its own for Asyncify.
async function instantiate(module) {
  const made = await WebAssembly.instantiate(module, imports);
  return { instance: made, unwindData: made.exports.memory.grow(1) * 65536 };
}

// The instance made ahead of the run (a promise of it), for a start that
// comes without a module.
let prepared = null;

// When the bytes of a file given as input were all in the worker (in
// milliseconds since 1970, as the page's clock reads them), or null.
let readAt = null;

// A file is read in slices, several at once, each slice a chunk of the
// input, in order: Chromium hands a Blob's bytes over through one pipe from
// its browser process for each read, at about 1 GB/s, and reads side by
// side go through pipes side by side. 100 MB read whole took 105 to 170 ms
// in the worker here, in six to eight slices read at once 42 to 60 ms; 10
// MB 13 to 18 ms whole, 8 to 11 ms in slices of 1 to 4 MiB. A slice holds
// at least READ_LEAST and at most READ_MOST bytes, and READ_AT_ONCE of them
// are read at a time: a file of a gigabyte is not asked for all at once.
// The bytes are then copied once, by each read of the program, into its
// own buffer: the module's memory cannot be read into directly (a stream's
// reader refuses its buffer, which cannot be detached), and a copy into
// memory the module grows for the file costs its pages' first touch (35 to
// 40 ms more for 100 MB here).
const READ_AT_ONCE = 8;
const READ_LEAST = 1 << 20;
const READ_MOST = 16 << 20;

// A file's bytes and its end as chunks; null, the page told, when it
// cannot be read.
async function fileChunks(file) {
  try {
    const size = file.size;
    const step = Math.min(READ_MOST, Math.max(READ_LEAST, Math.ceil(size / READ_AT_ONCE)));
    const slices = new Array(Math.ceil(size / step));
    let next = 0;
    const reader = async () => {
      for (let i = next++; i < slices.length; i = next++)
        slices[i] = new Uint8Array(await file.slice(i * step, Math.min(size, (i + 1) * step)).arrayBuffer());
    };
    try {
      await Promise.all(Array.from({ length: Math.min(READ_AT_ONCE, slices.length) }, reader));
    } finally {
      // After a slice that fails, the other readers ask for no more.
      next = slices.length;
    }
    // The slices' arrival sets off a collection of garbage in the worker
    // (about a millisecond for 100 MB), which would otherwise run at the
    // program's first steps: it runs in this turn of the event loop, as the
    // end of the read.
    await new Promise((resolve) => setTimeout(resolve, 0));
    readAt = performance.timeOrigin + performance.now();
    slices.push(new Uint8Array(0));
    return slices;
  } catch (error) {
    postMessage({ type: "unreadable", error: String(error.message || error) });
    return null;
  }
}

// Inputs are taken in the order they came, a file's bytes once read (a
// line typed while a file is read comes after it).
let inputs = Promise.resolve();

// Takes an input's chunks, or a file's once read, and wakes the program
// if it waits; null for a file that cannot be read.
async function take(file, given) {
  const input = file ? await fileChunks(file) : given;
  if (!input) return null;
  for (const chunk of input) chunks.push(chunk);
  if (inputAt === null) inputAt = performance.now();
  if (wakeUp) {
    const resume = wakeUp;
    wakeUp = null;
    resume();
  }
  return input;
}

// The last run's output, handed over by the page with the start of a run
// given its whole input: the page's thread would otherwise free its buffers
// at a collection of garbage in the middle of this run, which 100 MB of new
// output arriving sets off (a collection of 5 to 7 ms, and 15 ms more
// sweeping the old buffers away, the page's handling of the program's end
// waiting behind them). Held here until the program first waits (left then
// to this worker's own collections), or freed with the worker at its end.
let spent = null;

async function run(module) {
  try {
    ({ instance, unwindData } = await (module ? instantiate(module) : prepared));
  } catch (error) {
    return { status: null, trap: String(error.message || error) };
  }
  prepared = null;
  const exports = instance.exports;
  for (;;) {
    try {
      exports._start();
    } catch (error) {
      if (error instanceof Exit) return { status: error.status };
      if (error instanceof Stopped) return { status: null, stopped: error.written };
      return { status: null, trap: String(error.message || error) };
    }
    if (!suspended) return { status: 0 };
    exports.asyncify_stop_unwind();
    suspended = false;
    spent = null;
    post(true, { type: "waiting" });
    await nextChunk();
    exports.asyncify_start_rewind(unwindData);
  }
}

onmessage = async (event) => {
  const message = event.data;
  if (message.type === "prepare") {
    prepared = instantiate(message.module);
    // A failure shows at the start, which awaits this promise.
    prepared.catch(() => {});
  } else if (message.type === "start") {
    name = message.name;
    most = message.most ?? Infinity;
    spent = message.spent;
    if (message.warm) warmUp(message.module);
    if (message.file || message.input) {
      const given = (inputs = inputs.then(() => take(message.file, message.input)));
      if (!(await given)) return;
    }
    // Without a module, the instance prepared (the page sends none only
    // to a worker that holds one of this program).
    const result = await run(message.module);
    // How long the program ran from its first input on: the page's measures
    // tell the program's time from the host's by it.
    post(true, { type: "exit", ...result, readAt, sinceInput: inputAt === null ? null : performance.now() - inputAt });
  } else if (message.type === "input") {
    const given = message.lines ? message.chunks.flatMap(lines) : message.chunks;
    inputs = inputs.then(() => take(message.file, given));
  }
};

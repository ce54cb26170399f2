// A program's output as the page keeps it: whole for « Copier » and
// « Télécharger la sortie », up to OUTPUT_MOST bytes; on the terminal, its
// start and its end; for a screen reader, what it wrote since it last
// waited (a live region) and a transcript that can be read again.

import { show, widthOf, endColumn } from "./terminal.js";

// The most of a program's output that the page keeps. A program that writes
// more is stopped there (by its worker, which counts what it writes), with
// a line saying how much it wrote: a mistyped size in a drawing writes
// gigabytes, which would take the tab's memory. A 100 MB text through a
// filter stays within it.
export const OUTPUT_MOST = 128 << 20;

const numbers = new Intl.NumberFormat("fr-FR");
const decimals = new Intl.NumberFormat("fr-FR", { maximumFractionDigits: 1 });
export function size(bytes) {
  if (bytes < 1024) return `${numbers.format(bytes)} octet${bytes > 1 ? "s" : ""}`;
  const units = ["Kio", "Mio", "Gio"];
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit++;
  }
  return `${decimals.format(value)} ${units[unit]}`;
}

// What the terminal is given of an output: everything up to HEAD bytes or
// HEAD_LINES lines; past that, only the last TAIL bytes (at most TAIL_LINES
// lines) are kept for the screen, and they are shown, after a line that says
// how much was left out, when the program waits or ends. A terminal fed
// 100 MB would take seconds and most of the memory to lay out rows that
// nobody reads; these bounds keep the start and the end within the
// terminal's scrollback. The transcript holds the same.
export const HEAD = 256 << 10;
export const HEAD_LINES = 4000;
const TAIL = 32 << 10;
const TAIL_LINES = 2000;

// The state of one run's output, kept on the run itself.
export function fresh() {
  return {
    stdout: [],
    output: [],
    outputSize: 0,
    announced: 0,
    leftOut: 0,
    screenLeft: HEAD,
    linesLeft: HEAD_LINES,
    column: 0,
    tail: [],
    tailSize: 0,
    omitted: 0,
    transcribed: [],
  };
}

// The buffers that hold a run's output, each once.
export function buffers(current) {
  return [...new Set(current.output.map((part) => part.buffer))];
}

// Parts of output as they come from the worker.
export function take(current, parts) {
  for (const { fd, bytes } of parts) {
    if (fd === 1) current.stdout.push(bytes);
    current.output.push(bytes);
    current.outputSize += bytes.length;
    toScreen(current, bytes);
  }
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
    show(shown, null, true, widthOf(shown, current.column));
    current.column = endColumn(shown, current.column);
    transcribe(current, shown);
    if (shown.length === bytes.length) return;
    bytes = bytes.subarray(shown.length);
  }
  // Of a part longer than the end kept, only that end.
  current.tail.push(bytes.length > TAIL ? bytes.subarray(bytes.length - TAIL) : bytes);
  current.tailSize += current.tail[current.tail.length - 1].length;
  current.omitted += bytes.length;
  while (current.tailSize - current.tail[0].length >= TAIL) current.tailSize -= current.tail.shift().length;
}

// Once the program waits or ends: the end of a long output, after a line
// on what was left out.
export function flushScreen(current) {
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
  const note =
    `[… ${size(left)} de sortie non affichés : au-delà de ${size(HEAD)} ou de ${numbers.format(HEAD_LINES)} ` +
    `lignes, le terminal n'en montre que le début et la fin. « Copier » et « Télécharger la sortie » donnent tout.]`;
  show(`\r\n\x1b[2m${note}\x1b[0m\r\n`);
  show(tail, null, false, widthOf(tail));
  transcribe(current, `\n${note}\n`);
  transcribe(current, tail);
  current.column = endColumn(tail);
  current.tail = [];
  current.tailSize = 0;
  current.omitted = 0;
  current.screenLeft = HEAD;
  current.linesLeft = HEAD_LINES;
}

// The last `size` bytes of parts (all of them if they hold fewer), in one
// array: a part can be the whole output.
export function last(parts, size) {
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

export function concat(parts) {
  const all = new Uint8Array(parts.reduce((n, part) => n + part.length, 0));
  let at = 0;
  for (const part of parts) {
    all.set(part, at);
    at += part.length;
  }
  return all;
}

// Bytes as a text a screen reader can say: UTF-8 characters as they are,
// new lines and tabs too, and every other byte (a control character, a byte
// that makes no character) by its code, as "[octet 128]". `cut` says the
// bytes may start inside a character, whose end is then left out.
const decoder = new TextDecoder();
export function readable(bytes, cut = false) {
  let i = 0;
  if (cut) while (i < 3 && i < bytes.length && (bytes[i] & 0xc0) === 0x80) i++;
  let text = "";
  let from = i;
  while (i < bytes.length) {
    const b = bytes[i];
    let n = 0;
    if ((b >= 0x20 && b < 0x7f) || b === 10 || b === 9) n = 1;
    else if (b >= 0xc2 && b <= 0xdf) n = 2;
    else if (b >= 0xe0 && b <= 0xef) n = 3;
    else if (b >= 0xf0 && b <= 0xf4) n = 4;
    let ok = n > 0 && i + n <= bytes.length;
    for (let k = 1; ok && k < n; k++) ok = (bytes[i + k] & 0xc0) === 0x80;
    // No overlong forms, no surrogates, nothing past U+10FFFF.
    if (ok && n >= 3) {
      const c = bytes[i + 1];
      ok = !((b === 0xe0 && c < 0xa0) || (b === 0xed && c >= 0xa0) || (b === 0xf0 && c < 0x90) || (b === 0xf4 && c >= 0x90));
    }
    // A C1 control character (U+0080 to U+009F) is no text either.
    if (ok && b === 0xc2 && bytes[i + 1] < 0xa0) ok = false;
    if (ok) {
      i += n;
      continue;
    }
    if (i > from) text += decoder.decode(bytes.subarray(from, i));
    text += `[octet ${b}]`;
    from = ++i;
  }
  if (i > from) text += decoder.decode(bytes.subarray(from, i));
  return text;
}

// The live region: what the program wrote since it last waited, once it
// waits again or ends, at most its last ANNOUNCED characters.
const ANNOUNCED = 2000;
const announcer = document.getElementById("announcer");
export function announce(current) {
  const parts = current.output.slice(current.announced);
  current.announced = current.output.length;
  const recent = last(parts, 4 * ANNOUNCED);
  const whole = recent.length === parts.reduce((n, part) => n + part.length, 0);
  let said = readable(recent, !whole).trim();
  if (said.length > ANNOUNCED) said = "… " + said.slice(-ANNOUNCED);
  if (said) announcer.textContent = said;
}

// Emptied with each program, so that nothing of the last one is said again.
export function silence() {
  announcer.textContent = "";
}

// The transcript: what the terminal shows of the output, with the lines
// typed, as text that can be read again line by line, at most
// TRANSCRIPT_MOST characters (the oldest go first). It is written into the
// page when the program waits or ends.
const TRANSCRIPT_MOST = 1 << 20;
const transcript = document.getElementById("transcript");
let transcriptSize = 0;
export function transcribe(current, piece) {
  current.transcribed.push(piece);
}
export function clearTranscript() {
  transcript.textContent = "";
  transcriptSize = 0;
}
export function writeTranscript(current) {
  if (current.transcribed.length === 0) return;
  let text = "";
  const bytes = [];
  const flush = () => {
    if (bytes.length) text += readable(concat(bytes.splice(0)));
  };
  for (const piece of current.transcribed) {
    if (typeof piece === "string") {
      flush();
      text += piece;
    } else bytes.push(piece);
  }
  flush();
  current.transcribed = [];
  if (text.length > TRANSCRIPT_MOST) text = text.slice(-TRANSCRIPT_MOST);
  transcript.append(text);
  transcriptSize += text.length;
  while (transcriptSize > TRANSCRIPT_MOST && transcript.firstChild) {
    transcriptSize -= transcript.firstChild.textContent.length;
    transcript.firstChild.remove();
  }
}

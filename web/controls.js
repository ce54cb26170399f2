// The controls around the terminal: the buttons for what a phone's
// keyboard cannot do (it has no Ctrl), the text box and the file given as
// the whole input, « Copier », « Télécharger la sortie » and the text's size.

import * as view from "./terminal.js";
import { concat, size } from "./output.js";
import { endOfInput, feed, onCopySelection, run, setStatus, startAgain, stop, typed } from "./session.js";

const encoder = new TextEncoder();
const decoder = new TextDecoder();
const $ = (id) => document.getElementById(id);
const text = $("text");
const fileInput = $("file");
const terminalBox = $("terminal-box");
const held = $("held");

$("eof").addEventListener("click", () => {
  endOfInput();
  view.focus();
});
$("stop").addEventListener("click", () => {
  stop();
  view.focus();
});
$("again").addEventListener("click", startAgain);
// After a run that could not start: its module (or the terminal) fetched again.
$("retry").addEventListener("click", startAgain);

// A text pasted into the box past LARGE characters is kept aside rather
// than put into the box: a text area laid out with megabytes takes seconds
// to take them, and as long again for each key typed after. The box then
// shows its start, read only, and says how long the text is, with a button
// that empties it.
const LARGE = 256 << 10;
const SHOWN = 2000;
let aside = null;
function keepAside(content) {
  aside = content;
  text.value = `${content.slice(0, SHOWN)}\n[…]`;
  text.readOnly = true;
  $("held-size").textContent = `${new Intl.NumberFormat("fr-FR").format(content.length)} caractères`;
  held.hidden = false;
}
function dropAside() {
  aside = null;
  text.value = "";
  text.readOnly = false;
  held.hidden = true;
  text.focus();
}
text.addEventListener("paste", (event) => {
  const pasted = event.clipboardData ? event.clipboardData.getData("text/plain") : "";
  if (pasted.length < LARGE && aside === null) return;
  event.preventDefault();
  if (aside !== null) return;
  keepAside(text.value.slice(0, text.selectionStart) + pasted + text.value.slice(text.selectionEnd));
});
$("drop-held").addEventListener("click", dropAside);

$("send-text").addEventListener("click", () => feed(encoder.encode(aside ?? text.value)));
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

// « Coller », for a screen without Ctrl-V: the clipboard read through the
// browser's interface, typed as a paste is. Where the browser refuses it,
// the status says how to paste instead.
$("paste").addEventListener("click", async () => {
  let content;
  try {
    content = await navigator.clipboard.readText();
  } catch {
    setStatus("Le navigateur ne laisse pas lire le presse-papiers ici : collez avec Ctrl-V (Cmd-V sur Mac) dans le terminal.");
    return;
  }
  view.focus();
  if (content) typed(content);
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
      setStatus("La copie a été refusée par le navigateur : utilisez « Télécharger la sortie ».");
      return;
    }
  }
  setStatus(said);
}
onCopySelection((selection) => copy(selection, "Sélection copiée."));

$("copy").addEventListener("click", () => {
  if (!run) return;
  copy(decoder.decode(concat(run.output)), `Sortie copiée (${size(run.outputSize)}).`);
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

function setFontSize(step) {
  const now = view.stepFontSize(step);
  $("font-size").textContent = `${now.size} px`;
  $("smaller").disabled = now.smallest;
  $("larger").disabled = now.largest;
}
setFontSize(0);
$("smaller").addEventListener("click", () => setFontSize(-1));
$("larger").addEventListener("click", () => setFontSize(1));

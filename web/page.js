// The page: the list of programs (in the HTML itself, so that it shows
// before any script and without one), and a terminal that runs the program
// chosen. Its parts, one module each: the terminal view (terminal.js), the
// output kept and read aloud (output.js), the programs' runner as the page
// talks to it (protocol.js), a run's life and its line discipline
// (session.js), the controls (controls.js) and the addresses (routing.js).

import "./controls.js";
import { fetchAll, startSpare } from "./protocol.js";
import { named, route } from "./routing.js";
import { programs } from "./session.js";

if (named()) route();
else {
  startSpare();
  // The terminal's script, while the user chooses (its handlers are given
  // at the first start, which waits for the same load).
  Promise.all([import("./xterm.mjs"), import("./addon-fit.mjs")]).catch(() => {});
}
// For the page's own check that its script ran (see index.html), and the
// browser tests.
document.body.dataset.ready = "true";
fetchAll(programs);
if ("serviceWorker" in navigator) navigator.serviceWorker.register("sw.js").catch(() => {});

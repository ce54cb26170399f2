// Addresses: `#pgcd` starts pgcd, whether it comes from a link of the list,
// from the address bar or from Back and Forward; an address without a
// program's name closes the section.

import { byName, close, run, start } from "./session.js";

const list = document.getElementById("programs");

export function route() {
  const program = byName.get(decodeURIComponent(location.hash.slice(1)));
  if (program) {
    if (!run || run.name !== program.name || run.ended) start(program);
  } else if (run) close();
}

// Whether the address names a program.
export const named = () => byName.has(decodeURIComponent(location.hash.slice(1)));

list.addEventListener("click", (event) => {
  const link = event.target.closest("a[data-name]");
  if (!link || event.button !== 0 || event.ctrlKey || event.metaKey || event.shiftKey || event.altKey) return;
  event.preventDefault();
  const hash = `#${link.dataset.name}`;
  if (location.hash === hash) history.replaceState(null, "", hash);
  else history.pushState(null, "", hash);
  start(byName.get(link.dataset.name));
});
addEventListener("popstate", route);
addEventListener("hashchange", route);

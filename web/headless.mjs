// The headless chromium that the browser tests and the bench drive through
// puppeteer-core: where it is, and how it is started.
//
//   const browser = await puppeteer.launch(launchOptions(findChromium()));
import fs from "node:fs";
import path from "node:path";

// CHROMIUM if set, else the first chromium or chrome on PATH; null if none.
export function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const name of ["chromium", "chromium-browser", "google-chrome", "google-chrome-stable"])
    for (const dir of (process.env.PATH || "").split(path.delimiter)) {
      const candidate = path.join(dir, name);
      if (fs.existsSync(candidate)) return candidate;
    }
  return null;
}

export function launchOptions(executablePath) {
  return {
    executablePath,
    headless: true,
    // The machine's network may be closed: nothing is fetched but the page.
    args: [
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
      "--disable-quic",
      ...(process.getuid?.() === 0 ? ["--no-sandbox"] : []),
    ],
  };
}

// Screenshots of the style gallery in headless Chromium at the window's size.
// Usage: node shoot.mjs SITE_DIR OUT_DIR   (CHROMIUM overrides the browser's path)
import { mkdirSync, readFileSync } from "node:fs";
import { createServer } from "node:http";
import { extname, join, resolve } from "node:path";
import { chromium } from "playwright-core";

const [site, out] = process.argv.slice(2).map((p) => resolve(p));
if (!site || !out) {
  console.error("usage: node shoot.mjs SITE_DIR OUT_DIR");
  process.exit(2);
}
mkdirSync(out, { recursive: true });

const scenes = ["start", "workspace", "welcome", "review", "browser", "settings", "memory", "overlays", "dialog", "viewer", "catalogue"];
const shots = [];
for (const theme of ["light", "dark"]) {
  for (const scene of scenes) shots.push({ scene, theme, palette: "forest" });
  for (const palette of ["mint", "bee", "parchment"]) {
    for (const scene of ["workspace", "settings"]) shots.push({ scene, theme, palette });
  }
}
shots.push({ scene: "workspace", theme: "system", palette: "forest", scheme: "dark" });
shots.push({ scene: "dialog", theme: "light", palette: "forest", blur: "off" });
shots.push({ scene: "workspace", theme: "light", palette: "forest", lang: "de", width: "wide", font: "serif" });

// Module scripts do not load from file addresses, so the site is served on loopback.
const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml" };
const server = createServer((req, res) => {
  const path = decodeURIComponent(new URL(req.url ?? "/", "http://x").pathname);
  const file = join(site, path === "/" ? "index.html" : path);
  if (!file.startsWith(site)) return void res.writeHead(403).end();
  try {
    const body = readFileSync(file);
    res.writeHead(200, { "content-type": TYPES[extname(file)] ?? "application/octet-stream" }).end(body);
  } catch {
    res.writeHead(404).end();
  }
});
await new Promise((done) => server.listen(0, "127.0.0.1", done));
const origin = `http://127.0.0.1:${server.address().port}`;

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
  args: ["--no-sandbox", "--font-render-hinting=none"],
});
try {
  for (const shot of shots) {
    const page = await browser.newPage({ viewport: { width: 1180, height: 780 }, colorScheme: shot.scheme ?? "light" });
    const query = new URLSearchParams(Object.entries(shot).filter(([k]) => k !== "scheme"));
    await page.goto(`${origin}/index.html?${query}`);
    await page.waitForSelector("#root > *");
    const name = Object.values(shot).join("-");
    if (shot.scene === "catalogue") {
      // The catalogue scrolls inside the window-sized page: grow the window to its whole height.
      const height = await page.evaluate(() => document.querySelector("#root > *")?.scrollHeight ?? 780);
      await page.setViewportSize({ width: 1180, height: Math.max(780, Math.ceil(height)) });
    }
    await page.screenshot({ path: resolve(out, `${name}.png`), animations: "disabled" });
    await page.close();
    console.log(`${name}.png`);
  }
} finally {
  await browser.close();
  server.close();
}

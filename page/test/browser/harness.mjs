// Browser test harness: the stand-in on loopback, the page built against it
// and served from its own loopback origin, Debian's Chromium, and a fake of
// the native bridge injected before the page's scripts.
import { mkdtemp, mkdir, readFile, rm } from "node:fs/promises";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, normalize, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { build } from "vite";
import { start as startStandIn } from "../../../tools/stand-in/server.mjs";

const pageDir = fileURLToPath(new URL("../../", import.meta.url));

export const artifactsDir = resolve(process.env.LUMORA_TEST_ARTIFACTS ?? join(pageDir, "../build/test-artifacts/page"));

export const MAIN = { width: 320, height: 268 };
export const TRAY = { width: 260, height: 118 };

const CHROMIUM_ARGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

const JSON_TYPE = { "Content-Type": "application/json" };

const TYPES = { ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css" };

function serveStatic(root) {
  const server = createServer(async (req, res) => {
    const path = new URL(req.url, "http://x").pathname;
    const file = normalize(join(root, path === "/" ? "index.html" : path));
    if (!file.startsWith(root)) return res.writeHead(403).end();
    try {
      const body = await readFile(file);
      res.writeHead(200, { "Content-Type": TYPES[extname(file)] ?? "application/octet-stream" }).end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  return new Promise((ok) => server.listen(0, "127.0.0.1", () => ok(server)));
}

/** Runs in the page before its scripts: records calls, answers like the shell. */
function fakeBridge(options) {
  const calls = [];
  const listeners = {};
  const store = { ...(options.store ?? {}) };
  let applied = options.applied ?? false;
  let modelCount = 0;
  const status = () => ({
    applied,
    codexHome: "/home/user/.codex",
    baseUrl: applied ? "x" : null,
    hasBackup: applied,
    modelProvider: applied ? "lumora" : null,
    modelCount,
  });
  const fail = options.fail ?? {};
  // commands named in options.hold answer only once the test releases them
  const held = {};
  for (const command of options.hold ?? []) {
    let release;
    held[command] = { gate: new Promise((ok) => (release = ok)), release: () => release() };
  }
  const handlers = {
    "store.load": () => null,
    "store.get": ({ key }) => (key in store ? store[key] : null),
    "store.set": ({ key, value }) => void (store[key] = value),
    "store.delete": ({ key }) => void delete store[key],
    "opener.open_url": () => null,
    "bridge.ready": () => null,
    "window.hide": () => null,
    "window.start_dragging": () => null,
    "process.exit": () => new Promise(() => {}),
    "process.restart": () => null,
    "updater.download_and_install": () => null,
    codex_config_status: status,
    apply_codex_config: ({ models }) => {
      applied = true;
      modelCount = models.length;
      return status();
    },
    clear_codex_config: () => {
      applied = false;
      modelCount = 0;
      return status();
    },
    restart_codex: () => new Promise((ok) => setTimeout(() => ok({ killed: true, started: true, message: "已重启 Codex" }), 150)),
    check_desktop_update: () => options.update ?? null,
  };
  window.__LUMORA_BRIDGE__ = {
    windowLabel: options.windowLabel ?? "main",
    async invoke(command, args = {}) {
      calls.push({ command, args: JSON.parse(JSON.stringify(args)) });
      if (command in fail) throw new Error(fail[command]);
      if (!(command in handlers)) throw new Error(`unknown command ${command}`);
      if (command in held) await held[command].gate;
      return handlers[command](args);
    },
    async listen(event, handler) {
      (listeners[event] ??= new Set()).add(handler);
      return () => listeners[event].delete(handler);
    },
  };
  window.__bridge = {
    calls,
    store,
    emit: (event, payload = null) => [...(listeners[event] ?? [])].forEach((h) => h(payload)),
    release: (command) => held[command].release(),
  };
}

export async function setUp() {
  const stand = await startStandIn({ port: 0 });
  const outDir = await mkdtemp(join(tmpdir(), "lumora-page-"));
  process.env.LUMORA_SERVICE_BASE_URL = stand.url;
  process.env.LUMORA_PAGE_OUT_DIR = outDir;
  await build({ root: pageDir, logLevel: "warn", configFile: join(pageDir, "vite.config.ts") });
  const web = await serveStatic(outDir);
  const origin = `http://127.0.0.1:${web.address().port}`;
  const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: CHROMIUM_ARGS });
  await mkdir(artifactsDir, { recursive: true });
  return {
    stand,
    origin,
    browser,
    outDir,
    async control(patch) {
      const res = await fetch(`${stand.url}/__control/scenario`, { method: "POST", headers: JSON_TYPE, body: JSON.stringify(patch) });
      return res.json();
    },
    async reset() {
      await fetch(`${stand.url}/__control/reset`, { method: "POST", headers: JSON_TYPE });
    },
    /** Opens the page in a fresh context of the given size with the fake bridge. */
    async open(options = {}, viewport = MAIN) {
      const context = await browser.newContext({
        viewport,
        reducedMotion: options.reducedMotion ?? "reduce",
        timezoneId: options.timezoneId,
      });
      await context.addInitScript(fakeBridge, options);
      const page = await context.newPage();
      // the page's timers and Date on a clock the test moves (ms since the epoch)
      if (options.clock !== undefined) await page.clock.install({ time: options.clock });
      const errors = [];
      page.on("pageerror", (e) => errors.push(e.message));
      await page.goto(`${origin}/index.html`);
      page.errors = errors;
      return page;
    },
    async tearDown() {
      await browser.close();
      await new Promise((ok) => web.close(ok));
      await stand.close();
      await rm(outDir, { recursive: true, force: true });
    },
  };
}

export const calls = (page, command) =>
  page.evaluate((c) => window.__bridge.calls.filter((x) => x.command === c).map((x) => x.args), command);

/**
 * Everything fits the window: no scrolling, every element inside the
 * viewport, no text cut off (except the one-line status and the tray's
 * two-line message, whose long texts end in an ellipsis by design).
 */
export async function layoutProblems(page) {
  return page.evaluate(() => {
    const problems = [];
    const doc = document.scrollingElement;
    if (doc.scrollHeight > innerHeight || doc.scrollWidth > innerWidth) problems.push("page scrolls");
    for (const el of document.querySelectorAll("body *")) {
      const r = el.getBoundingClientRect();
      if (r.width === 0 && r.height === 0) continue;
      if (getComputedStyle(el).position === "fixed") continue;
      if (r.left < -0.5 || r.top < -0.5 || r.right > innerWidth + 0.5 || r.bottom > innerHeight + 0.5) {
        problems.push(`outside the window: ${el.className || el.tagName} ${JSON.stringify(el.textContent.slice(0, 30))}`);
      }
      const hasText = [...el.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim() !== "");
      if (hasText && !el.matches(".status, .tray-empty") && (el.scrollWidth > el.clientWidth + 1 || el.scrollHeight > el.clientHeight + 1)) {
        problems.push(`text cut: ${el.className || el.tagName} ${JSON.stringify(el.textContent.slice(0, 30))}`);
      }
    }
    return problems;
  });
}

/** The critical fill's width, and how much of it the spark covers (px). */
export function sparkOverFill(page) {
  return page.evaluate(() => {
    const fill = document.querySelector(".meter-fill").getBoundingClientRect();
    const spark = document.querySelector(".meter-spark").getBoundingClientRect();
    return { fillWidth: Math.round(fill.width), overlap: Math.max(0, Math.min(fill.right, spark.right) - Math.max(fill.left, spark.left)) };
  });
}

export async function shot(page, name) {
  await page.screenshot({ path: join(artifactsDir, `${name}.png`) });
}

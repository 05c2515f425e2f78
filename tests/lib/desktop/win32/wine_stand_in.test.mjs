// lumora.exe under Wine on the WebView2 stand-in (webview2_stand_in/), on a
// private Xvfb display with a window manager, against the local service
// stand-in: the self-test, then the real page driven through the stand-in's
// Chromium (DevTools) and the tray menu through X. Run by
// scripts/windows/desktop-stand-in.sh in a private network namespace (the
// service's port is the one built into the page).
// Environment: LUMORA_EXE, STAND_IN_DLL, LUMORA_SERVICE_BASE_URL, WORK_DIR,
// ARTIFACTS (screenshots), WINEPREFIX.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync, chmodSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Desktop, waitFor, sleep } from '../desktop_harness.mjs';
import { start as startHost } from './webview2_stand_in/host.mjs';
import { judgeScreenshots } from './screenshot_check.mjs';

const require = createRequire(fileURLToPath(new URL('../../../../page/package.json', import.meta.url)));
const { chromium } = require('playwright-core');
const { start: startService } = await import('../../../../tools/stand-in/server.mjs');

const wine = '/usr/lib/wine/wine64';
const work = process.env.WORK_DIR;
const artifacts = process.env.ARTIFACTS;
const serviceUrl = new URL(process.env.LUMORA_SERVICE_BASE_URL);
const devtoolsPort = 9339;
const appDir = join(work, 'app');
const exe = join(appDir, 'lumora.exe');

const desktop = new Desktop();
let host;
let service;
let lumora;
let cdp;
// The DLL's operations on the views, for the start-up times.
const posts = [];

// A copy of the program with the stand-in loader beside it.
function installProgram() {
  mkdirSync(appDir, { recursive: true });
  copyFileSync(process.env.LUMORA_EXE, exe);
  copyFileSync(process.env.STAND_IN_DLL, join(appDir, 'WebView2Loader.dll'));
}

// Wine hands web addresses to the first of its browsers on PATH: this one
// only records them.
function installBrowser() {
  const bin = join(desktop.root, 'bin');
  mkdirSync(bin, { recursive: true });
  desktop.openedFile = join(desktop.root, 'opened-urls');
  writeFileSync(join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${desktop.openedFile}'\n`);
  chmodSync(join(bin, 'xdg-open'), 0o755);
  desktop.env.PATH = `${bin}:${process.env.PATH}`;
}

function wineEnv(extra = {}) {
  // Codex's home is the one of the prefix's user.
  const { CODEX_HOME, ...env } = desktop.env;
  return {
    ...env,
    WINEPREFIX: process.env.WINEPREFIX,
    WINEDEBUG: '-all',
    WINEDLLOVERRIDES: 'mscoree,mshtml,winemenubuilder.exe=',
    WEBVIEW2_STAND_IN_PORT: String(host.port),
    ...extra,
  };
}

function startLumora(args = [], extraEnv = {}) {
  const child = spawn(wine, [exe, ...args], { env: wineEnv(extraEnv), stdio: ['ignore', 'pipe', 'pipe'] });
  child.output = '';
  child.stdout.on('data', (chunk) => { child.output += chunk; });
  child.stderr.on('data', (chunk) => { child.output += chunk; });
  child.exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  return child;
}

// The page of a window, found by the label its bridge was given.
async function pageOf(label, timeoutMs = 60000) {
  return waitFor(`the ${label} page`, async () => {
    for (const context of cdp.contexts()) {
      for (const page of context.pages()) {
        const found = await page.evaluate(() => window.__LUMORA_BRIDGE__?.windowLabel).catch(() => undefined);
        if (found === label) return page;
      }
    }
    return undefined;
  }, timeoutMs);
}

const statusOf = (page) => page.locator('.status').textContent();
async function waitForStatus(page, pattern, timeoutMs = 30000) {
  let last;
  await waitFor(`status ${pattern}`, async () => pattern.test((last = await statusOf(page).catch(() => '')) ?? ''), timeoutMs)
    .catch((error) => { throw new Error(`${error.message}; status is "${last}"`); });
}
const button = (page, name) => page.getByRole('button', { name, exact: true });
const dialog = (page, title) => page.locator(`[role="dialog"][aria-label="${title}"]`);

// Wine's tray and lumora.exe's menu, clicked as wine-desktop.sh does.
function trayWindow() {
  return desktop.x('xdotool', ['search', '--onlyvisible', '--name', '^Wine System Tray$']).trim().split('\n')[0];
}
function menuWindow() {
  for (const id of desktop.x('xdotool', ['search', '--onlyvisible', '--classname', '^lumora\\.exe$']).trim().split('\n')) {
    if (id && desktop.x('xdotool', ['getwindowname', id]).trim() === '') return id;
  }
  return undefined;
}
async function chooseTrayItem(index, count = 6) {
  const tray = await waitFor('Wine system tray', () => trayWindow());
  desktop.xdotool('mousemove', '--window', tray, '10', '10', 'sleep', '0.3', 'click', '3');
  const menu = await waitFor('tray menu', () => menuWindow(), 20000);
  await sleep(500);
  const geometry = desktop.x('xwininfo', ['-id', menu]);
  const width = Number(/Width: (\d+)/.exec(geometry)[1]);
  const height = Number(/Height: (\d+)/.exec(geometry)[1]);
  desktop.xdotool('mousemove', '--window', menu, String(Math.floor(width / 2)),
    String(Math.floor((height * (2 * index - 1)) / (2 * count))), 'sleep', '0.2', 'click', '1');
  await waitFor('tray menu closed', () => !menuWindow());
}

// Runs `work` while every element of the page has `properties` (its content
// policy refuses style sheets, not the elements' own styles).
async function withStyle(page, properties, work) {
  await page.evaluate((set) => {
    window.__shotStyles = new Map();
    for (const element of document.querySelectorAll('body *')) {
      window.__shotStyles.set(element, element.style.cssText);
      for (const [name, value] of Object.entries(set)) element.style.setProperty(name, value, 'important');
    }
  }, properties);
  try {
    await work();
  } finally {
    await page.evaluate(() => {
      for (const [element, text] of window.__shotStyles) element.style.cssText = text;
      delete window.__shotStyles;
    });
  }
}

// Screenshots of a page, kept, and judged: rendered, with text.
async function screenshotChecked(page, name) {
  const full = join(artifacts, `${name}.png`);
  const textless = join(artifacts, `${name}-no-text.png`);
  const background = join(artifacts, `${name}-background.png`);
  // Headless Chromium draws the page that is in front.
  await page.bringToFront();
  await page.screenshot({ path: full });
  await withStyle(page, { color: 'transparent', 'text-shadow': 'none', '-webkit-text-fill-color': 'transparent' },
    () => page.screenshot({ path: textless }));
  await withStyle(page, { visibility: 'hidden' }, () => page.screenshot({ path: background }));
  const verdict = judgeScreenshots({ full, textless, background });
  assert.ok(verdict.ok, `${name}: ${verdict.reason}`);
  // The same check tells an empty page and one of boxes without text.
  assert.equal(judgeScreenshots({ full: background, textless: background, background }).ok, false, 'an empty page passes');
  assert.equal(judgeScreenshots({ full: textless, textless, background }).ok, false, 'a page without text passes');
  return verdict;
}

// Signed out, whatever the prefix's earlier programs kept in the settings
// store (%APPDATA%\com.lumora.desktop\lumora.json of its users).
function signOutPrefix() {
  const users = join(process.env.WINEPREFIX, 'drive_c/users');
  for (const user of existsSync(users) ? readdirSync(users) : []) {
    rmSync(join(users, user, 'AppData/Roaming/com.lumora.desktop/lumora.json'), { force: true });
  }
}

before(async () => {
  mkdirSync(artifacts, { recursive: true });
  installProgram();
  installBrowser();
  signOutPrefix();
  await desktop.start({ trayHost: false });
  // Wine's desktop and tray on this display, and its sockets in this
  // network namespace: Wine makes them in its server, and under a server
  // started outside the loader reaches another loopback, where no host
  // listens ("no WebView2 runtime"). Not wineEnv(): there is no host yet.
  try { execFileSync('wineserver', ['-k'], { stdio: 'ignore' }); } catch { /* none running */ }
  host = await startHost({
    devtoolsPort,
    log: (text) => process.stderr.write(`stand-in: ${text}\n`),
    trace: (op, page) => posts.push({ op, page, time: Date.now() }),
  });
  service = await startService({ port: Number(serviceUrl.port), allowOrigins: ['https://app.lumora.invalid'] });
});

after(async () => {
  if (lumora) writeFileSync(join(artifacts, 'lumora.log'), lumora.output);
  await cdp?.close().catch(() => {});
  if (lumora && lumora.exitCode === null) lumora.kill('SIGKILL');
  try { execFileSync('wineserver', ['-k'], { env: wineEnv(), stdio: 'ignore' }); } catch { /* none running */ }
  await host?.close();
  await service?.close();
  await desktop.stop();
});

// The files of the prefix's users, but their temporary folders.
const userFiles = () => execFileSync('find', [join(process.env.WINEPREFIX, 'drive_c/users'), '-name', 'Temp', '-prune',
  '-o', '-print'], { encoding: 'utf8' }).split('\n').sort().join('\n');
const leftovers = () => execFileSync('find', [join(process.env.WINEPREFIX, 'drive_c/users'), '-name', 'lumora-self-test-*'],
  { encoding: 'utf8' }).trim();

async function selfTest(extraEnv) {
  const started = Date.now();
  const child = startLumora(['--self-test'], extraEnv);
  const code = await Promise.race([child.exited, sleep(150000).then(() => 'timeout')]);
  process.stdout.write(child.output.split('\n').filter((l) => l.startsWith('self-test:')).map((l) => `${l}\n`).join(''));
  process.stdout.write(`self-test took ${Date.now() - started} ms\n`);
  return { code, output: child.output };
}

test('lumora.exe --self-test fails without a WebView2 runtime', async () => {
  // Port 1: no host answers, as on a machine without the runtime.
  const { code, output } = await selfTest({ WEBVIEW2_STAND_IN_PORT: '1' });
  assert.equal(code, 1, output);
  assert.match(output, /^self-test: WebView2 environment created: FAILED: no WebView2 runtime \(0x80070002\)\r?$/m);
  assert.match(output, /^self-test: 0 passed, 6 failed\r?$/m);
});

test('lumora.exe --self-test passes on the stand-in and changes no file of the user', async () => {
  // The run above made the prefix's user folders, as any first start does.
  const before = userFiles();
  const { code, output } = await selfTest();
  assert.equal(code, 0, output);
  assert.match(output, /^self-test: 6 passed, 0 failed\r?$/m);
  assert.equal(userFiles(), before);
  assert.equal(leftovers(), '');
});

test('the real page under Wine: sign-in, meter, install and clear, links, crashes, quit', async () => {
  posts.length = 0;
  const started = Date.now();
  lumora = startLumora();
  cdp = await waitFor('DevTools', () => chromium.connectOverCDP(`http://127.0.0.1:${devtoolsPort}`).catch(() => undefined), 90000);
  let main = await pageOf('main');
  // Start-up, measured here and reported (benchmark figures, not asserted):
  // as tests/lib/desktop/bench/first_paint.mjs does on Linux.
  const { paint, shown } = await waitFor('the signed-out panel', () => main.evaluate(() => {
    const entry = performance.getEntriesByName('first-contentful-paint')[0];
    const ready = [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === '一键授权登录');
    return ready && { paint: entry ? performance.timeOrigin + entry.startTime : NaN, shown: Date.now() };
  }), 60000);
  let tray = await pageOf('tray-panel');
  const mainUrl = main.url();
  let firstReply;
  for (const post of posts.filter((p) => p.op === 'post')) {
    const label = await post.page.evaluate(() => window.__LUMORA_BRIDGE__?.windowLabel).catch(() => undefined);
    if (label === 'main' && post.page.url() === mainUrl) {
      firstReply = post.time;
      break;
    }
  }
  process.stdout.write(`start-up under Wine on the stand-in: first paint of the main page ${Math.round(paint - started)} ms, ` +
    `first bridge reply posted to it ${firstReply ? firstReply - started : '?'} ms, shown ${shown - started} ms\n`);
  assert.equal(await main.evaluate(() => location.href), 'https://app.lumora.invalid/index.html');
  await waitFor('main window', () => desktop.x('xdotool', ['search', '--onlyvisible', '--name', '^Lumora$']).trim());
  await button(main, '一键授权登录').waitFor({ timeout: 30000 });
  await screenshotChecked(main, 'main-signed-out');

  // Sign-in: the device page opens outside; the user confirms there.
  await button(main, '一键授权登录').click();
  const opened = await waitFor('address opened in the browser', () =>
    existsSync(desktop.openedFile) && readFileSync(desktop.openedFile, 'utf8').trim().split('\n')[0], 30000);
  assert.ok(opened.startsWith(`${serviceUrl.origin}/device?ticket=`), opened);
  const confirmed = await fetch(`${serviceUrl.origin}/device/confirm`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
    body: new URLSearchParams({ ticket: new URL(opened).searchParams.get('ticket') }),
  });
  assert.equal(confirmed.status, 200);
  await waitFor('the meter in the main window', async () => (await main.locator('.balance').textContent().catch(() => '')) === '3.8M', 60000);
  assert.equal(await main.locator('.summary .percent').textContent(), '75%');
  // With a plan, sign-in applies the configuration (and restarts Codex).
  await waitForStatus(main, /已注入 3 个模型$/, 60000);
  process.stdout.write(`status after sign-in: ${await statusOf(main)}\n`);
  await screenshotChecked(main, 'main-signed-in');

  // The tray panel reads the stored key: its meter once it is refreshed.
  await tray.reload();
  tray = await pageOf('tray-panel');
  await waitFor('the meter in the tray panel', async () => (await tray.locator('body').textContent()).includes('3.8M'), 30000);
  await screenshotChecked(tray, 'tray-panel-signed-in');

  // Install from the page, then from the tray menu and clear there, with
  // the events reaching the page; install and clear from the page again.
  await button(main, '安装').click();
  await dialog(main, '安装成功').waitFor();
  await button(main, '稍后').click();
  await waitForStatus(main, /^已安装 Codex 配置/);
  await chooseTrayItem(3);
  await dialog(main, '安装成功').waitFor({ timeout: 30000 });
  await button(main, '稍后').click();
  await waitForStatus(main, /^已安装 Codex 配置/);
  await chooseTrayItem(4);
  await waitFor('cleared by the tray', async () => /Codex 未接入$/.test(await main.locator('.meta').textContent().catch(() => '')), 30000);
  await button(main, '安装').click();
  await dialog(main, '安装成功').waitFor();
  await button(main, '稍后').click();
  await waitForStatus(main, /^已安装 Codex 配置/);
  await button(main, '清除配置').click();
  await waitForStatus(main, /^已清除 Codex 配置/);

  // A link with target=_blank opens outside, never in a window of its own.
  await main.evaluate(() => {
    const a = document.createElement('a');
    a.href = 'https://example.invalid/plans';
    a.target = '_blank';
    a.textContent = 'plans';
    a.id = 'outside-link';
    // In sight, above the panel (the page does not scroll).
    for (const [name, value] of [['position', 'fixed'], ['left', '0'], ['top', '0'], ['z-index', '99999']]) {
      a.style.setProperty(name, value);
    }
    document.body.append(a);
  });
  await main.locator('#outside-link').click();
  await waitFor('the link opened outside', () => readFileSync(desktop.openedFile, 'utf8').includes('https://example.invalid/plans'));
  // The page cannot navigate away.
  await main.evaluate(() => { location.href = 'https://example.invalid/away'; });
  await sleep(1000);
  assert.equal(await main.evaluate(() => location.href), 'https://app.lumora.invalid/index.html');

  // A crashed renderer: the window gets a new page that works.
  const session = await main.context().newCDPSession(main);
  session.send('Page.crash').catch(() => {});
  await waitFor('a new main page', async () => {
    const found = await pageOf('main');
    return found !== main && found;
  }, 60000);
  main = await pageOf('main');
  await waitFor('the meter again after the crash', async () => (await main.locator('.balance').textContent().catch(() => '')) === '3.8M', 60000);

  // The browser process gone: both pages come back.
  await cdp.newBrowserCDPSession().then((browser) => browser.send('Browser.close')).catch(() => {});
  cdp = await waitFor('DevTools after the browser exit', async () => {
    const again = await chromium.connectOverCDP(`http://127.0.0.1:${devtoolsPort}`).catch(() => undefined);
    return again;
  }, 90000);
  main = await pageOf('main');
  tray = await pageOf('tray-panel');
  await waitFor('the meter after the browser exit', async () => (await main.locator('.balance').textContent().catch(() => '')) === '3.8M', 60000);
  await screenshotChecked(main, 'main-after-browser-exit');

  // The quit dialog: cancel keeps the program, 退出 ends it with 0.
  await main.getByRole('button', { name: '关闭' }).click();
  await dialog(main, '退出应用').waitFor();
  await button(main, '取消').click();
  assert.equal(await dialog(main, '退出应用').count(), 0);
  assert.equal(lumora.exitCode, null);
  await main.getByRole('button', { name: '关闭' }).click();
  await dialog(main, '退出应用').getByRole('button', { name: '退出', exact: true }).click();
  const code = await Promise.race([lumora.exited, sleep(15000).then(() => 'still running')]);
  assert.equal(code, 0);
});

// End to end through WebKitWebDriver: the real program with the real page
// against the local service stand-in. Runs in its own PID and network
// namespaces (see CMakeLists.txt), so the restart of Codex only ever sees
// the stand-in `codex` started here.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { Desktop, waitFor } from './desktop_harness.mjs';
import { WebDriver } from './webdriver_client.mjs';

const lumora = process.env.LUMORA_BIN;
const serviceUrl = new URL(process.env.LUMORA_SERVICE_BASE_URL);
const { start: startStandIn } = await import(process.env.LUMORA_STAND_IN);

const desktop = new Desktop();
let standIn;
let driver;
let codex;

function installFakes() {
  desktop.installFakes();
  // A Codex command-line tool to be restarted, and a terminal to start it in.
  desktop.script('codex', 'while :; do sleep 1; done');
  desktop.script('terminal', `echo "$@" >> '${join(desktop.root, 'terminal-runs')}'; [ "$1" = -e ] && shift; "$@" >/dev/null 2>&1 &`);
  desktop.env.TERMINAL = join(desktop.bin, 'terminal');
}

const xpathButton = (name) => `//button[normalize-space(.)='${name}']`;

async function click(name) {
  const element = await waitFor(`button ${name}`, async () => {
    const found = await driver.command('POST', '/elements', { using: 'xpath', value: xpathButton(name) });
    return found[0];
  });
  const id = Object.values(element)[0];
  await driver.command('POST', `/element/${id}/click`, {});
}

const text = (selector) => driver.execute('const e = document.querySelector(arguments[0]); return e ? e.textContent : null;', [selector]);

async function waitForStatus(expected, timeoutMs = 15000) {
  let last;
  await waitFor(`status "${expected}"`, async () => {
    last = await text('.status');
    return last === expected;
  }, timeoutMs).catch((error) => {
    throw new Error(`${error.message}; status is "${last}"`);
  });
}

before(async () => {
  installFakes();
  await desktop.start();
  standIn = await startStandIn({ port: Number(serviceUrl.port) });
  codex = desktop.spawn('codex', []);
  driver = new WebDriver(desktop, 4444);
  await driver.start();
  await driver.newSession(lumora, ['--automation']);
});

after(async () => {
  await driver?.deleteSession();
  await standIn?.close();
  await desktop.stop();
});

test('sign in, usage, install with restart, clear and sign out in the main window', async () => {
  assert.equal(await driver.command('GET', '/url'), 'lumora://app/index.html');
  assert.equal(await driver.execute('return window.__LUMORA_BRIDGE__.windowLabel'), 'main');

  await click('一键授权登录');
  await waitForStatus('请在浏览器完成登录并授权…');
  // The device page opened in the default browser; the user confirms there.
  const url = await waitFor('address opened in the browser', () => desktop.openedUrls()[0]);
  assert.ok(url.startsWith(`${serviceUrl.origin}/device?ticket=`), url);
  const ticket = new URL(url).searchParams.get('ticket');
  const confirmed = await fetch(`${serviceUrl.origin}/device/confirm`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
    body: new URLSearchParams({ ticket }),
  });
  assert.equal(confirmed.status, 200);

  // With a plan, sign-in applies the configuration and restarts Codex.
  await waitForStatus('已重启 ChatGPT/Codex，新配置已生效 · 已注入 3 个模型', 30000);
  await codex.exited;
  // The terminal is launched detached: it may write its record a moment later.
  const terminalRuns = join(desktop.root, 'terminal-runs');
  await waitFor('codex started in a terminal', () => existsSync(terminalRuns));
  assert.match(readFileSync(terminalRuns, 'utf8'), /^-e .*\/codex$/m);
  assert.equal(await text('.balance'), '3.8M');
  assert.equal(await text('.summary .percent'), '75%');
  const stored = JSON.parse(readFileSync(join(desktop.dataFolder, 'lumora.json'), 'utf8'));
  assert.match(stored.apiKey, /^sk-lumora-/);
  assert.ok(existsSync(join(desktop.env.CODEX_HOME, 'config.toml')), 'Codex home configured');

  await click('安装');
  // The restart waits about a second for Codex to end, on a worker: the
  // window's main thread, which also serves the driver, answers meanwhile
  // and finds the dialog still waiting for the restart. (Were the restart on
  // the main thread, the click would return only after it.)
  await click('重启');
  assert.equal(await driver.execute(
    'return document.querySelector(\'[role="dialog"][aria-label="安装成功"]\') !== null'), true,
  'the window answered while the restart was running');
  await waitForStatus('已重启 ChatGPT/Codex，新配置已生效 · 已注入 3 个模型', 30000);

  // The tray installs natively and the main panel hears of it.
  await desktop.chooseTrayItem(3);
  await waitFor('main window back', () => desktop.shown('Lumora'));
  await waitFor('install dialog', () => driver.execute(
    'return document.querySelector(\'[role="dialog"][aria-label="安装成功"]\') !== null'));
  await click('稍后');
  // The tray's install does not tell the page how many models it wrote.
  await waitForStatus('已安装 Codex 配置 · 请手动重启 Codex 使配置生效');
  await desktop.chooseTrayItem(4);
  // The status line may already show the refresh that the window's focus
  // starts; the panel's summary tells the outcome either way.
  await waitFor('Codex no longer configured', async () => /Codex 未接入$/.test(await text('.meta') ?? ''));

  // And the page installs and clears by itself again.
  await click('安装');
  await click('稍后');
  await waitForStatus('已安装 Codex 配置 · 请手动重启 Codex 使配置生效 · 已注入 3 个模型');
  await click('清除配置');
  await waitForStatus('已清除 Codex 配置（已还原备份）');

  await click('退出');
  await waitForStatus('已退出桌面会话（Codex 配置仍保留，可用「清除配置」移除）');
  assert.equal(JSON.parse(readFileSync(join(desktop.dataFolder, 'lumora.json'), 'utf8')).apiKey, undefined);
});

test('the tray panel page shows the usage of the stored key', async () => {
  // Sign in again by storing the key the way the page does.
  await driver.executeAsync(`const done = arguments[arguments.length - 1];
    window.__LUMORA_BRIDGE__.invoke('store.set', { path: 'lumora.json', key: 'apiKey', value: 'sk-lumora-demo' }).then(done, done);`);
  const handles = await driver.command('GET', '/window/handles');
  const main = await driver.command('GET', '/window');
  let panelHandle;
  for (const handle of handles) {
    await driver.command('POST', '/window', { handle });
    if (await driver.execute('return window.__LUMORA_BRIDGE__.windowLabel') === 'tray-panel') {
      panelHandle = handle;
      break;
    }
  }
  assert.ok(panelHandle, `tray panel among ${handles.length} windows`);
  await driver.command('POST', '/refresh', {});
  await waitFor('usage in the tray panel', async () => (await text('body'))?.includes('3.8M'), 15000);
  await driver.command('POST', '/window', { handle: main });
});

// lumora.exe's own update under Wine on the WebView2 stand-in: the
// installed version N runs its real page for a signed-in user, the service
// stand-in offers N+1 (signed by the key N was built to trust), the test
// clicks 更新 in the page, the updater installs N+1 passively, the restart
// ends N and the installer starts N+1, whose page then works on the stand-in
// with the user still signed in. Run by
// scripts/windows/test-installer.sh in a private network namespace (the
// service's port is the one built into the page), with N installed.
// Environment: INSTALL_DIR (the installed Lumora folder), CURRENT_VERSION,
// NEXT_VERSION, UPDATE_INSTALLER (installer N+1), UPDATE_KEY_DIR,
// NEXT_LUMORA_EXE (N+1's lumora.exe, to compare with the installed one),
// LUMORA_SERVICE_BASE_URL, ARTIFACTS, WINEPREFIX.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createHash } from 'node:crypto';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Desktop, waitFor, sleep } from '../desktop_harness.mjs';
import { start as startHost } from './webview2_stand_in/host.mjs';

const require = createRequire(fileURLToPath(new URL('../../../../page/package.json', import.meta.url)));
const { chromium } = require('playwright-core');
const { start: startService } = await import('../../../../tools/stand-in/server.mjs');
const { default: defaultRoutes } = await import('../../../../tools/stand-in/routes/index.mjs');
const { updateRoutes } = await import('../../../../tools/stand-in/routes/update.mjs');
const { DEMO_KEY } = await import('../../../../tools/stand-in/lib/state.mjs');

const wine = '/usr/lib/wine/wine64';
const env = process.env;
const installDir = env.INSTALL_DIR;
const serviceUrl = new URL(env.LUMORA_SERVICE_BASE_URL);
const devtoolsPort = 9339;
// The settings store of the prefix's user: INSTALL_DIR is
// %LOCALAPPDATA%\Programs\Lumora, the store is under %APPDATA%.
const settingsFolder = join(installDir, '..', '..', '..', 'Roaming', 'com.lumora.desktop');

const desktop = new Desktop();
let host;
let service;
let lumora;
let cdp;
let output = '';

function wineEnv() {
  const { CODEX_HOME, ...rest } = desktop.env;
  return {
    ...rest,
    WINEPREFIX: env.WINEPREFIX,
    WINEDEBUG: '-all',
    WINEDLLOVERRIDES: 'mscoree,mshtml,winemenubuilder.exe=',
    WEBVIEW2_STAND_IN_PORT: String(host.port),
  };
}

// The lumora.exe processes running from the installed folder.
const installedLumoras = () => {
  try {
    return execFileSync('pgrep', ['-f', 'Programs.Lumora.lumora\\.exe'], { encoding: 'utf8' }).trim().split('\n').filter(Boolean);
  } catch {
    return [];
  }
};
const uninstallVersion = () => {
  try {
    return execFileSync(wine, ['reg', 'query', 'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\com.lumora.desktop',
      '/v', 'DisplayVersion'], { env: wineEnv(), encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] })
      .replace(/\r/g, '').match(/DisplayVersion\s+REG_SZ\s+(\S+)/)?.[1];
  } catch {
    return undefined;
  }
};
const codexVersion = () => execFileSync(wine, [join(installDir, 'lumora-codex.exe'), '--version'],
  { env: wineEnv(), encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).replace(/\r/g, '').trim();
const digest = (file) => createHash('sha256').update(readFileSync(file)).digest('hex');

// The page of a window, found by the label its bridge was given; a page
// marked as N's (window.__lumoraN) is not N+1's.
async function pageOf(label, timeoutMs = 60000) {
  return waitFor(`the ${label} page`, async () => {
    for (const context of cdp.contexts()) {
      for (const page of context.pages()) {
        const found = await page.evaluate(() => !window.__lumoraN && window.__LUMORA_BRIDGE__?.windowLabel)
          .catch(() => undefined);
        if (found === label) return page;
      }
    }
    return undefined;
  }, timeoutMs);
}
const connect = () => waitFor('DevTools', () => chromium.connectOverCDP(`http://127.0.0.1:${devtoolsPort}`)
  .catch(() => undefined), 90000);
const dialog = (page, title) => page.locator(`[role="dialog"][aria-label="${title}"]`);
const button = (scope, name) => scope.getByRole('button', { name, exact: true });
const meterOf = (page) => page.locator('.balance').textContent().catch(() => '');

before(async () => {
  mkdirSync(env.ARTIFACTS, { recursive: true });
  // Signed in with a key this run's service knows, whatever the prefix's
  // earlier programs left in the store.
  mkdirSync(settingsFolder, { recursive: true });
  writeFileSync(join(settingsFolder, 'lumora.json'), `${JSON.stringify({ apiKey: DEMO_KEY })}\n`);
  await desktop.start({ trayHost: false });
  // Wine's desktop on this display, its sockets in this network namespace.
  try { execFileSync('wineserver', ['-k'], { stdio: 'ignore' }); } catch { /* none running */ }
  host = await startHost({ devtoolsPort, log: (text) => process.stderr.write(`stand-in: ${text}\n`) });
  const update = updateRoutes({
    payloadFile: env.UPDATE_INSTALLER, newVersion: env.NEXT_VERSION, keyDir: env.UPDATE_KEY_DIR, scenario: 'newer',
  });
  service = await startService({
    port: Number(serviceUrl.port), routes: [...update, ...defaultRoutes], allowOrigins: ['https://app.lumora.invalid'],
  });
});

after(async () => {
  writeFileSync(join(env.ARTIFACTS, 'lumora-update.log'), output);
  await cdp?.close().catch(() => {});
  if (lumora && lumora.exitCode === null) lumora.kill('SIGKILL');
  try { execFileSync('wineserver', ['-k'], { env: wineEnv(), stdio: 'ignore' }); } catch { /* none running */ }
  await host?.close();
  await service?.close();
  await desktop.stop();
});

test('更新 in the page installs the next version, which starts and runs its page', async () => {
  assert.equal(uninstallVersion(), env.CURRENT_VERSION);
  assert.deepEqual(installedLumoras(), []);
  lumora = spawn(wine, [join(installDir, 'lumora.exe')], { env: wineEnv(), stdio: ['ignore', 'pipe', 'pipe'] });
  for (const stream of [lumora.stdout, lumora.stderr]) stream.on('data', (chunk) => { output += chunk; });
  const exited = new Promise((resolve) => lumora.on('exit', (code) => resolve(code)));
  cdp = await connect();
  const oldMain = await pageOf('main');
  await waitFor('the meter in N', async () => (await meterOf(oldMain)) === '3.8M', 60000);
  await oldMain.evaluate(() => { window.__lumoraN = true; });

  // The offer, from the update route through WinHTTP and the signed updater.
  const offer = dialog(oldMain, `发现新版本 ${env.NEXT_VERSION}`);
  await offer.waitFor({ timeout: 60000 });
  await oldMain.bringToFront();
  await oldMain.screenshot({ path: join(env.ARTIFACTS, 'update-offered.png') });
  await button(offer, '更新').click();

  // N quits for the installer (process.restart after an installed update);
  // the passive installer replaces it and starts N+1.
  const code = await Promise.race([exited, sleep(180000).then(() => 'still running')]);
  assert.equal(code, 0, output);
  // Each look starts a Wine program: one a second.
  await waitFor(`the Uninstall key at ${env.NEXT_VERSION}`,
    async () => uninstallVersion() === env.NEXT_VERSION || (await sleep(1000), false), 120000);
  assert.equal(codexVersion(), `lumora-codex ${env.NEXT_VERSION}`);
  assert.equal(digest(join(installDir, 'lumora.exe')), digest(env.NEXT_LUMORA_EXE), 'the installed lumora.exe is not N+1');
  await waitFor('the new lumora.exe', () => installedLumoras().length > 0, 60000);

  // N+1 on the stand-in: its main page reads the stored key through the
  // bridge and shows the user's meter, and the same offer is no longer
  // newer than the version that runs.
  await cdp.close().catch(() => {});
  cdp = await connect();
  const newMain = await pageOf('main', 90000);
  await waitFor('the meter in N+1', async () => (await meterOf(newMain)) === '3.8M', 60000);
  const offered = await newMain.evaluate((apiBase) => window.__LUMORA_BRIDGE__.invoke('check_desktop_update', { apiBase }),
    serviceUrl.origin);
  assert.equal(offered, null);
  // Headless Chromium draws the page that is in front.
  await newMain.bringToFront();
  await newMain.screenshot({ path: join(env.ARTIFACTS, 'updated-main.png') });

  // The new version quits from its page.
  await newMain.getByRole('button', { name: '关闭' }).click();
  await button(dialog(newMain, '退出应用'), '退出').click();
  await waitFor('the new lumora.exe to quit', () => installedLumoras().length === 0, 30000);
});

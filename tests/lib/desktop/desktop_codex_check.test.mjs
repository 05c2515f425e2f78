// The Codex check after an apply, end to end: the real program and page
// (WebKitWebDriver) against the service stand-in, with a stand-in `codex`
// on PATH whose behaviour the test switches between applies. In private PID
// and network namespaces, as desktop_e2e.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Desktop, waitFor } from './desktop_harness.mjs';
import { WebDriver } from './webdriver_client.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const lumora = process.env.LUMORA_BIN;
const serviceUrl = new URL(process.env.LUMORA_SERVICE_BASE_URL);
const { start: startStandIn } = await import(process.env.LUMORA_STAND_IN);

const desktop = new Desktop();
let standIn;
let driver;
const modeFile = join(desktop.root, 'codex-mode');
const childPidFile = join(desktop.root, 'codex-child-pid');
const scratch = join(desktop.env.XDG_CACHE_HOME, 'lumora');

function installCodex() {
  desktop.script('codex', `FAKE_CODEX_MODE=$(cat '${modeFile}') FAKE_CODEX_CHILD_PID_FILE='${childPidFile}' ` +
    `exec node '${join(here, '../../cli/codex_check/stand_in_codex.mjs')}' "$@"`);
}

const text = (selector) => driver.execute('const e = document.querySelector(arguments[0]); return e ? e.textContent : null;', [selector]);
const checkLine = () => driver.execute(
  'const e = document.querySelector(".codex-check"); return e ? { kind: e.className, text: e.textContent } : null;');
const invoke = (name, args = {}) => driver.executeAsync(`const done = arguments[arguments.length - 1];
  window.__LUMORA_BRIDGE__.invoke(arguments[0], arguments[1]).then(done, (e) => done({ error: String(e) }));`, [name, args]);

async function click(name) {
  const element = await waitFor(`button ${name}`, async () => {
    const found = await driver.command('POST', '/elements', { using: 'xpath', value: `//button[normalize-space(.)='${name}']` });
    return found[0];
  });
  await driver.command('POST', `/element/${Object.values(element)[0]}/click`, {});
}

// The page's own install (an apply), without the restart.
async function install() {
  await click('安装');
  await click('稍后');
}

before(async () => {
  desktop.installFakes();
  installCodex();
  await desktop.start();
  standIn = await startStandIn({ port: Number(serviceUrl.port) });
  driver = new WebDriver(desktop, 4444);
  await driver.start();
  await driver.newSession(lumora, ['--automation']);
  await invoke('store.set', { path: 'lumora.json', key: 'apiKey', value: 'sk-lumora-demo' });
  await driver.command('POST', '/refresh', {});
});

after(async () => {
  await driver?.deleteSession();
  await standIn?.close();
  await desktop.stop();
});

test('a failing Codex is shown with its version, a passing one clears it, no Codex is said plainly', async () => {
  writeFileSync(modeFile, 'drop-key');
  await install();
  const failed = await waitFor('failure line', checkLine, 30000);
  assert.deepEqual(failed, { kind: 'codex-check failed', text: 'Codex 0.99.0 未发送 API Key' });
  // A page opened later asks for the last result.
  await driver.command('POST', '/refresh', {});
  assert.deepEqual(await waitFor('failure line after a reload', checkLine, 15000), failed);

  writeFileSync(modeFile, '');
  await install();
  await waitFor('failure line gone', async () => (await checkLine()) === null, 30000);
  const passed = await invoke('codex_check_result');
  assert.equal(passed.result, 'passed');
  assert.match(passed.message, /^Codex 0\.99\.0 可用：请求带有 API Key/);
  assert.equal(await text('.codex-check'), null, 'a pass shows nothing');

  rmSync(join(desktop.bin, 'codex'));
  await install();
  assert.deepEqual(await waitFor('no Codex line', checkLine, 30000),
    { kind: 'codex-check no-codex', text: '未找到 Codex（PATH 中没有 codex），未检查' });
  // A clear takes the line away.
  await click('清除配置');
  await waitFor('line gone after a clear', async () => (await checkLine()) === null, 15000);
  assert.equal(await invoke('codex_check_result'), null);
});

test('a check under way ends with the program: its processes and temporary home go', async () => {
  installCodex();
  writeFileSync(modeFile, 'hang');
  await install();
  const child = Number(await waitFor('hanging Codex child', () =>
    existsSync(childPidFile) && readFileSync(childPidFile, 'utf8'), 30000));
  const alive = (pid) => {
    try {
      process.kill(pid, 0);
      return true;
    } catch {
      return false;
    }
  };
  assert.ok(alive(child));
  assert.equal(readdirSync(scratch).filter((name) => name.startsWith('codex-check-')).length, 1);
  driver.executeAsync('window.__LUMORA_BRIDGE__.invoke("process.exit", { code: 0 });').catch(() => {});
  await waitFor('the hanging child ended', () => !alive(child), 10000);
  await waitFor('temporary home removed', () =>
    readdirSync(scratch).filter((name) => name.startsWith('codex-check-')).length === 0, 5000);
});

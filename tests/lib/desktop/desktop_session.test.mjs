// The real program on a headless desktop: windows, close-to-hide, second
// launch, tray clicks, menu, hover panel, and events reaching the pages.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { Desktop, waitFor, sleep } from './desktop_harness.mjs';

const lumora = process.env.LUMORA_BIN;
const probe = process.env.LUMORA_PLACEMENT_PROBE;
const desktop = new Desktop();
let app;
// An update service that takes connections and never answers.
const blackHole = createServer(() => {});
const blackHoleSockets = [];
blackHole.on('connection', (socket) => blackHoleSockets.push(socket));

const eventsOf = (label) => (desktop.storeFile('fixture-events.json')[label] ?? []).map((e) => e.name);

async function hideMain() {
  const main = await waitFor('main window shown', () => desktop.shown('Lumora'));
  desktop.xdotool('windowactivate', '--sync', main.id);
  desktop.xdotool('key', '--clearmodifiers', 'alt+F4');
  await waitFor('main window hidden', () => !desktop.shown('Lumora'));
}

async function pointerAway() {
  desktop.pointTo(200, 200);
  await waitFor('panel hidden', () => !desktop.shown('Lumora Usage'), 3000);
}

const chooseTrayItem = (position) => desktop.chooseTrayItem(position);

before(async () => {
  desktop.installFakes();
  await new Promise((resolve) => blackHole.listen(0, '127.0.0.1', resolve));
  mkdirSync(desktop.dataFolder, { recursive: true, mode: 0o700 });
  writeFileSync(`${desktop.dataFolder}/fixture-config.json`,
    JSON.stringify({ updateBase: `http://127.0.0.1:${blackHole.address().port}` }));
  await desktop.start();
  app = desktop.spawn(lumora, []);
  await waitFor('main window', () => desktop.shown('Lumora'), 20000);
  await waitFor('tray icon embedded', () => desktop.trayIcon(), 10000);
});

after(async () => {
  await desktop.stop();
  blackHoleSockets.forEach((socket) => socket.destroy());
  blackHole.close();
});

test('main window: 320 x 268, centred, no frame, focused, in the taskbar', async () => {
  const main = desktop.shown('Lumora');
  assert.equal(main.width, 320);
  assert.equal(main.height, 268);
  assert.equal(main.x, (desktop.width - 320) / 2);
  assert.equal(main.y, (desktop.height - 268) / 2);
  assert.match(desktop.prop(main.id, '_MOTIF_WM_HINTS'), /= 0x2, 0x0, 0x0/);
  assert.doesNotMatch(desktop.prop(main.id, '_NET_WM_STATE'), /SKIP_TASKBAR/);
  await waitFor('main focused', () => desktop.activeWindow() === main.id);
  // The tray panel exists but stays hidden at start.
  assert.equal(desktop.shown('Lumora Usage'), undefined);
});

test('the page reaches the commands and shell services, and bad calls are refused', async () => {
  const results = await waitFor('bridge probe', () => desktop.storeFile('fixture-probe.json').main, 15000);
  assert.ok(results.commandStatus.ok && 'applied' in results.commandStatus.ok);
  assert.ok(results.wrongCase.error);
  assert.equal(results.unknownService.error, '`fs.read_file` is not allowed');
  assert.equal(results.argsNotObject.error, 'arguments of `store.get` must be an object');
  assert.deepEqual([results.storeLoad, results.storeSet, results.storeGet, results.storeMissing],
    [{ ok: null }, { ok: null }, { ok: 'sk-fixture' }, { ok: null }]);
  assert.ok(results.storeEscape.error);
  assert.equal(results.openerFile.error, 'only http and https addresses can be opened');
  assert.ok(results.rawNotJson.error && results.rawNoCommand.error && results.rawNotString.error);
  assert.equal(results.rawHuge.error, 'bridge message too large');
  assert.equal(results.rawDeep.error, 'bridge message nested too deeply');
  // The content policy lets the page reach its own origin and the service only.
  assert.ok(results.foreignFetch.error);
  assert.equal(desktop.storeFile('lumora.json').apiKey, 'sk-fixture');
});

// Clicks at a point of the main window, in page pixels.
async function clickInMain(x, y) {
  const main = await waitFor('main window shown', () => desktop.shown('Lumora'));
  desktop.pointTo(main.x + x, main.y + y);
  desktop.xdotool('click', '1');
  return main;
}

test('links: _blank web addresses go to the default browser, nothing else leaves the page', async () => {
  const main = await waitFor('main window shown', () => desktop.shown('Lumora'));
  // The fixture reports where its links are and which address it shows.
  const positions = await waitFor('fixture layout', () => desktop.storeFile('fixture-layout.json').main);
  assert.ok(positions.external && positions['file-link'] && positions.away, 'fixture reported its link positions');
  await clickInMain(positions['file-link'].x, positions['file-link'].y);
  await clickInMain(positions.away.x, positions.away.y);
  await clickInMain(positions.external.x, positions.external.y);
  const opened = await waitFor('browser opened', () => desktop.openedUrls().length && desktop.openedUrls());
  await new Promise((resolve) => setTimeout(resolve, 500));
  assert.deepEqual(desktop.openedUrls(), ['https://example.invalid/page']);
  assert.deepEqual(opened, ['https://example.invalid/page']);
  // Still the app's own page: the plain link was not followed. A hover
  // makes the page report again.
  assert.equal(desktop.shown('Lumora').id, main.id);
  const icon = desktop.trayIcon();
  desktop.pointTo(icon.x + 4, icon.y + 4);
  const layout = await waitFor('page reported again', () => {
    const now = desktop.storeFile('fixture-layout.json').main;
    return now.events > positions.events ? now : undefined;
  });
  assert.equal(layout.href, 'lumora://app/index.html');
  await pointerAway();
});

test('the page moves its window by dragging and hides it', async () => {
  const main = await waitFor('main window shown', () => desktop.shown('Lumora'));
  desktop.pointTo(main.x + 100, main.y + 20);
  desktop.xdotool('mousedown', '1');
  await sleep(200);
  desktop.pointTo(main.x + 160, main.y + 70);
  await sleep(200);
  desktop.pointTo(main.x + 200, main.y + 120);
  desktop.xdotool('mouseup', '1');
  const moved = await waitFor('window moved', () => {
    const now = desktop.shown('Lumora');
    return now && (now.x !== main.x || now.y !== main.y) ? now : undefined;
  });
  assert.deepEqual([moved.x - main.x, moved.y - main.y], [100, 100]);

  const hide = desktop.storeFile('fixture-layout.json').main.hide;
  await clickInMain(hide.x, hide.y);
  await waitFor('main hidden by the page', () => !desktop.shown('Lumora'));
  const icon = desktop.trayIcon();
  desktop.pointTo(icon.x + 4, icon.y + 4);
  desktop.xdotool('click', '1');
  await waitFor('main shown again', () => desktop.shown('Lumora'));
  await pointerAway();
});

test('closing the main window hides it; a second launch brings it back and ends', async () => {
  await hideMain();
  assert.equal(app.exitCode, null, 'the first copy keeps running');
  const second = desktop.spawn(lumora, []);
  const { code } = await Promise.race([second.exited, sleep(15000).then(() => ({ code: 'timeout' }))]);
  assert.equal(code, 0);
  const main = await waitFor('main window back', () => desktop.shown('Lumora'));
  await waitFor('main focused', () => desktop.activeWindow() === main.id);
  assert.equal(app.exitCode, null);
});

test('hover shows the panel beside the icon without focus, and leaving hides it', async () => {
  const icon = desktop.trayIcon();
  const refreshes = (label) => eventsOf(label).filter((e) => e === 'tray-usage-refresh').length;
  const [panelBefore, mainBefore] = [refreshes('tray-panel'), refreshes('main')];
  const focused = desktop.activeWindow();
  desktop.pointTo(icon.x + 4, icon.y + 4);
  const panel = await waitFor('panel shown', () => desktop.shown('Lumora Usage'));
  const [x, y] = execFileSync(probe, [icon.x, icon.y, icon.width, icon.height, desktop.width, desktop.height]
    .map(String), { encoding: 'utf8' }).trim().split(' ').map(Number);
  assert.deepEqual([panel.x, panel.y, panel.width, panel.height], [x, y, 260, 118]);

  const state = desktop.prop(panel.id, '_NET_WM_STATE');
  assert.match(state, /_NET_WM_STATE_ABOVE/);
  assert.match(state, /_NET_WM_STATE_SKIP_TASKBAR/);
  assert.match(desktop.prop(panel.id, '_NET_WM_DESKTOP'), /4294967295/);
  assert.match(desktop.prop(panel.id, 'WM_HINTS'), /input or input focus: False/);
  assert.notEqual(desktop.activeWindow(), panel.id);
  assert.equal(desktop.activeWindow(), focused);

  // Broadcast to both pages; each records it from its own web process, in its own time.
  await waitFor('tray-usage-refresh reached the panel page',
    () => refreshes('tray-panel') > panelBefore);
  await waitFor('tray-usage-refresh reached the main page',
    () => refreshes('main') > mainBefore);

  const left = Date.now();
  desktop.pointTo(200, 200);
  await waitFor('panel hidden', () => !desktop.shown('Lumora Usage'), 3000);
  assert.ok(Date.now() - left >= 140, 'hidden no sooner than the delay');
});

test('a left click on the icon hides the panel and brings up the main window', async () => {
  await hideMain();
  const icon = desktop.trayIcon();
  desktop.pointTo(icon.x + 4, icon.y + 4);
  await waitFor('panel shown', () => desktop.shown('Lumora Usage'));
  desktop.xdotool('click', '1');
  await waitFor('main window shown', () => desktop.shown('Lumora'));
  await waitFor('panel hidden', () => !desktop.shown('Lumora Usage'), 3000);
  await pointerAway();
});

test('tray menu: open, usage, install, clear report to the page and bring up the main window', async () => {
  for (const [position, event] of [[1, null], [2, null], [3, 'codex-config-'], [4, 'codex-config-']]) {
    await hideMain();
    const seen = eventsOf('main').length;
    await chooseTrayItem(position);
    await waitFor(`main window after item ${position}`, () => desktop.shown('Lumora'));
    if (event) {
      const added = await waitFor('config event on the main page', () => {
        const names = eventsOf('main').slice(seen).filter((name) => name.startsWith(event));
        return names.length ? names : undefined;
      });
      assert.ok(position === 3 ? added.some((n) => n === 'codex-config-installed' || n === 'codex-config-error')
        : added.includes('codex-config-cleared') || added.includes('codex-config-error'));
    }
    await pointerAway();
  }
});

test('tray menu quit ends the program with code 0 while an update check waits on the network', async () => {
  await waitFor('update check waiting', () => desktop.storeFile('fixture-update.json').started && blackHoleSockets.length);
  assert.equal(desktop.storeFile('fixture-update.json').outcome, undefined);
  await chooseTrayItem(6);
  const chosen = Date.now();
  const { code } = await Promise.race([app.exited, sleep(10000).then(() => ({ code: 'timeout' }))]);
  const took = Date.now() - chosen;
  console.log(`quit took ${took} ms with an update check pending`);
  assert.equal(code, 0);
  // The check would wait 30 s for its reply; quitting aborts it.
  assert.ok(took < 5000, `quit took ${took} ms`);
});

// The program on a Wayland desktop: weston's headless compositor with
// XWayland. The program runs its windows through XWayland (so the hover
// panel can be placed at screen coordinates), shows the main window, puts
// its icon in the tray and hands a second launch over.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Desktop, waitFor, sleep } from './desktop_harness.mjs';

const lumora = process.env.LUMORA_BIN;
const desktop = new Desktop();
let app;

before(async () => {
  await desktop.startWayland();
  app = desktop.spawn(lumora, []);
});

after(async () => {
  await desktop.stop();
});

test('the main window comes up through XWayland at its size', async () => {
  const main = await waitFor('main window', () => desktop.shown('Lumora'), 30000);
  assert.deepEqual([main.width, main.height], [320, 268]);
  assert.equal(desktop.shown('Lumora Usage'), undefined);
});

// weston's headless backend has no pointer, so the hover itself is driven
// on the X11 desktop only (desktop_session); here the icon must be there.
test('the tray icon sits in the XEmbed tray on XWayland', async () => {
  const icon = await waitFor('tray icon embedded', () => desktop.trayIcon(), 20000);
  assert.ok(icon.width >= 16 && icon.height >= 16);
});

test('a second launch hands over to the running copy and ends', async () => {
  const second = desktop.spawn(lumora, []);
  const { code } = await Promise.race([second.exited, sleep(15000).then(() => ({ code: 'timeout' }))]);
  assert.equal(code, 0);
  await waitFor('main window', () => desktop.shown('Lumora'));
  assert.equal(app.exitCode, null);
});

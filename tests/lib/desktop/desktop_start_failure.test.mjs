// A start that fails (the settings folder cannot be made: a file stands
// where its parent goes) on a desktop: the program, which has no console to
// speak to, shows "error while building Lumora" with the reason in a
// dialog, leaves no tray icon and ends with 1 once the dialog is closed.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Desktop, waitFor, sleep } from './desktop_harness.mjs';

const lumora = process.env.LUMORA_BIN;
const desktop = new Desktop();

before(async () => {
  await desktop.start();
});

after(async () => {
  await desktop.stop();
});

test('a settings folder that cannot be made: a dialog says why and the program ends with 1', async () => {
  const blocker = join(desktop.root, 'not-a-folder');
  writeFileSync(blocker, 'a file where the data folder goes');
  const app = desktop.spawn(lumora, [], { env: { ...desktop.env, XDG_DATA_HOME: blocker } });
  const dialog = await waitFor('dialog', () => desktop.shown('Lumora'), 30000);
  // Not the 320 x 268 main window: that never came up.
  assert.notDeepEqual([dialog.width, dialog.height], [320, 268]);
  assert.match(app.stderrText, /error while building Lumora: .*not-a-folder\/com\.lumora\.desktop/);
  assert.equal(desktop.trayIcon(), undefined);
  assert.equal(app.exitCode, null, 'the program ended before the dialog was closed');
  desktop.xdotool('windowactivate', '--sync', dialog.id, 'key', 'Escape');
  const { code } = await Promise.race([app.exited, sleep(10000).then(() => ({ code: 'timeout' }))]);
  assert.equal(code, 1);
});

// Start at login: the tray's "开机启动" writes and removes the autostart
// entry, and what the entry runs starts the program in the tray with the
// main window hidden; a second launch without the flag brings it up.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { Desktop, waitFor, sleep } from './desktop_harness.mjs';

const lumora = process.env.LUMORA_BIN;
const desktop = new Desktop();
const entry = join(desktop.env.XDG_CONFIG_HOME, 'autostart', 'com.lumora.desktop.desktop');
const AUTOSTART_ITEM = 5;
const QUIT_ITEM = 6;

before(async () => {
  await desktop.start();
});

after(async () => {
  await desktop.stop();
});

// The entry's command, split the way the shell does (the path holds no quotes here).
function execArgv() {
  const exec = readFileSync(entry, 'utf8').match(/^Exec=(.*)$/m)[1];
  return exec.match(/"[^"]*"|\S+/g).map((word) => word.replace(/^"|"$/g, ''));
}

test('the check item writes an entry that starts the program hidden in the tray', async () => {
  const first = desktop.spawn(lumora, []);
  await waitFor('main window', () => desktop.shown('Lumora'), 30000);
  assert.equal(existsSync(entry), false);
  await desktop.chooseTrayItem(AUTOSTART_ITEM);
  await waitFor('autostart entry written', () => existsSync(entry));
  const [program, ...args] = execArgv();
  assert.deepEqual(args, ['--background']);
  assert.equal(program, readFileSync(`/proc/${first.pid}/cmdline`, 'utf8').split('\0')[0]);

  await desktop.chooseTrayItem(QUIT_ITEM);
  assert.equal((await first.exited).code, 0);
  await waitFor('old tray icon gone', () => !desktop.trayIcon());

  // What the desktop runs at login.
  const atLogin = desktop.spawn(program, args);
  await waitFor('tray icon', () => desktop.trayIcon(), 30000);
  // Give a window that would be shown time to be mapped.
  await sleep(2000);
  assert.equal(desktop.shown('Lumora'), undefined);
  assert.equal(atLogin.exitCode, null);

  // A launch from the menu brings the window up, as always.
  const second = desktop.spawn(lumora, []);
  assert.equal((await second.exited).code, 0);
  await waitFor('main window shown', () => desktop.shown('Lumora'));

  // Unchecked: the entry goes.
  await desktop.chooseTrayItem(AUTOSTART_ITEM);
  await waitFor('autostart entry removed', () => !existsSync(entry));
  await desktop.chooseTrayItem(QUIT_ITEM);
  assert.equal((await atLogin.exited).code, 0);
});

// The installed package on a headless desktop: the menu entry's command
// starts /usr/bin/lumora and its main window comes up, with the window class
// the entry names (so docks match window and entry), showing the page. Run by
// scripts/test-package.sh after installing the package.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Desktop, waitFor } from '../lib/desktop/desktop_harness.mjs';

const entryPath = process.env.LUMORA_DESKTOP_ENTRY ?? '/usr/share/applications/com.lumora.desktop.desktop';
const screenshot = process.env.LUMORA_SCREENSHOT;
const desktop = new Desktop();

// The [Desktop Entry] group's keys.
function entryKeys(text) {
  const keys = {};
  let inMain = false;
  for (const line of text.split('\n')) {
    if (line.startsWith('[')) {
      inMain = line.trim() === '[Desktop Entry]';
    } else if (inMain && line.includes('=')) {
      const at = line.indexOf('=');
      keys[line.slice(0, at).trim()] = line.slice(at + 1).trim();
    }
  }
  return keys;
}

// The Exec line as a launcher runs it: split on spaces, field codes dropped.
function execArgv(exec) {
  return exec.split(/\s+/).filter((word) => word && !/^%[a-zA-Z]$/.test(word));
}

function uniqueColours(png) {
  return Number(execFileSync('convert', [png, '-format', '%k', 'info:'], { encoding: 'utf8' }));
}

// The marks of drawn text and how many sizes they come in
// (tests/support/text_ink.sh).
function textInk(png) {
  const [marks, sizes] = execFileSync(fileURLToPath(new URL('../support/text_ink.sh', import.meta.url)), [png], { encoding: 'utf8' })
    .trim().split(' ').map(Number);
  return { marks, sizes };
}

after(async () => {
  await desktop.stop();
});

test('the menu entry starts the installed program and its main window comes up', async () => {
  const entry = entryKeys(readFileSync(entryPath, 'utf8'));
  const [command, ...args] = execArgv(entry.Exec);
  // A launcher finds the command on the system PATH: it must be the packaged one.
  desktop.env.PATH = '/usr/local/bin:/usr/bin:/bin';
  await desktop.start({ trayHost: true });
  const app = desktop.spawn(command, args);
  const main = await waitFor('main window', () => desktop.shown('Lumora'), 30000)
    .catch((error) => {
      throw new Error(`${error.message} (exit ${app.exitCode}, signal ${app.signalCode}): ${app.stderrText}`);
    });
  assert.equal(main.width, 320);
  assert.equal(main.height, 268);
  assert.equal(main.className, entry.StartupWMClass);
  // The embedded page draws into it: more than a blank window's few
  // colours, and text, not only its background: the signed-out view's
  // title, line and button make some 40 marks of over 20 sizes, the
  // loading view 14 (the background alone none, glyphs drawn as boxes a
  // row of one size).
  const shot = screenshot ?? join(desktop.root, 'main-window.png');
  await waitFor('page drawn in the main window', () => {
    desktop.screenshot(shot, main.id);
    const ink = textInk(shot);
    return uniqueColours(shot) > 50 && ink.marks >= 25 && ink.sizes >= 12;
  }, 30000);
});

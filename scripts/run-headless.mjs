// Runs Lumora on the tests' headless desktop (Xvfb, a window manager and a
// tray host), saves a screenshot of its main window and stops everything.
// usage: node scripts/run-headless.mjs PROGRAM SCREENSHOT (in a D-Bus session)
import { Desktop, sleep, waitFor } from '../tests/lib/desktop/desktop_harness.mjs';

const [program, screenshot] = process.argv.slice(2);
const desktop = new Desktop();
// The user's own folders, as on a real display; the harness's private ones
// stand in only where the user has none.
for (const name of ['HOME', 'XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME', 'XDG_RUNTIME_DIR', 'CODEX_HOME']) {
  if (process.env[name] !== undefined) {
    desktop.env[name] = process.env[name];
  } else if (name !== 'XDG_RUNTIME_DIR') {
    delete desktop.env[name];
  }
}

try {
  await desktop.start();
  const app = desktop.spawn(program, []);
  const window = await waitFor('the main window', () => {
    if (app.exitCode !== null || app.signalCode !== null) {
      throw new Error(`${program} ended (${app.exitCode ?? app.signalCode}): ${app.stderrText.slice(-2000)}`);
    }
    return desktop.shown('Lumora');
  }, 20000);
  // Give both pages time to load and draw.
  await sleep(4000);
  desktop.screenshot(screenshot, window.id);
} finally {
  await desktop.stop();
}

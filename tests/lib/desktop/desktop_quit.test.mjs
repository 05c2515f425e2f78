// Quitting while work is pending, again and again: an update check waiting
// on a service that never answers, the panel's delayed hide, events on
// their way. The page quits (asking for code 3); each run must end at once,
// with code 0, without a crash.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { Desktop, waitFor, sleep } from './desktop_harness.mjs';

const lumora = process.env.LUMORA_BIN;
const desktop = new Desktop();
const blackHole = createServer(() => {});
const sockets = [];
blackHole.on('connection', (socket) => sockets.push(socket));

before(async () => {
  await new Promise((resolve) => blackHole.listen(0, '127.0.0.1', resolve));
  await desktop.start();
});

after(async () => {
  await desktop.stop();
  sockets.forEach((socket) => socket.destroy());
  blackHole.close();
});

test('quit with an update check, a delayed hide and events pending ends each run at once with 0', async () => {
  for (let run = 0; run < 3; run += 1) {
    mkdirSync(desktop.dataFolder, { recursive: true, mode: 0o700 });
    writeFileSync(`${desktop.dataFolder}/fixture-config.json`, JSON.stringify({
      updateBase: `http://127.0.0.1:${blackHole.address().port}`, quitAfterMs: 600 + run * 150,
    }));
    writeFileSync(`${desktop.dataFolder}/fixture-update.json`, '{}');
    const app = desktop.spawn(lumora, []);
    const icon = await waitFor('tray icon', () => desktop.trayIcon(), 20000);
    await waitFor('update check waiting', () => desktop.storeFile('fixture-update.json').started);
    // Hover on and off: a hide is scheduled and the pages get events as
    // the page's quit comes in.
    const started = Date.now();
    while (app.exitCode === null && app.signalCode === null && Date.now() - started < 3000) {
      desktop.pointTo(icon.x + 4, icon.y + 4);
      await sleep(40);
      desktop.pointTo(200, 200);
      await sleep(40);
    }
    const { code, signal } = await Promise.race([app.exited, sleep(10000).then(() => ({ code: 'timeout' }))]);
    assert.deepEqual({ run, code, signal }, { run, code: 0, signal: null }, app.stderrText.slice(-2000));
    assert.equal(desktop.storeFile('fixture-update.json').outcome, undefined, 'the check never answered');
  }
});

// The allowance drops below a threshold: the real page's refresh raises one
// desktop notification, sent by the program under its desktop id to a
// notification server of the test's own; a click on it brings up the main
// window. Its return to ample raises one more. Runs in private PID and network namespaces (see CMakeLists.txt).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Desktop, waitFor, sleep } from './desktop_harness.mjs';

const lumora = process.env.LUMORA_BIN;
const serviceUrl = new URL(process.env.LUMORA_SERVICE_BASE_URL);
const { start: startStandIn } = await import(process.env.LUMORA_STAND_IN);

const desktop = new Desktop();
let standIn;
let server;
let serverOutput = '';
let app;

const notifications = () => [...serverOutput.matchAll(/^notify (.*)$/gm)].map((m) => JSON.parse(m[1]));

before(async () => {
  await desktop.start();
  standIn = await startStandIn({ port: Number(serviceUrl.port) });
  // No subscription: start-up neither applies nor restarts anything.
  Object.assign(standIn.state.scenario, { plan: null, usage: { periodUsed: 100_000, periodQuota: 1_000_000, balance: 900_000 } });
  mkdirSync(desktop.dataFolder, { recursive: true, mode: 0o700 });
  writeFileSync(join(desktop.dataFolder, 'lumora.json'), JSON.stringify({ apiKey: 'sk-lumora-demo' }), { mode: 0o600 });
  server = desktop.spawn(process.env.LUMORA_FAKE_NOTIFICATIONS, [], { stdio: ['pipe', 'pipe', 'ignore'] });
  server.stdout.on('data', (chunk) => {
    serverOutput += chunk;
  });
  await waitFor('notification server', () => serverOutput.includes('ready'));
  app = desktop.spawn(lumora, []);
});

after(async () => {
  await standIn?.close();
  await desktop.stop();
});

test('a drop to "low" raises one notification under the program id; its click brings up the main window; the return to ample one more', async () => {
  const main = await waitFor('main window', () => desktop.shown('Lumora'), 30000);
  // the start-up and focus refreshes read the ample allowance: nothing to say
  await sleep(3000);
  assert.deepEqual(notifications(), []);

  desktop.xdotool('windowactivate', '--sync', main.id);
  desktop.xdotool('key', '--clearmodifiers', 'alt+F4');
  await waitFor('main window hidden', () => !desktop.shown('Lumora'));
  standIn.state.scenario.usage = { periodUsed: 800_000, periodQuota: 1_000_000, balance: 200_000 };
  // Bringing the window up refreshes usage (focus): that refresh sees the drop.
  const second = desktop.spawn(lumora, []);
  assert.equal((await second.exited).code, 0);
  const [note] = await waitFor('notification', () => notifications().length && notifications(), 15000);
  assert.equal(note.summary, '本周额度余量偏低：剩余 20%（200K）');
  assert.equal(note.body, '');
  assert.equal(note.desktopEntry, 'com.lumora.desktop');
  // GIO names the program (its prgname); the desktop id is what desktops match settings by
  assert.equal(note.appName, 'lumora');
  assert.deepEqual(desktop.storeFile('lumora.json').notifiedUsageState, 'low');

  desktop.xdotool('key', '--clearmodifiers', 'alt+F4');
  await waitFor('main window hidden', () => !desktop.shown('Lumora'));
  server.stdin.write(`click ${note.id}\n`);
  await waitFor('main window shown by the click', () => desktop.shown('Lumora'));
  // its focus refresh finds the same level: nothing more is said
  await sleep(2000);
  assert.equal(notifications().length, 1);

  // a purchase brings the allowance back to ample: said once
  desktop.xdotool('windowactivate', '--sync', desktop.shown('Lumora').id);
  desktop.xdotool('key', '--clearmodifiers', 'alt+F4');
  await waitFor('main window hidden', () => !desktop.shown('Lumora'));
  standIn.state.scenario.usage = { periodUsed: 100_000, periodQuota: 1_000_000, balance: 900_000 };
  const third = desktop.spawn(lumora, []);
  assert.equal((await third.exited).code, 0);
  const back = await waitFor('return notification', () => notifications().length === 2 && notifications()[1], 15000);
  assert.equal(back.summary, '本周额度已恢复');
  assert.equal(back.desktopEntry, 'com.lumora.desktop');
  assert.equal('notifiedUsageState' in desktop.storeFile('lumora.json'), false);
  assert.equal(app.exitCode, null);
});

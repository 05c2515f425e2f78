// A configuration operation waiting on a lock that another process holds
// (the Codex home's lock, or Codex's auth.json.lock) waits off the main
// thread: while it waits, both pages answer, a second launch hands over and
// the tray menu opens. Then it finishes when the lock is released, or fails
// with its message when the wait times out. Each check is an order (done
// before the release), never a time.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, renameSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Desktop, waitFor, sleep } from './desktop_harness.mjs';

const lumora = process.env.LUMORA_BIN;
const desktop = new Desktop();
const codexHome = desktop.env.CODEX_HOME;
let app;
let applies = 0;

const events = (label) => desktop.storeFile('fixture-events.json')[label] ?? [];
const eventNames = (label) => events(label).map((e) => e.name);
const refreshes = (label) => eventNames(label).filter((name) => name === 'tray-usage-refresh').length;

// Holds a lock file the way Codex and lumora-codex do (flock), from another
// process, until released.
async function holdLock(name) {
  const holder = desktop.spawn('sh', ['-c', `exec 9>>"$0" && flock -w 10 9 && echo held && exec sleep 600`,
    join(codexHome, name)], { stdio: ['ignore', 'pipe', 'pipe'] });
  await new Promise((resolve, reject) => {
    holder.stdout.once('data', resolve);
    holder.once('exit', () => reject(new Error(`could not hold ${name}: ${holder.stderrText}`)));
  });
  return async () => {
    holder.kill('SIGKILL');
    await holder.exited;
  };
}

// The main page runs an apply (see the fixture's serveRequests); resolves
// with the request's number once the page has sent it.
async function applyFromPage() {
  applies += 1;
  const requests = join(desktop.dataFolder, 'fixture-requests.json');
  const args = { apiKey: 'sk-freeze', apiBase: 'https://relay.example', models: [{ slug: 'gpt-freeze' }] };
  writeFileSync(`${requests}.tmp`, JSON.stringify({ apply: { n: applies, args } }));
  renameSync(`${requests}.tmp`, requests);
  const key = String(applies);
  await waitFor('apply started by the page', () => desktop.storeFile('fixture-apply.json')[key]?.started);
  return key;
}
const applyOutcome = (key) => desktop.storeFile('fixture-apply.json')[key]?.outcome;

// The tray menu's install; resolves with how many config events the main
// page had before.
async function installFromTray() {
  const seen = eventNames('main').length;
  await desktop.chooseTrayItem(3);
  return seen;
}
const trayOutcome = (seen) => events('main').slice(seen).find((e) => e.name.startsWith('codex-config-'));

async function hideMain() {
  const main = await waitFor('main window shown', () => desktop.shown('Lumora'));
  desktop.xdotool('windowactivate', '--sync', main.id);
  desktop.xdotool('key', '--clearmodifiers', 'alt+F4');
  await waitFor('main window hidden', () => !desktop.shown('Lumora'));
}

// Everything that needs the main thread, each completed in turn; answers
// for each whether `waiting()` (the operation had not ended) still held
// when it completed.
async function everythingAnswers(waiting) {
  const order = [];
  const completed = (what) => order.push([what, waiting()]);
  // A hover shows the panel and broadcasts tray-usage-refresh; each page
  // records it with a bridge call.
  desktop.pointTo(200, 200);
  await waitFor('panel hidden', () => !desktop.shown('Lumora Usage'));
  const [panel, main] = [refreshes('tray-panel'), refreshes('main')];
  const icon = await waitFor('tray icon', () => desktop.trayIcon());
  desktop.pointTo(icon.x + 4, icon.y + 4);
  await waitFor('the panel page answered', () => refreshes('tray-panel') > panel);
  await waitFor('the main page answered', () => refreshes('main') > main);
  completed('bridge round trip');
  desktop.pointTo(200, 200);
  await waitFor('panel hidden', () => !desktop.shown('Lumora Usage'));

  desktop.pointTo(icon.x + 4, icon.y + 4);
  desktop.xdotool('click', '3');
  const menu = await waitFor('tray menu open', () => desktop.windows()
    .find((w) => w.name === 'lumora' && w.height > 50 && desktop.mapped(w.id)));
  completed('tray menu open');
  desktop.xdotool('key', 'Escape');
  await waitFor('tray menu closed', () => !desktop.mapped(menu.id));
  desktop.pointTo(200, 200);
  await waitFor('panel hidden', () => !desktop.shown('Lumora Usage'));

  await hideMain();
  const second = desktop.spawn(lumora, []);
  const { code } = await Promise.race([second.exited, sleep(20000).then(() => ({ code: 'no hand-over' }))]);
  assert.equal(code, 0);
  await waitFor('main window back', () => desktop.shown('Lumora'));
  completed('second launch handed over');
  return order;
}

// The home lock is waited for 15 s: everything answers before the
// operation ends. Codex's lock only 5 s, which a loaded machine may take
// for all three; the first answer, which a frozen program could only give
// after the operation, must still come before it.
function assertAnsweredWhileWaiting(lock, order) {
  const checked = lock === 'auth.json.lock' ? order.slice(0, 1) : order;
  assert.deepEqual(checked.filter(([, waiting]) => !waiting), [], 'answered only after the operation ended');
}
const authTimeout = /^写入 .*auth\.json 失败: /;

before(async () => {
  desktop.installFakes();
  mkdirSync(desktop.dataFolder, { recursive: true, mode: 0o700 });
  writeFileSync(join(desktop.dataFolder, 'fixture-config.json'), JSON.stringify({ requests: true }));
  await desktop.start();
  app = desktop.spawn(lumora, []);
  await waitFor('main window', () => desktop.shown('Lumora'), 20000);
  await waitFor('bridge probe', () => desktop.storeFile('fixture-probe.json').main, 20000);
});

after(async () => {
  await desktop.stop();
});

// Runs `during` with the lock held, and the lock is released afterwards
// whatever happens.
async function withLock(name, during) {
  const release = await holdLock(name);
  try {
    return await during(release);
  } finally {
    await release();
  }
}

// The page's apply comes first: it leaves the install state the tray's
// install repeats.
for (const lock of ['lumora-state.json.lock', 'auth.json.lock']) {
  test(`an apply from the page waits for ${lock} while the program answers`, async () => {
    const key = await withLock(lock, async () => {
      const started = await applyFromPage();
      assertAnsweredWhileWaiting(lock, await everythingAnswers(() => applyOutcome(started) === undefined));
      return started;
    });
    const outcome = await waitFor('apply done', () => applyOutcome(key), 30000);
    if (outcome.ok === undefined && lock === 'auth.json.lock') {
      assert.match(outcome.error, authTimeout);
    } else {
      assert.equal(outcome.ok?.applied, true, JSON.stringify(outcome));
    }
    assert.equal(app.exitCode, null);
  });

  test(`an install from the tray menu waits for ${lock} while the program answers`, async () => {
    const seen = await withLock(lock, async () => {
      const before = await installFromTray();
      assertAnsweredWhileWaiting(lock, await everythingAnswers(() => trayOutcome(before) === undefined));
      return before;
    });
    const outcome = await waitFor('install reported', () => trayOutcome(seen), 30000);
    if (outcome.name === 'codex-config-error' && lock === 'auth.json.lock') {
      assert.match(outcome.payload, authTimeout);
    } else {
      assert.equal(outcome.name, 'codex-config-installed', JSON.stringify(outcome));
    }
  });
}

test('a lock never released: the operations fail with their message and the program still answers', async () => {
  await withLock('auth.json.lock', async () => {
    const key = await applyFromPage();
    const outcome = await waitFor('apply failed', () => applyOutcome(key), 30000);
    assert.match(outcome.error ?? '', authTimeout);
    const seen = await installFromTray();
    const reported = await waitFor('install failed', () => trayOutcome(seen), 30000);
    assert.equal(reported.name, 'codex-config-error');
    assert.match(reported.payload, authTimeout);
    await everythingAnswers(() => true);
  });
});

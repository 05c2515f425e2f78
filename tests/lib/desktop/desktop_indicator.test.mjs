// Where the session hosts StatusNotifierItems, the tray is one: it
// registers with the watcher and exports the menu, in order, over D-Bus.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { Desktop, waitFor } from './desktop_harness.mjs';

const desktop = new Desktop();
let watcherOutput = '';
let app;

const gdbus = (...args) => execFileSync('gdbus', args, { env: desktop.env, encoding: 'utf8' });

before(async () => {
  await desktop.start({ trayHost: false });
  const watcher = desktop.spawn(process.env.LUMORA_FAKE_WATCHER, [], { stdio: ['ignore', 'pipe', 'ignore'] });
  watcher.stdout.on('data', (chunk) => {
    watcherOutput += chunk;
  });
  await waitFor('watcher', () => watcherOutput.includes('ready'));
  app = desktop.spawn(process.env.LUMORA_BIN, []);
});

after(async () => {
  await desktop.stop();
});

test('the tray registers as a StatusNotifierItem: five menu items, a left click brings up the main window', async () => {
  const [, sender, service] = await waitFor('item registered', () => watcherOutput.match(/item (\S+) (\S+)/), 20000);
  const path = service.startsWith('/') ? service : '/StatusNotifierItem';
  const property = (name) => gdbus('call', '--session', '--dest', sender, '--object-path', path,
    '--method', 'org.freedesktop.DBus.Properties.Get', 'org.kde.StatusNotifierItem', name);
  assert.match(property('Title'), /'Lumora'/);
  assert.match(property('Status'), /'Active'/);
  const menuPath = property('Menu').match(/objectpath '([^']+)'/)[1];
  const layout = gdbus('call', '--session', '--dest', sender, '--object-path', menuPath,
    '--method', 'com.canonical.dbusmenu.GetLayout', '0', 'int32 -1', "['label']");
  // The first label is the layout's root, not an item.
  const labels = [...layout.matchAll(/'label': <'([^']*)'>/g)].map((m) => m[1]).slice(1);
  assert.deepEqual(labels, ['打开', '查看用量', '安装 Codex 配置', '清除 Codex 配置', '退出']);
  assert.match(property('ItemIsMenu'), /false/);
  assert.match(property('IconPixmap'), /\(32, 32, /);

  // A left click reaches the item as Activate: the main window comes up.
  const main = await waitFor('main window', () => desktop.shown('Lumora'));
  desktop.xdotool('windowactivate', '--sync', main.id);
  desktop.xdotool('key', '--clearmodifiers', 'alt+F4');
  await waitFor('main window hidden', () => !desktop.shown('Lumora'));
  gdbus('call', '--session', '--dest', sender, '--object-path', path, '--method',
    'org.kde.StatusNotifierItem.Activate', '0', '0');
  await waitFor('main window shown by Activate', () => desktop.shown('Lumora'));

  // The host sends a click on "退出": the program ends with code 0.
  const quitId = layout.match(/\((\d+), \{'label': <'退出'>/)[1];
  gdbus('call', '--session', '--dest', sender, '--object-path', menuPath, '--method', 'com.canonical.dbusmenu.Event',
    quitId, 'clicked', '<int32 0>', 'uint32 0');
  const { code } = await app.exited;
  assert.equal(code, 0);
});

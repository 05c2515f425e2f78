// Where the session hosts StatusNotifierItems, the tray is one: it
// registers with the watcher and exports the menu, in order, over D-Bus.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { Desktop, waitFor } from './desktop_harness.mjs';

const desktop = new Desktop();
const autostartEntry = join(desktop.env.XDG_CONFIG_HOME, 'autostart', 'com.lumora.desktop.desktop');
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
  assert.deepEqual(labels, ['打开', '查看用量', '安装 Codex 配置', '清除 Codex 配置', '开机启动', '退出']);

  // "开机启动" is a check item whose mark is what is on disk when the host asks.
  const autostartId = layout.match(/\((\d+), \{[^}]*'label': <'开机启动'>/)[1];
  const toggleState = () => {
    gdbus('call', '--session', '--dest', sender, '--object-path', menuPath,
      '--method', 'com.canonical.dbusmenu.AboutToShow', '0');
    const props = gdbus('call', '--session', '--dest', sender, '--object-path', menuPath,
      '--method', 'com.canonical.dbusmenu.GetProperty', autostartId, 'toggle-state');
    return Number(props.match(/<(\d+)>/)[1]);
  };
  assert.equal(toggleState(), 0);
  mkdirSync(dirname(autostartEntry), { recursive: true });
  writeFileSync(autostartEntry, '[Desktop Entry]\nType=Application\nExec=lumora --background\n');
  assert.equal(toggleState(), 1);
  // a click on it removes what is there
  gdbus('call', '--session', '--dest', sender, '--object-path', menuPath, '--method', 'com.canonical.dbusmenu.Event',
    autostartId, 'clicked', '<int32 0>', 'uint32 0');
  await waitFor('autostart entry removed', () => !existsSync(autostartEntry));
  assert.equal(toggleState(), 0);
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

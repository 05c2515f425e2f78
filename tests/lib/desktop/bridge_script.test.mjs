// The page's bridge as each backend injects it (label, channel, neutral
// core), run against a fake of that backend's native side.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import vm from 'node:vm';

const desktop = new URL('../../../src/lib/desktop/', import.meta.url);
const core = readFileSync(new URL('bridge.js', desktop), 'utf8');
const channelOf = (backend) => readFileSync(new URL(`platform/${backend}/bridge_channel.js`, desktop), 'utf8');

// Values made inside the page's context, compared as plain data.
const plain = (value) => JSON.parse(JSON.stringify(value));
// Errors from the page's context: an Error of that context with the text.
const pageError = (text) => (error) => error.name === 'Error' && error.message === text;

// The same order as page_bridge_script().
function inject(backend, window) {
  window.window = window;
  const context = vm.createContext(window);
  vm.runInContext(`const windowLabel = "main";\n${channelOf(backend)}\n${core}`, context);
  return window.__LUMORA_BRIDGE__;
}

// WebKit: postMessage answers a promise of the reply text, or rejects with
// the error text.
function webkitWindow(answer) {
  const posted = [];
  return {
    posted,
    console,
    webkit: { messageHandlers: { lumora: { postMessage: (text) => { posted.push(text); return answer(JSON.parse(text)); } } } },
  };
}

// WebView2: messages out, string messages back, matched by id.
function webview2Window() {
  const listeners = [];
  const posted = [];
  return {
    posted,
    console,
    answer: (text) => listeners.forEach((listener) => listener({ data: text })),
    chrome: { webview: { postMessage: (text) => posted.push(JSON.parse(text)), addEventListener: (name, listener) => name === 'message' && listeners.push(listener) } },
  };
}

test('WebKit channel: replies are parsed, errors reject with the error text', async () => {
  const window = webkitWindow((call) =>
    call.command === 'store.get' ? Promise.resolve('{"apiKey":"k"}') : Promise.reject('`x` is not allowed'));
  const bridge = inject('linux', window);
  assert.equal(bridge.windowLabel, 'main');
  assert.deepEqual(plain(await bridge.invoke('store.get', { path: 'lumora.json', key: 'apiKey' })), { apiKey: 'k' });
  assert.deepEqual(JSON.parse(window.posted[0]), { command: 'store.get', args: { path: 'lumora.json', key: 'apiKey' } });
  await assert.rejects(bridge.invoke('x'), pageError('`x` is not allowed'));
});

test('WebView2 channel: answers find their call by id in any order', async () => {
  const window = webview2Window();
  const bridge = inject('windows', window);
  const first = bridge.invoke('codex_config_status');
  const second = assert.rejects(bridge.invoke('check_desktop_update', { apiBase: 'https://x' }), pageError('network down'));
  assert.deepEqual(window.posted.map((p) => p.id), [1, 2]);
  assert.deepEqual(JSON.parse(window.posted[1].message), { command: 'check_desktop_update', args: { apiBase: 'https://x' } });
  // Not an answer to any call, or not even JSON: ignored.
  window.answer('{"id":99,"reply":"1"}');
  window.answer('nonsense');
  window.answer(JSON.stringify({ id: 2, error: 'network down' }));
  window.answer(JSON.stringify({ id: 1, reply: '{"applied":true}' }));
  assert.deepEqual(plain(await first), { applied: true });
  await second;
});

test('events reach every listener until it stops listening, on either channel', async () => {
  for (const [backend, window] of [['linux', webkitWindow(() => Promise.resolve('null'))], ['windows', webview2Window()]]) {
    const bridge = inject(backend, window);
    const heard = [];
    const unlisten = await bridge.listen('codex-config-error', (payload) => heard.push(payload));
    window.__LUMORA_DELIVER__('codex-config-error', '失败');
    unlisten();
    window.__LUMORA_DELIVER__('codex-config-error', 'again');
    assert.deepEqual(heard, ['失败'], backend);
  }
});

test('a page without the backend channel gets no bridge', () => {
  for (const backend of ['linux', 'windows']) {
    assert.equal(inject(backend, { console }), undefined, backend);
  }
});

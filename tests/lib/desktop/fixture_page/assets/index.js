// Test page for the desktop shell: records what reaches it through the
// bridge into the settings store, where the tests read it from disk.
const bridge = window.__LUMORA_BRIDGE__;
const label = bridge ? bridge.windowLabel : 'none';
document.getElementById('view').textContent = 'label: ' + label;

const outcome = (promise) =>
  promise.then((value) => ({ ok: value }), (error) => ({ error: error instanceof Error ? error.message : String(error) }));

const events = [];
const record = (name) => (payload) => {
  events.push({ name, payload });
  bridge.invoke('store.set', { path: 'fixture-events.json', key: label, value: events });
};

async function probe() {
  const results = {
    commandStatus: await outcome(bridge.invoke('codex_config_status')),
    wrongCase: await outcome(bridge.invoke('Codex_Config_Status')),
    unknownService: await outcome(bridge.invoke('fs.read_file', { path: '/etc/passwd' })),
    argsNotObject: await outcome(bridge.invoke('store.get', [1, 2])),
    storeLoad: await outcome(bridge.invoke('store.load', { path: 'lumora.json', autoSave: true })),
    storeSet: await outcome(bridge.invoke('store.set', { path: 'lumora.json', key: 'apiKey', value: 'sk-fixture' })),
    storeGet: await outcome(bridge.invoke('store.get', { path: 'lumora.json', key: 'apiKey' })),
    storeMissing: await outcome(bridge.invoke('store.get', { path: 'lumora.json', key: 'absent' })),
    storeEscape: await outcome(bridge.invoke('store.load', { path: '../escape.json' })),
    openerFile: await outcome(bridge.invoke('opener.open_url', { url: 'file:///etc/passwd' })),
    rawNotJson: await outcome(window.webkit.messageHandlers.lumora.postMessage('{not json')),
    rawNoCommand: await outcome(window.webkit.messageHandlers.lumora.postMessage('{"args":{}}')),
    rawNotString: await outcome(window.webkit.messageHandlers.lumora.postMessage({ command: 'bridge.ready' })),
    rawHuge: await outcome(window.webkit.messageHandlers.lumora.postMessage('"' + 'x'.repeat(2 * 1024 * 1024) + '"')),
    foreignFetch: await outcome(fetch('http://127.0.0.2:9/').then(() => 'fetched')),
  };
  await bridge.invoke('store.set', { path: 'fixture-probe.json', key: label, value: results });
}

async function start() {
  if (!bridge) {
    return;
  }
  for (const name of ['codex-config-installed', 'codex-config-cleared', 'codex-config-error', 'tray-usage-refresh',
    'window-focus', 'window-blur']) {
    await bridge.listen(name, record(name));
  }
  await bridge.invoke('bridge.ready');
  if (label === 'main') {
    await probe();
  }
}

start();

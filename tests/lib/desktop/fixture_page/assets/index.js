// Test page for the desktop shell: records what reaches it through the
// bridge into the settings store, where the tests read it from disk.
const bridge = window.__LUMORA_BRIDGE__;
const label = bridge ? bridge.windowLabel : 'none';
document.getElementById('view').textContent = 'label: ' + label;

const outcome = (promise) =>
  promise.then((value) => ({ ok: value }), (error) => ({ error: error instanceof Error ? error.message : String(error) }));

const events = [];

// Centres of the controls in page pixels, the shown address, and how many
// events arrived, for the tests to click and check.
function reportLayout() {
  const layout = { href: location.href, events: events.length };
  for (const id of ['external', 'file-link', 'away', 'hide']) {
    const box = document.getElementById(id).getBoundingClientRect();
    layout[id] = { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };
  }
  return bridge.invoke('store.set', { path: 'fixture-layout.json', key: label, value: layout });
}

const record = (name) => (payload) => {
  events.push({ name, payload });
  bridge.invoke('store.set', { path: 'fixture-events.json', key: label, value: events }).then(reportLayout);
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
    // 100,000 levels in about 200 KB: under the size limit.
    rawDeep: await outcome(window.webkit.messageHandlers.lumora.postMessage(
      '{"command":"store.set","args":{"path":"lumora.json","key":"deep","value":' + '['.repeat(100000) +
      ']'.repeat(100000) + '}}')),
    foreignFetch: await outcome(fetch('http://127.0.0.2:9/').then(() => 'fetched')),
  };
  await bridge.invoke('store.set', { path: 'fixture-probe.json', key: label, value: results });
}

document.getElementById('drag').addEventListener('mousedown', (event) => {
  if (event.button === 0) {
    bridge.invoke('window.start_dragging');
  }
});
document.getElementById('hide').addEventListener('click', () => bridge.invoke('window.hide'));

// When the test names an update service (one that never answers), the
// main page asks it at start, as the real page does.
async function checkForUpdate() {
  const base = await outcome(bridge.invoke('store.get', { path: 'fixture-config.json', key: 'updateBase' }));
  if (base.ok) {
    const check = outcome(bridge.invoke('check_desktop_update', { apiBase: base.ok }));
    await bridge.invoke('store.set', { path: 'fixture-update.json', key: 'started', value: true });
    // The quit test has the page quit while the check waits.
    const quitAfter = await outcome(bridge.invoke('store.get', { path: 'fixture-config.json', key: 'quitAfterMs' }));
    if (typeof quitAfter.ok === 'number') {
      setTimeout(() => bridge.invoke('process.exit', { code: 3 }), quitAfter.ok);
    }
    await bridge.invoke('store.set', { path: 'fixture-update.json', key: 'outcome', value: await check });
  }
}

// When the test asks for it (`requests` in fixture-config.json), the main
// page runs the applies the test writes into fixture-requests.json
// (`apply`: {n, args}, one apply per new n) and records each in
// fixture-apply.json: `started` before the call, then its outcome.
async function serveRequests() {
  const config = await outcome(bridge.invoke('store.get', { path: 'fixture-config.json', key: 'requests' }));
  if (config.ok !== true) {
    return;
  }
  let served = 0;
  for (;;) {
    await outcome(bridge.invoke('store.load', { path: 'fixture-requests.json' }));
    const request = await outcome(bridge.invoke('store.get', { path: 'fixture-requests.json', key: 'apply' }));
    if (request.ok && request.ok.n > served) {
      served = request.ok.n;
      const key = String(served);
      await bridge.invoke('store.set', { path: 'fixture-apply.json', key, value: { started: true } });
      const result = await outcome(bridge.invoke('apply_codex_config', request.ok.args));
      await bridge.invoke('store.set', { path: 'fixture-apply.json', key, value: { started: true, outcome: result } });
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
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
  await reportLayout();
  if (label === 'main') {
    checkForUpdate();
    await probe();
    serveRequests();
  }
}

start();

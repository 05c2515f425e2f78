// Idle CPU of the desktop program per meter state, main window shown and
// hidden, per process. Not a test: prints a table.
//   node idle_cpu.mjs LUMORA_BIN [SECONDS] [RUNS] [STATE,STATE...]
// Needs the service port of the build to itself (run it in a private
// network namespace): a usage server there answers with each state's record.
// Each run starts the program, lets it settle for 10 s, then counts the CPU
// time of the program and every process it started over SECONDS in 5 s
// slices, first with the main window shown, then after the page's own
// minimize button hid it; the table gives the median and the worst slice of
// all runs, so one slow moment on a shared machine neither hides nor decides
// the figure, and the worst run's whole window (its mean over SECONDS, the
// figure a measurement from outside over that time gives). The display server's time is printed beside it: it shows
// whether frames still arrive. LUMORA_BENCH_TRACE=1 prints every slice.
import { createServer } from 'node:http';
import { readFileSync, readdirSync, writeFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { Desktop, sleep, waitFor } from '../desktop_harness.mjs';
import { descendants, median } from './proc.mjs';

const [lumora, secondsText = '20', runsText = '3', only] = process.argv.slice(2);
const seconds = Number(secondsText);
const runs = Number(runsText);
const serviceUrl = new URL(process.env.LUMORA_SERVICE_BASE_URL ?? 'http://127.0.0.1:8787');
const slice = 5;

// Usage records by meter state; null means signed out (no key stored).
const allStates = {
  'signed out': null,
  ample: { plan: { name: 'Pro' }, periodUsed: 100000, periodQuota: 1000000, balance: 900000 },
  critical: { plan: { name: 'Pro' }, periodUsed: 950000, periodQuota: 1000000, balance: 50000 },
  empty: { plan: { name: 'Pro' }, periodUsed: 1000000, periodQuota: 1000000, balance: 0 },
};

const states = only
  ? Object.fromEntries(only.split(',').map((name) => [name, allStates[name]]))
  : allStates;

let record = null;
const server = createServer((req, res) => {
  res.setHeader('Access-Control-Allow-Origin', req.headers.origin ?? '*');
  res.setHeader('Access-Control-Allow-Headers', 'x-api-key, content-type');
  if (req.method === 'OPTIONS') {
    res.writeHead(204).end();
    return;
  }
  res.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify({ success: true, data: record }));
});

// CPU time of each of a process's threads in nanoseconds (the scheduler's
// count: clock ticks of 10 ms would make a 5 s slice's figure jump in steps
// of 0.2 %).
function threadNanoseconds(pid) {
  const times = new Map();
  try {
    for (const thread of readdirSync(`/proc/${pid}/task`)) {
      try {
        times.set(thread, Number(readFileSync(`/proc/${pid}/task/${thread}/schedstat`, 'utf8').split(' ')[0]));
      } catch {}
    }
  } catch {}
  return times;
}

// Time a process's threads ran between two readings; a thread that ended in
// between is left out, one that started counts from zero.
function ranBetween(before, after) {
  let total = 0;
  for (const [thread, time] of after) total += time - (before.get(thread) ?? 0);
  return total;
}

function processName(pid) {
  try {
    return readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return '?';
  }
}

// CPU share of one core per process name over each of `seconds / slice`
// slices, plus the display server's.
async function sample(rootPid, xvfbPid) {
  const pids = [...descendants(rootPid), xvfbPid];
  const slices = [];
  let before = new Map(pids.map((pid) => [pid, threadNanoseconds(pid)]));
  for (let t = 0; t < seconds; t += slice) {
    await sleep(slice * 1000);
    const now = new Map(pids.map((pid) => [pid, threadNanoseconds(pid)]));
    const shares = {};
    for (const pid of pids) {
      const name = pid === xvfbPid ? 'Xvfb' : processName(pid);
      shares[name] = (shares[name] ?? 0) + ranBetween(before.get(pid), now.get(pid)) / 1e9 / slice * 100;
    }
    if (process.env.LUMORA_BENCH_TRACE) console.log(JSON.stringify(shares));
    slices.push(shares);
    before = now;
  }
  return slices;
}

async function hideMainWindow(desktop) {
  const main = await waitFor('main window', () => desktop.shown('Lumora'));
  // The minimize button: right end of the page's title bar, left of the close button.
  desktop.pointTo(main.x + main.width - 12 - 22 - 4 - 11, main.y + 20);
  desktop.xdotool('click', '1');
  await waitFor('main window hidden', () => !desktop.shown('Lumora'));
  desktop.pointTo(1, 1);
}

async function measure(desktop, stateName) {
  record = states[stateName];
  const storeFolder = desktop.dataFolder;
  mkdirSync(storeFolder, { recursive: true, mode: 0o700 });
  writeFileSync(join(storeFolder, 'lumora.json'), JSON.stringify(record ? { apiKey: 'bench-key' } : {}), { mode: 0o600 });
  const child = desktop.spawn(lumora, [], { env: { ...desktop.env, G_MESSAGES_DEBUG: 'lumora' }, stdio: ['ignore', 'pipe', 'ignore'] });
  let output = '';
  child.stdout.on('data', (chunk) => { output += chunk; });
  await waitFor('both pages loaded', () => output.includes('page loaded: main') && output.includes('page loaded: tray-panel'), 30000);
  await sleep(10000);  // the first load, its fetch, the meter's fill transition and start-up work
  const xvfb = desktop.children[0].pid;
  const shown = await sample(child.pid, xvfb);
  await hideMainWindow(desktop);
  await sleep(2000);
  const hidden = await sample(child.pid, xvfb);
  child.kill('SIGTERM');
  await child.exited;
  await sleep(300);
  return { shown, hidden };
}

const ours = (shares) => Object.entries(shares).filter(([name]) => name !== 'Xvfb').reduce((sum, [, v]) => sum + v, 0);
const fmt = (value) => `${value.toFixed(2)}%`.padStart(8);

await new Promise((resolve) => server.listen(Number(serviceUrl.port), serviceUrl.hostname, resolve));
const desktop = new Desktop();
try {
  await desktop.start();
  const samples = Object.fromEntries(Object.keys(states).map((name) => [name, []]));
  // Rounds over all states, so that load from elsewhere on the machine hits each alike.
  for (let i = 0; i < runs; i += 1) {
    for (const name of Object.keys(states)) samples[name].push(await measure(desktop, name));
  }
  const names = new Set();
  for (const list of Object.values(samples)) {
    for (const s of list) for (const view of [...s.shown, ...s.hidden]) for (const n of Object.keys(view)) names.add(n);
  }
  names.delete('Xvfb');
  const columns = [...names, 'Xvfb'];
  console.log(`idle CPU, % of one core: median and worst of ${slice} s slices, worst whole ${seconds} s window, ${runs} runs (all = our processes, Xvfb not included)`);
  console.log(`${'state'.padEnd(22)}${'all'.padStart(8)}${'worst'.padStart(8)}${`${seconds}s`.padStart(8)}${columns.map((c) => c.slice(0, 16).padStart(18)).join('')}`);
  for (const [name, list] of Object.entries(samples)) {
    for (const window of ['shown', 'hidden']) {
      const views = list.flatMap((s) => s[window]);
      const cells = columns.map((c) => fmt(median(views.map((v) => v[c] ?? 0))).padStart(18)).join('');
      const all = views.map(ours);
      // each run's whole window: what a measurement from outside over that time sees
      const windows = list.map((s) => s[window].map(ours).reduce((a, b) => a + b, 0) / s[window].length);
      console.log(`${`${name}, ${window}`.padEnd(22)}${fmt(median(all))}${fmt(Math.max(...all))}${fmt(Math.max(...windows))}${cells}`);
    }
  }
} finally {
  await desktop.stop();
  server.close();
}

// Start-up and memory of the desktop program beside a bare GTK + WebKitGTK
// program with the same two windows. Not a test: prints a table.
//   node startup_memory.mjs LUMORA_BIN BARE_BIN [RUNS]
// Start-up is process start to both pages loaded; memory is the PSS of the
// program and every process it started (web, network), 2 s later.
import { readFileSync } from 'node:fs';
import { Desktop, sleep } from '../desktop_harness.mjs';
import { descendants, median } from './proc.mjs';

const [lumora, bare, runsText = '5'] = process.argv.slice(2);
const runs = Number(runsText);

function pssKiB(pids) {
  let total = 0;
  for (const pid of pids) {
    try {
      const m = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+) kB/m);
      total += m ? Number(m[1]) : 0;
    } catch {}
  }
  return total;
}

async function measure(desktop, binary) {
  const started = process.hrtime.bigint();
  // GLib writes debug messages to standard output.
  const child = desktop.spawn(binary, [], {
    env: { ...desktop.env, G_MESSAGES_DEBUG: 'lumora' },
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const loaded = new Set();
  let output = '';
  let ready;
  await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${binary}: pages did not load`)), 30000);
    child.stdout.on('data', (chunk) => {
      output += chunk;
      for (const m of output.matchAll(/page loaded: ([\w-]+)/g)) loaded.add(m[1]);
      if (loaded.has('main') && loaded.has('tray-panel') && !ready) {
        ready = Number(process.hrtime.bigint() - started) / 1e6;
        clearTimeout(timer);
        resolve();
      }
    });
  });
  await sleep(2000);
  const pids = descendants(child.pid);
  const pss = pssKiB(pids);
  child.kill('SIGTERM');
  await child.exited;
  await sleep(300);
  return { ready, pss, processes: pids.length };
}

const desktop = new Desktop();
try {
  await desktop.start();
  const programs = [['bare', bare], ['lumora', lumora]];
  const samples = { bare: [], lumora: [] };
  for (const [, binary] of programs) await measure(desktop, binary);  // warm the file cache
  // Alternate the two so that load from elsewhere on the machine hits both alike.
  for (let i = 0; i < runs; i += 1) {
    for (const [name, binary] of programs) samples[name].push(await measure(desktop, binary));
  }
  const results = {};
  for (const [name] of programs) {
    results[name] = {
      readyMs: median(samples[name].map((s) => s.ready)),
      pssMiB: median(samples[name].map((s) => s.pss)) / 1024,
      processes: samples[name][0].processes,
    };
  }
  console.log('program  start-up to both pages (median ms)  PSS (median MiB)  processes');
  for (const [name, r] of Object.entries(results)) {
    console.log(`${name.padEnd(8)} ${r.readyMs.toFixed(0).padStart(36)} ${r.pssMiB.toFixed(1).padStart(17)} ${String(r.processes).padStart(10)}`);
  }
  console.log(`ratio lumora/bare: start-up ${(results.lumora.readyMs / results.bare.readyMs).toFixed(2)}x, ` +
    `memory ${(results.lumora.pssMiB / results.bare.pssMiB).toFixed(2)}x (runs: ${runs})`);
} finally {
  await desktop.stop();
}

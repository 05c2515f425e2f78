// How long the program's main thread takes to answer while an apply from
// the page waits on the Codex home's lock held by another process. Not a
// test: prints the slowest answer.
//   node freeze_latency.mjs LUMORA_BRIDGE_FIXTURE MAIN_THREAD_PROBE [SECONDS]
// The probe (main_thread_probe.cpp) makes D-Bus calls the program answers
// on its main thread, one after another, for SECONDS with the lock free,
// then for SECONDS with it held (released when the probe ends).
import { execFile } from 'node:child_process';
import { mkdirSync, renameSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Desktop, waitFor } from '../desktop_harness.mjs';
import { median } from './proc.mjs';

const [lumora, probe, secondsText = '8'] = process.argv.slice(2);
const seconds = Number(secondsText);
const desktop = new Desktop();

// Each answer's time in milliseconds.
const probeFor = () => new Promise((resolve, reject) => {
  execFile(probe, [String(seconds)], { env: desktop.env }, (error, stdout) => {
    if (error) reject(error);
    else resolve(stdout.trim().split('\n').map(Number));
  });
});

const summary = (times) => `${times.length} answers, median ${median(times).toFixed(1)} ms, ` +
  `slowest ${Math.max(...times).toFixed(1)} ms`;

try {
  desktop.installFakes();
  mkdirSync(desktop.dataFolder, { recursive: true, mode: 0o700 });
  writeFileSync(join(desktop.dataFolder, 'fixture-config.json'), JSON.stringify({ requests: true }));
  await desktop.start();
  desktop.spawn(lumora, []);
  await waitFor('bridge probe', () => desktop.storeFile('fixture-probe.json').main, 30000);
  const quiet = await probeFor();

  const holder = desktop.spawn('sh', ['-c', 'exec 9>>"$0" && flock 9 && echo held && exec sleep 600',
    join(desktop.env.CODEX_HOME, 'lumora-state.json.lock')], { stdio: ['ignore', 'pipe', 'pipe'] });
  await new Promise((resolve) => holder.stdout.once('data', resolve));
  const requests = join(desktop.dataFolder, 'fixture-requests.json');
  writeFileSync(`${requests}.tmp`, JSON.stringify({ apply: { n: 1, args: {
    apiKey: 'sk-bench', apiBase: 'https://relay.example', models: [{ slug: 'gpt-bench' }] } } }));
  renameSync(`${requests}.tmp`, requests);
  await waitFor('apply started', () => desktop.storeFile('fixture-apply.json')['1']?.started);
  // The lock is released when the probing ends; a program that froze
  // answers its last probe only then.
  const held = probeFor();
  const releaseAt = setTimeout(() => holder.kill('SIGKILL'), seconds * 1000);
  const waiting = await held;
  clearTimeout(releaseAt);
  holder.kill('SIGKILL');
  const outcome = await waitFor('apply done', () => desktop.storeFile('fixture-apply.json')['1']?.outcome, 60000);

  console.log(`main-thread answers, lock free:  ${summary(quiet)}`);
  console.log(`main-thread answers, lock held:  ${summary(waiting)}`);
  console.log(`slowest answer while an apply waits on the lock: ${Math.max(...waiting).toFixed(1)} ms`);
  console.log(`the apply then: ${outcome.ok ? 'applied' : outcome.error}`);
} finally {
  await desktop.stop();
}

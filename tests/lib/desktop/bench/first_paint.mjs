// Start-up of the main page on Linux, as the Windows stage measures it
// under Wine on the WebView2 stand-in: from starting the program (through
// WebKitWebDriver) to the main page's first contentful paint, and to its
// first bridge reply shown (the signed-out panel, drawn once the store
// answered). Median of RUNS after one warm-up. Not a test: prints a line.
//   node first_paint.mjs LUMORA_BIN [RUNS]
import { Desktop, sleep } from '../desktop_harness.mjs';
import { WebDriver } from '../webdriver_client.mjs';
import { median } from './proc.mjs';

const [lumora, runsText = '5'] = process.argv.slice(2);
const runs = Number(runsText);

const probe = `const e = performance.getEntriesByName('first-contentful-paint')[0];
  const b = [...document.querySelectorAll('button')].some((x) => x.textContent.trim() === '一键授权登录');
  return { paint: e ? performance.timeOrigin + e.startTime : null, ready: b };`;

async function measure() {
  const desktop = new Desktop();
  await desktop.start({ trayHost: false });
  const driver = new WebDriver(desktop, 4455);
  try {
    await driver.start();
    const started = Date.now();
    await driver.newSession(lumora, ['--automation']);
    for (let i = 0; i < 600; i += 1) {
      const { paint, ready } = await driver.execute(probe);
      if (ready) return { paint: paint - started, reply: Date.now() - started };
      await sleep(10);
    }
    throw new Error('the main page never showed the signed-out panel');
  } finally {
    await driver.deleteSession().catch(() => {});
    await desktop.stop();
  }
}

await measure();
const samples = [];
for (let i = 0; i < runs; i += 1) samples.push(await measure());
console.log(`Linux (WebKitGTK): first paint of the main page ${median(samples.map((s) => s.paint)).toFixed(0)} ms, ` +
  `first bridge reply shown ${median(samples.map((s) => s.reply)).toFixed(0)} ms (median of ${runs}; ` +
  `paint ${samples.map((s) => s.paint.toFixed(0)).join(' ')}; reply ${samples.map((s) => s.reply).join(' ')})`);

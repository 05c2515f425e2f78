// The update route's manifests and payloads, with its signatures checked by
// the minisign tool itself.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import http from 'node:http';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { createUpdateRoute, SCENARIOS } from './update.mjs';

let server;
let origin;
let route;
const dir = mkdtempSync(join(tmpdir(), 'lumora-update-route-'));

before(async () => {
  route = createUpdateRoute();
  server = http.createServer((req, res) => {
    if (!route.handle(req, res)) res.writeHead(404).end();
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
});

after(() => {
  server.close();
  rmSync(dir, { recursive: true, force: true });
});

const manifestUrl = (scenario) =>
  `${origin}${scenario ? `/scenario/${scenario}` : ''}/api/codex/desktop/update/linux/x86_64/0.1.5`;

// True when minisign accepts `signature` (base64 of a .minisig) for `bytes`.
function minisignAccepts(bytes, signature) {
  writeFileSync(join(dir, 'payload'), bytes);
  writeFileSync(join(dir, 'payload.minisig'), Buffer.from(signature, 'base64'));
  writeFileSync(join(dir, 'key.pub'), Buffer.from(route.publicKey, 'base64'));
  const result = spawnSync('minisign', ['-V', '-q', '-p', 'key.pub', '-m', 'payload', '-x', 'payload.minisig'], {
    cwd: dir,
  });
  return result.status === 0;
}

async function download(url) {
  const response = await fetch(url);
  return Buffer.from(await response.arrayBuffer());
}

// minisign writes the key id in the comment without leading zeros, so the
// text is 152 characters only for most keys; its key line never varies.
test('the public key is the base64 of a minisign public-key file', () => {
  const [comment, key] = Buffer.from(route.publicKey, 'base64').toString().split('\n');
  assert.match(comment, /^untrusted comment: minisign public key [0-9A-F]+$/);
  assert.equal(Buffer.from(key, 'base64').length, 42);
  assert.equal(Buffer.from(key, 'base64').subarray(0, 2).toString(), 'Ed');
});

test('without a scenario in the path the default offers nothing newer', async () => {
  const manifest = await (await fetch(manifestUrl(''))).json();
  assert.equal(manifest.version, '0.1.5');
});

test('signed scenarios verify with minisign; the bad ones do not', async () => {
  const expectations = { newer: true, legacy: true, redirect: true, tampered: false, truncated: false, 'wrong-key': false, 'other-file': false };
  for (const [scenario, valid] of Object.entries(expectations)) {
    const manifest = await (await fetch(manifestUrl(scenario))).json();
    const entry = manifest.platforms['linux-x86_64'];
    assert.equal(minisignAccepts(await download(entry.url), entry.signature), valid, scenario);
  }
});

test('status codes and manifest shapes', async () => {
  assert.equal((await fetch(manifestUrl('none'))).status, 204);
  assert.equal((await fetch(manifestUrl('server-error'))).status, 500);
  assert.equal((await fetch(manifestUrl('no-such-scenario'))).status, 404);
  const forcedBoth = await (await fetch(manifestUrl('forced-both'))).json();
  assert.equal(forcedBoth.forceUpdate, false);
  assert.equal(forcedBoth.force_update, true);
  const noNotes = await (await fetch(manifestUrl('no-notes'))).json();
  assert.equal(noNotes.notes, undefined);
  assert.ok(SCENARIOS.includes('bad-date'));
  assert.equal((await (await fetch(manifestUrl('bad-date'))).json()).pub_date, 'next tuesday');
  assert.equal((await fetch(`${origin}/elsewhere`)).status, 404);
});

test('in the stand-in server the control state picks the scenario and gives the key', async () => {
  const { start } = await import('../server.mjs');
  const stand = await start({ port: 0 });
  try {
    const manifestPath = '/api/codex/desktop/update/linux/x86_64/0.1.5';
    assert.equal((await (await fetch(stand.url + manifestPath)).json()).version, '0.1.5');
    await fetch(`${stand.url}/__control/scenario`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ update: 'newer' }),
    });
    const manifest = await (await fetch(stand.url + manifestPath)).json();
    assert.equal(manifest.version, '0.2.0');
    assert.equal((await fetch(`${stand.url}/scenario/none${manifestPath}`)).status, 204);

    const { publicKey } = await (await fetch(`${stand.url}/__control/update-key`)).json();
    const entry = manifest.platforms['linux-x86_64'];
    writeFileSync(join(dir, 'server.pub'), Buffer.from(publicKey, 'base64'));
    writeFileSync(join(dir, 'server-payload'), await download(entry.url));
    writeFileSync(join(dir, 'server-payload.minisig'), Buffer.from(entry.signature, 'base64'));
    const verified = spawnSync('minisign', ['-V', '-q', '-p', 'server.pub', '-m', 'server-payload'], { cwd: dir });
    assert.equal(verified.status, 0);
  } finally {
    await stand.close();
  }
});

// Update endpoint of the local stand-in service.
//
// GET [/scenario/<name>]/api/codex/desktop/update/<target>/<arch>/<current_version>
//   answers the manifest of the scenario named in the path (or the default
//   one), so one server serves every case side by side;
// GET /downloads/<scenario>/<target>-<arch>
//   serves the payload that manifest points to.
//
// Payloads are signed with a minisign key pair made at start (`minisign -G
// -W`), or with the one in `keyDir` when a build already trusts it; the
// keys are deleted right after signing and only the public key is kept, as
// `publicKey` (base64 of the public-key file, the form the app's build and
// tests take). Node built-ins only.
//
// In the stand-in server (default export, listed in routes/index.mjs) the
// scenario comes from the path prefix, else from the control state's
// `update` field (POST /__control/scenario {"update": "newer"}), else
// "same"; GET /__control/update-key gives the public key to pass to the
// app's build (-DLUMORA_UPDATER_PUBKEY=...).

import { spawnSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const MANIFEST_PATH =
  /^(?:\/scenario\/([a-z0-9-]+))?\/api\/codex\/desktop\/update\/([^/]+)\/([^/]+)\/([^/]+)$/;
const DOWNLOAD_PATH = /^\/downloads\/([a-z0-9-]+)\/([A-Za-z0-9_.-]+)$/;

const NOTES = '修复了若干问题，并改进了用量面板。';
const PUB_DATE = '2026-01-02T03:04:05Z';

/** Scenario names, each a manifest the updater must handle. */
export const SCENARIOS = [
  'newer', // platforms entry for the requested target, signed (prehashed)
  'legacy', // newer, signed in minisign's legacy form
  'top-level', // newer, url and signature at the top level, no platforms
  'other-platform', // platforms lists only another target; top-level fallback
  'prerelease', // <new>-beta.1: newer than the running release
  'older-prerelease', // <current>-rc.1: older than the running release
  'same', // the running version
  'older', // an older version
  'none', // HTTP 204
  'forced', // newer with forceUpdate true
  'forced-snake', // newer with force_update true only
  'forced-both', // forceUpdate false and force_update true: not forced
  'no-notes', // newer without notes or pub_date
  'bad-date', // pub_date that is not a date-time
  'missing-signature', // url without signature
  'missing-url', // signature without url
  'server-error', // HTTP 500
  'not-json', // HTTP 200 with an HTML body
  'bad-version', // a version that is not semantic
  'plain-http', // download over plain HTTP to a non-loopback host
  'redirect', // download answered by a redirect to the payload
  'download-missing', // download answers 404
  'tampered', // payload changed after signing
  'truncated', // the signed payload cut short (a download that ended early)
  'wrong-key', // signed with another key pair
  'other-file', // right key, but the signature of another file
];

function run(args, cwd) {
  const result = spawnSync('minisign', args, { cwd, encoding: 'utf8' });
  if (result.error) throw new Error(`minisign: ${result.error.message}`);
  if (result.status !== 0) throw new Error(`minisign ${args[0]} failed: ${result.stderr}`);
}

function makeKeyPair(dir, name) {
  run(['-G', '-W', '-p', `${name}.pub`, '-s', `${name}.key`], dir);
  return readFileSync(join(dir, `${name}.pub`));
}

function sign(dir, keyName, fileName, content, legacy = false) {
  writeFileSync(join(dir, fileName), content);
  const args = ['-S', '-s', `${keyName}.key`, '-m', fileName, '-x', `${fileName}.minisig`];
  if (legacy) args.push('-l');
  run(args, dir);
  return readFileSync(join(dir, `${fileName}.minisig`)).toString('base64');
}

function defaultPayload(version) {
  return `#!/bin/sh\necho "Lumora ${version}"\n`;
}

/**
 * Creates the route. Options:
 *   newVersion  version offered as newer (default "0.2.0")
 *   payload     bytes served as the update (default: a shell script that
 *               prints "Lumora <newVersion>"); or payloadFile, a path
 *   scenario    scenario for requests without /scenario/<name> (default
 *               "same": a running app is not offered an update unless asked)
 *   keyDir      a folder holding trusted.key and trusted.pub (`minisign -G
 *               -W`): the trusted key pair, in place of one made here
 * Returns { handle(req, res, scenario?) -> boolean (false: not this route's
 *           path; `scenario` overrides the default), publicKey, scenarios }.
 */
export function createUpdateRoute(options = {}) {
  const newVersion = options.newVersion ?? '0.2.0';
  const payload = Buffer.from(
    options.payloadFile ? readFileSync(options.payloadFile) : options.payload ?? defaultPayload(newVersion),
  );
  const defaultScenario = options.scenario ?? 'same';
  if (!SCENARIOS.includes(defaultScenario)) throw new Error(`unknown update scenario ${defaultScenario}`);

  const dir = mkdtempSync(join(tmpdir(), 'lumora-update-keys-'));
  let publicKey;
  const signatures = {};
  try {
    if (options.keyDir) {
      for (const file of ['trusted.key', 'trusted.pub']) copyFileSync(join(options.keyDir, file), join(dir, file));
      publicKey = readFileSync(join(dir, 'trusted.pub')).toString('base64');
    } else {
      publicKey = makeKeyPair(dir, 'trusted').toString('base64');
    }
    makeKeyPair(dir, 'other');
    signatures.prehashed = sign(dir, 'trusted', 'payload', payload);
    signatures.legacy = sign(dir, 'trusted', 'payload-legacy', payload, true);
    signatures.wrongKey = sign(dir, 'other', 'payload-other-key', payload);
    signatures.otherFile = sign(dir, 'trusted', 'another-file', Buffer.from('not the update\n'));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
  const tampered = Buffer.from(payload);
  tampered[tampered.length - 2] ^= 0x01;
  const truncated = payload.subarray(0, Math.floor(payload.length / 2));
  const served = { tampered, truncated };

  function manifestFor(scenario, origin, target, arch, currentVersion) {
    const platformKey = `${target}-${arch}`;
    const url = `${origin}/downloads/${scenario}/${platformKey}`;
    const signature =
      { legacy: signatures.legacy, 'wrong-key': signatures.wrongKey, 'other-file': signatures.otherFile }[
        scenario
      ] ?? signatures.prehashed;
    const platforms = { [platformKey]: { url, signature } };
    const base = { version: newVersion, notes: NOTES, pub_date: PUB_DATE, platforms };
    switch (scenario) {
      case 'top-level':
        return { version: newVersion, notes: NOTES, pub_date: PUB_DATE, url, signature };
      case 'other-platform':
        return {
          ...base,
          platforms: { 'plan9-mips': { url: `${origin}/downloads/download-missing/x`, signature } },
          url,
          signature,
        };
      case 'prerelease':
        return { ...base, version: `${newVersion}-beta.1` };
      case 'older-prerelease':
        return { ...base, version: `${currentVersion}-rc.1` };
      case 'same':
        return { ...base, version: currentVersion };
      case 'older':
        return { ...base, version: '0.0.1' };
      case 'forced':
        return { ...base, forceUpdate: true };
      case 'forced-snake':
        return { ...base, force_update: true };
      case 'forced-both':
        return { ...base, forceUpdate: false, force_update: true };
      case 'no-notes':
        return { version: newVersion, platforms };
      case 'bad-date':
        return { ...base, pub_date: 'next tuesday' };
      case 'missing-signature':
        return { ...base, platforms: { [platformKey]: { url } } };
      case 'missing-url':
        return { ...base, platforms: { [platformKey]: { signature } } };
      case 'bad-version':
        return { ...base, version: 'latest' };
      case 'plain-http':
        return { ...base, platforms: { [platformKey]: { url: `http://updates.example.com/${platformKey}`, signature } } };
      case 'redirect':
        return { ...base, platforms: { [platformKey]: { url: `${origin}/downloads/redirect/${platformKey}`, signature } } };
      default:
        return base;
    }
  }

  function send(res, status, body, type) {
    res.writeHead(status, { 'Content-Type': type, 'Cache-Control': 'no-store' });
    res.end(body);
  }

  function handle(req, res, scenarioFromState) {
    const path = new URL(req.url, 'http://stand-in').pathname;
    const manifestMatch = MANIFEST_PATH.exec(path);
    if (manifestMatch && req.method === 'GET') {
      const scenario = manifestMatch[1] ?? scenarioFromState ?? defaultScenario;
      if (!SCENARIOS.includes(scenario)) {
        send(res, 404, JSON.stringify({ error: `unknown scenario ${scenario}` }), 'application/json');
        return true;
      }
      const [target, arch, currentVersion] = manifestMatch.slice(2).map(decodeURIComponent);
      if (scenario === 'none') {
        res.writeHead(204).end();
      } else if (scenario === 'server-error') {
        send(res, 500, JSON.stringify({ error: 'update service unavailable' }), 'application/json');
      } else if (scenario === 'not-json') {
        send(res, 200, '<html><body>maintenance</body></html>', 'text/html');
      } else {
        const origin = `http://${req.headers.host}`;
        const manifest = manifestFor(scenario, origin, target, arch, currentVersion);
        send(res, 200, JSON.stringify(manifest), 'application/json');
      }
      return true;
    }
    const downloadMatch = DOWNLOAD_PATH.exec(path);
    if (downloadMatch && req.method === 'GET') {
      const [, scenario, file] = downloadMatch;
      if (scenario === 'redirect') {
        res.writeHead(302, { Location: `/downloads/newer/${file}` }).end();
      } else if (scenario === 'download-missing' || !SCENARIOS.includes(scenario)) {
        send(res, 404, 'not found', 'text/plain');
      } else {
        send(res, 200, served[scenario] ?? payload, 'application/octet-stream');
      }
      return true;
    }
    return false;
  }

  return { handle, publicKey, scenarios: SCENARIOS };
}

// The stand-in server's route entries over a route made with these
// options. The key pair is made on first use, so importing the module costs
// nothing.
export function updateRoutes(options = {}) {
  let shared;
  const sharedRoute = () => (shared ??= createUpdateRoute(options));
  return [
    {
      name: 'update',
      method: 'GET',
      path: MANIFEST_PATH,
      api: true,
      handler: (ctx) => sharedRoute().handle(ctx.req, ctx.res, ctx.state.scenario.update),
    },
    {
      name: 'update-download',
      method: 'GET',
      path: DOWNLOAD_PATH,
      handler: (ctx) => sharedRoute().handle(ctx.req, ctx.res),
    },
    {
      name: 'control-update-key',
      method: 'GET',
      path: '/__control/update-key',
      handler(ctx) {
        ctx.res.writeHead(200, { 'Content-Type': 'application/json; charset=utf-8', 'Cache-Control': 'no-store' });
        ctx.res.end(JSON.stringify({ publicKey: sharedRoute().publicKey }));
      },
    },
  ];
}

export default updateRoutes();

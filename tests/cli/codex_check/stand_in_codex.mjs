// A stand-in for the `codex` command, for the Codex check's tests. It reads
// the provider apply wrote from $CODEX_HOME/config.toml and sends the one
// request a Codex turn sends, unless FAKE_CODEX_MODE says otherwise:
//   (unset)    the request as Codex sends it, then prints the reply
//   drop-key   the same request without the bearer token
//   chat       to <base_url>/chat/completions (another wire_api)
//   exit       exits at once with an error
//   hang       never ends, with a child of its own that never ends either
//              (its pid is written to $FAKE_CODEX_CHILD_PID_FILE)
import { spawn } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const mode = process.env.FAKE_CODEX_MODE ?? '';
const args = process.argv.slice(2);
if (args[0] === '--version') {
  console.log('codex-cli 0.99.0');
  process.exit(0);
}
if (args[0] !== 'exec') process.exit(2);
if (mode === 'exit') {
  console.error('Error: stand-in codex refuses to run');
  process.exit(3);
}
if (mode === 'hang') {
  const child = spawn('sleep', ['600'], { stdio: 'ignore' });
  writeFileSync(process.env.FAKE_CODEX_CHILD_PID_FILE, String(child.pid));
  setInterval(() => {}, 1000);
} else {
  const config = readFileSync(join(process.env.CODEX_HOME, 'config.toml'), 'utf8');
  const provider = config.slice(config.indexOf('[model_providers.lumora]'));
  const value = (text, key) => text.match(new RegExp(`^${key}\\s*=\\s*"([^"]*)"`, 'm'))?.[1];
  const base = value(provider, 'base_url');
  const key = value(provider, 'experimental_bearer_token');
  const model = value(config, 'model');
  const headers = { 'Content-Type': 'application/json' };
  if (mode !== 'drop-key') headers.Authorization = `Bearer ${key}`;
  const path = mode === 'chat' ? '/chat/completions' : '/responses';
  const res = await fetch(base + path, { method: 'POST', headers, body: JSON.stringify({ model, input: args.at(-1), stream: true }) });
  console.log(await res.text());
}

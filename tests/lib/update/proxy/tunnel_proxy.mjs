// A CONNECT proxy on 127.0.0.1 for the proxy test. It alone can reach the
// made-up host "lumora-service.test": it tunnels that name to a TLS server
// of its own, whose self-signed certificate stops the client after the
// handshake (proof that it got there through the proxy). A plain HTTP
// server stands for a loopback service. Prints {"proxy", "loopback"}
// (ports) as one line, then one line per request the proxy sees; ends when
// its standard input closes, or after two minutes at most.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createServer as createTlsServer } from 'node:tls';

export const SERVICE_HOST = 'lumora-service.test';

const folder = mkdtempSync(join(tmpdir(), 'lumora-proxy-'));
execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes',
  '-subj', `/CN=${SERVICE_HOST}`, '-days', '1', '-keyout', join(folder, 'key.pem'), '-out', join(folder, 'cert.pem')],
  { stdio: 'ignore' });
const tls = createTlsServer({ key: readFileSync(join(folder, 'key.pem')), cert: readFileSync(join(folder, 'cert.pem')) },
  (socket) => socket.end('HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok'));
rmSync(folder, { recursive: true, force: true });

const loopback = createServer((req, res) => res.end('direct'));

const proxy = createServer((req, res) => {
  // a plain request through the proxy (an absolute URL): refused
  process.stdout.write(`${req.method} ${req.url}\n`);
  res.writeHead(502).end();
});
proxy.on('connect', (req, client) => {
  process.stdout.write(`CONNECT ${req.url}\n`);
  if (req.url !== `${SERVICE_HOST}:443`) {
    client.end('HTTP/1.1 502 Bad Gateway\r\n\r\n');
    return;
  }
  const upstream = connect(tls.address().port, '127.0.0.1', () => {
    client.write('HTTP/1.1 200 Connection Established\r\n\r\n');
    upstream.pipe(client);
    client.pipe(upstream);
  });
  upstream.on('error', () => client.destroy());
  client.on('error', () => upstream.destroy());
});

const listen = (server) => new Promise((ok) => server.listen(0, '127.0.0.1', () => ok(server.address().port)));
await listen(tls);
const ports = { proxy: await listen(proxy), loopback: await listen(loopback) };
process.stdout.write(`${JSON.stringify(ports)}\n`);

const stop = () => process.exit(0);
process.stdin.on('end', stop);
process.stdin.resume();
setTimeout(stop, 120_000).unref();

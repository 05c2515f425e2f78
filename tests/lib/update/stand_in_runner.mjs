// Serves the stand-in's update route alone on 127.0.0.1 (port chosen by the
// system) for the C++ tests. Prints {"port", "publicKey"} as one line, and
// ends when its standard input closes, or after two minutes at most.
import http from 'node:http';
import { createUpdateRoute } from '../../../tools/stand-in/routes/update.mjs';

const route = createUpdateRoute();
const server = http.createServer((req, res) => {
  if (!route.handle(req, res)) res.writeHead(404).end();
});
server.listen(0, '127.0.0.1', () => {
  process.stdout.write(`${JSON.stringify({ port: server.address().port, publicKey: route.publicKey })}\n`);
});
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
setTimeout(() => process.exit(0), 120_000).unref();

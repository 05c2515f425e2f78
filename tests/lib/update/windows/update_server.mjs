// The stand-in's update route on 127.0.0.1 for the Windows installer test,
// offering <version> with <installer> as its payload, signed by a key pair
// made for this run, or by the one in <key folder> (trusted.key and
// trusted.pub). Prints {"port", "publicKey"} as one line and ends when its
// standard input closes, or after ten minutes at most.
//
//   node update_server.mjs <installer> <version> [key folder]
import http from 'node:http';

import { createUpdateRoute } from '../../../../tools/stand-in/routes/update.mjs';

const [payloadFile, newVersion, keyDir] = process.argv.slice(2);
const route = createUpdateRoute({ payloadFile, newVersion, keyDir });
const server = http.createServer((req, res) => {
  if (!route.handle(req, res)) res.writeHead(404).end();
});
server.listen(0, '127.0.0.1', () => {
  process.stdout.write(`${JSON.stringify({ port: server.address().port, publicKey: route.publicKey })}\n`);
});

const stop = () => server.close(() => process.exit(0));
process.stdin.on('end', stop);
process.stdin.resume();
setTimeout(() => process.exit(0), 600_000).unref();

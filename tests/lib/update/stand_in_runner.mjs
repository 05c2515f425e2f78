// Runs the local stand-in service on 127.0.0.1 (port chosen by the system)
// for the C++ tests. Prints {"port", "publicKey"} as one line, and ends when
// its standard input closes, or after two minutes at most.
// usage: node stand_in_runner.mjs [PAYLOAD_FILE]
// With PAYLOAD_FILE the update routes serve that file (signed at start)
// in place of the default shell script.
import { start } from '../../../tools/stand-in/server.mjs';
import defaultRoutes from '../../../tools/stand-in/routes/index.mjs';
import { updateRoutes } from '../../../tools/stand-in/routes/update.mjs';

const payloadFile = process.argv[2];
// The first route that matches answers: these come before the default ones.
const routes = payloadFile ? [...updateRoutes({ payloadFile }), ...defaultRoutes] : defaultRoutes;
const stand = await start({ port: 0, routes });
const { publicKey } = await (await fetch(`${stand.url}/__control/update-key`)).json();
process.stdout.write(`${JSON.stringify({ port: stand.port, publicKey })}\n`);

const stop = () => stand.close().then(() => process.exit(0));
process.stdin.on('end', stop);
process.stdin.resume();
setTimeout(stop, 120_000).unref();

// Runs the local stand-in service on 127.0.0.1 (port chosen by the system)
// for the C++ tests. Prints {"port", "publicKey"} as one line, and ends when
// its standard input closes, or after two minutes at most.
import { start } from '../../../tools/stand-in/server.mjs';

const stand = await start({ port: 0 });
const { publicKey } = await (await fetch(`${stand.url}/__control/update-key`)).json();
process.stdout.write(`${JSON.stringify({ port: stand.port, publicKey })}\n`);

const stop = () => stand.close().then(() => process.exit(0));
process.stdin.on('end', stop);
process.stdin.resume();
setTimeout(stop, 120_000).unref();

#!/usr/bin/env node
// Local stand-in for the relay service: the page's endpoints on loopback,
// with scenario controls for tests.
//   node tools/stand-in/server.mjs --port 8787 [--allow-origin ORIGIN]...
import { createServer } from "node:http";
import { pathToFileURL } from "node:url";
import { CORS_HEADERS, EXPOSED_HEADERS, isAllowedOrigin, isJsonRequest, sendEnvelope, sendJson } from "./lib/http.mjs";
import { createState } from "./lib/state.mjs";
import defaultRoutes from "./routes/index.mjs";

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function match(routes, method, pathname) {
  let pathKnown = false;
  for (const route of routes) {
    const found = typeof route.path === "string" ? route.path === pathname : route.path.exec(pathname);
    if (!found) continue;
    pathKnown = true;
    if (route.method === method) return { route, params: found === true ? {} : (found.groups ?? {}) };
  }
  return { pathKnown };
}

/** Applies the scenario's fault for a route; true when the reply is taken care of. */
function applyFault(fault, req, res) {
  if (!fault) return false;
  if (fault === "drop") {
    req.socket.destroy();
    return true;
  }
  if (fault === "not-json") {
    res.writeHead(502, { "Content-Type": "text/html" });
    res.end("<html><body><h1>502 Bad Gateway</h1></body></html>");
    return true;
  }
  // a rate limit says how long to wait: delay-seconds or an HTTP date
  if (fault.retryAfter !== undefined) res.setHeader("Retry-After", String(fault.retryAfter));
  sendEnvelope(res, Number(fault.status ?? 500), fault.data ?? null, fault.error);
  return true;
}

/**
 * Scenario controls change what the stand-in answers, and scripts/run.sh runs
 * it for ordinary use: a web page the user visits must not reach them. A
 * browser marks a cross-site request with its Origin, and cannot send a JSON
 * body to another site without a preflight, which the controls never pass.
 */
function refuseControl(req, ownOrigin) {
  const origin = req.headers.origin;
  if (origin !== undefined && origin !== ownOrigin) return [403, "foreign origin"];
  if (req.method !== "GET" && !isJsonRequest(req)) return [415, "Content-Type must be application/json"];
  return null;
}

/**
 * Starts the stand-in on 127.0.0.1. Port 0 picks a free port.
 * Returns { url, port, state, close }.
 */
export async function start({ port = 0, host = "127.0.0.1", routes = defaultRoutes, allowOrigins = [] } = {}) {
  const state = createState();
  let baseUrl = "";
  const server = createServer(async (req, res) => {
    const url = new URL(req.url ?? "/", baseUrl);
    const origin = req.headers.origin;
    const { route, pathKnown } = match(routes, req.method === "OPTIONS" ? "GET" : req.method, url.pathname);
    const api = route?.api || (!route && pathKnown) || url.pathname.startsWith("/api/");
    if (api && typeof origin === "string" && isAllowedOrigin(origin, allowOrigins)) {
      res.setHeader("Access-Control-Allow-Origin", origin);
      res.setHeader("Access-Control-Expose-Headers", EXPOSED_HEADERS);
      res.setHeader("Vary", "Origin");
    }
    if (req.method === "OPTIONS") {
      if (api) {
        res.setHeader("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
        res.setHeader("Access-Control-Allow-Headers", CORS_HEADERS);
        res.setHeader("Access-Control-Max-Age", "600");
      }
      res.writeHead(204).end();
      return;
    }
    if (url.pathname.startsWith("/__control/")) {
      const refused = refuseControl(req, baseUrl);
      if (refused) return sendJson(res, refused[0], { error: refused[1] });
    }
    try {
      const found = match(routes, req.method, url.pathname);
      if (!found.route) {
        if (found.pathKnown) return sendEnvelope(res, 405, null, "方法不允许");
        return url.pathname.startsWith("/api/") ? sendEnvelope(res, 404, null, "接口不存在") : sendJson(res, 404, { error: "not found" });
      }
      const { scenario } = state;
      if (found.route.api) {
        const delay = Number(scenario.delays[found.route.name] ?? scenario.delayMs ?? 0);
        if (delay > 0) await sleep(delay);
        if (applyFault(scenario.faults[found.route.name], req, res)) return;
      }
      await found.route.handler({ req, res, url, params: found.params, state, baseUrl });
    } catch (e) {
      if (!res.headersSent) sendEnvelope(res, 500, null, "服务内部错误");
      else res.destroy();
      console.error("stand-in:", e);
    }
  });
  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, host, resolve);
  });
  const bound = server.address().port;
  baseUrl = `http://${host}:${bound}`;
  return {
    url: baseUrl,
    port: bound,
    state,
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections?.();
        server.close(() => resolve());
      }),
  };
}

function parseArgs(argv) {
  const options = { port: Number(process.env.LUMORA_STAND_IN_PORT ?? 8787), allowOrigins: [] };
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === "--port") options.port = Number(argv[++i]);
    else if (argv[i] === "--allow-origin") options.allowOrigins.push(argv[++i]);
    else throw new Error(`unknown argument: ${argv[i]}`);
  }
  if (!Number.isInteger(options.port) || options.port < 0 || options.port > 65535) throw new Error("invalid --port");
  return options;
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? "").href) {
  try {
    const stand = await start(parseArgs(process.argv.slice(2)));
    console.log(`stand-in listening on ${stand.url}`);
    const stop = () => stand.close().then(() => process.exit(0));
    process.on("SIGINT", stop);
    process.on("SIGTERM", stop);
  } catch (e) {
    console.error(`stand-in: ${e.message}`);
    process.exit(2);
  }
}

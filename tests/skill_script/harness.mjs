// Shared fixtures for the image skill script tests: a recording image API
// server on loopback, a temporary Codex home and a child-process runner.
import { spawn } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

export const SCRIPT = fileURLToPath(
  new URL("../../resources/skills/gpt-image2/scripts/image2-generate.mjs", import.meta.url),
);
export const API_KEY = "sk-test-123";
export const PNG_BYTES = Buffer.from("89504e470d0a1a0a0000000d49484452", "hex");

/** Reply helper for the server's handler. */
export function json(status, value) {
  return { status, body: JSON.stringify(value), headers: { "content-type": "application/json" } };
}

export const ok = (item = { b64_json: PNG_BYTES.toString("base64") }) => json(200, { created: 1, data: [item] });

/**
 * Starts an HTTP server on 127.0.0.1 that records every request and answers
 * with handler(record) -> { status, body, headers }, or never answers when the
 * handler returns null.
 */
export async function startImageServer(handler = () => ok()) {
  const requests = [];
  const sockets = new Set();
  const server = http.createServer(async (req, res) => {
    const chunks = [];
    for await (const chunk of req) chunks.push(chunk);
    const record = { method: req.method, url: req.url, headers: req.headers, body: Buffer.concat(chunks) };
    requests.push(record);
    const reply = await handler(record);
    if (!reply) return;
    res.writeHead(reply.status, reply.headers ?? {});
    res.end(reply.body ?? "");
  });
  server.on("connection", (socket) => {
    sockets.add(socket);
    socket.on("close", () => sockets.delete(socket));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const origin = `http://127.0.0.1:${server.address().port}`;
  return {
    origin,
    baseUrl: `${origin}/api/codex/v1`,
    requests,
    setHandler(next) {
      handler = next;
    },
    async close() {
      for (const socket of sockets) socket.destroy();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}

/** The config.toml that the desktop app writes, pointing at baseUrl. */
export function configToml(baseUrl, eol = "\n") {
  return [
    'model_provider = "lumora"',
    'model = "corvane-code"',
    "",
    "[model_providers]",
    "",
    "[model_providers.lumora]",
    'name = "lumora"',
    `base_url = "${baseUrl}"`,
    'wire_api = "responses"',
    "",
    "[features]",
    "skills = true",
    "",
  ].join(eol);
}

/** Temporary folders, removed by cleanup(). */
export class Sandbox {
  constructor() {
    this.root = fs.mkdtempSync(path.join(os.tmpdir(), "lumora-skill-"));
    this.count = 0;
  }

  dir(name = `d${++this.count}`) {
    const dir = path.join(this.root, name);
    fs.mkdirSync(dir, { recursive: true });
    return dir;
  }

  /**
   * A Codex home holding the given files; objects are written as JSON,
   * strings as they are, undefined leaves the file out.
   */
  home(fixtures = {}, dir = this.dir()) {
    const { config, state } = fixtures;
    const auth = "auth" in fixtures ? fixtures.auth : { OPENAI_API_KEY: API_KEY };
    fs.mkdirSync(dir, { recursive: true });
    const files = { "auth.json": auth, "config.toml": config, "lumora-state.json": state };
    for (const [name, content] of Object.entries(files)) {
      if (content === undefined) continue;
      const text = typeof content === "string" ? content : JSON.stringify(content, null, 2);
      fs.writeFileSync(path.join(dir, name), text);
    }
    return dir;
  }

  cleanup() {
    fs.rmSync(this.root, { recursive: true, force: true });
  }
}

/**
 * Runs the script with node in a clean environment. Decoy OPENAI_* and
 * GPT_IMAGE_* variables are set so that tests notice if the script read them.
 */
export function runScript(args, { home, env = {}, cwd, script = SCRIPT } = {}) {
  const fullEnv = {
    PATH: process.env.PATH,
    HOME: path.join(os.tmpdir(), "lumora-skill-no-home"),
    OPENAI_API_KEY: "sk-from-environment",
    OPENAI_BASE_URL: "http://127.0.0.1:9/api/codex/v1",
    GPT_IMAGE_BASE_URL: "http://127.0.0.1:9/api/codex/v1",
    ...(home === undefined ? {} : { CODEX_HOME: home }),
    ...env,
  };
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, [script, ...args], { env: fullEnv, cwd });
    let stdout = "";
    let stderr = "";
    child.stdout.setEncoding("utf8").on("data", (text) => (stdout += text));
    child.stderr.setEncoding("utf8").on("data", (text) => (stderr += text));
    const guard = setTimeout(() => child.kill("SIGKILL"), 20000);
    child.on("error", reject);
    child.on("close", (code, signal) => {
      clearTimeout(guard);
      resolve({ code, signal, stdout, stderr });
    });
  });
}

/** Parses a recorded multipart body into FormData. */
export function formDataOf(record) {
  return new Response(record.body, { headers: { "content-type": record.headers["content-type"] } }).formData();
}

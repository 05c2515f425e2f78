// GPT Image 2 skill for Lumora: generates or edits one image through the
// Lumora Images API, with the key and base URL that the Lumora desktop app
// installed in the Codex home. Node.js 18+ built-ins only, no packages.
//
//   node image2-generate.mjs --prompt "..." --output ./out.png [options]

import { Buffer } from "node:buffer";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import process from "node:process";
import { fileURLToPath, pathToFileURL } from "node:url";

export const DEFAULT_SIZE = "1024x1024";
export const DEFAULT_TIMEOUT_MS = 180000;
export const MAX_IMAGES = 5;
const PROVIDER_HEADER = "[model_providers.lumora]";
const BASE_URL_SUFFIX = "/api/codex/v1";
// setTimeout fires at once for delays above this, so longer timeouts wait this long.
const MAX_TIMER_DELAY_MS = 2147483647;

export const USAGE = `Usage: node image2-generate.mjs --prompt "..." --output ./out.png [options]

Generate or edit one image through the Lumora Images API.

Options:
  --prompt <text>           Generation or edit instruction (required)
  --output <path>           Where the image is written; PNG recommended (required)
  --size <size>             1024x1024 | 1024x1536 | 1536x1024 | auto (default: 1024x1024)
  --n <1-4>                 Number of images requested, clamped to 1-4; only the first
                            is saved (default: 1)
  --image <url|path>        Reference image: https URL, data URL or local file;
                            repeatable, the first 5 are used (default: none)
  --edit                    Use the multipart edit endpoint with local --image files
                            (default: off)
  --response-format <fmt>   b64_json | url (default: b64_json)
  --timeout-ms <ms>         Request timeout in milliseconds (default: 180000)
  -h, --help                Show this help and exit

Credentials and base URL come only from the Lumora desktop install, in
CODEX_HOME (or ~/.codex when CODEX_HOME is not set):
  auth.json           OPENAI_API_KEY
  config.toml         [model_providers.lumora].base_url (preferred)
  lumora-state.json   baseUrl (fallback)
Requests go to {baseUrl}/images/generations, or {baseUrl}/images/edits with
--edit, where the base URL ends with /api/codex/v1.
OPENAI_BASE_URL, GPT_IMAGE_* and external image hosts are ignored.

Example:
  node image2-generate.mjs --prompt "A watercolor lighthouse at dawn, soft light" --output ./lighthouse.png --size 1536x1024
`;

/** An expected failure: its message alone goes to standard error. */
export class SkillError extends Error {
  constructor(message) {
    super(message);
    this.name = "SkillError";
  }
}

function fail(message) {
  throw new SkillError(message);
}

function pretty(value) {
  return JSON.stringify(value, null, 2);
}

function stripBom(text) {
  return text.charCodeAt(0) === 0xfeff ? text.slice(1) : text;
}

export function checkRuntime(version = process.version, scope = globalThis) {
  const major = Number.parseInt(String(version).replace(/^v/, ""), 10);
  if (!(major >= 18)) {
    fail(
      `Node.js 18+ required (found ${version}). Install the current LTS release from https://nodejs.org/ and retry.`,
    );
  }
  if (typeof scope.fetch !== "function" || typeof scope.FormData !== "function") {
    fail("This Node build is missing fetch/FormData. Use Node.js 18+ on macOS or Windows.");
  }
}

/**
 * Reads the command line left to right. Every "--name" except --edit and
 * --help takes the next argument as its value; --image accumulates, other
 * keys keep their last value, unknown keys are kept and ignored.
 */
export function parseArgs(argv) {
  const parsed = { help: false, edit: false, images: [], values: Object.create(null), rest: [] };
  for (let i = 0; i < argv.length; i += 1) {
    const arg = argv[i];
    if (arg === "--help" || arg === "-h") {
      parsed.help = true;
    } else if (!arg.startsWith("--")) {
      parsed.rest.push(arg);
    } else if (arg === "--edit") {
      parsed.edit = true;
    } else {
      const name = arg.slice(2);
      const value = argv[i + 1];
      if (value === undefined || value.startsWith("--")) fail(`Missing value for --${name}`);
      i += 1;
      if (name === "image") parsed.images.push(value);
      else parsed.values[name] = value;
    }
  }
  return parsed;
}

/** Checks and defaults the options; gives null when --prompt or --output is missing. */
export function resolveOptions(parsed) {
  const { values } = parsed;
  const prompt = values.prompt ?? "";
  const output = values.output ?? "";
  if (!prompt.trim() || !output.trim()) return null;

  const n = Math.min(4, Math.max(1, values.n === undefined ? 1 : Number(values.n)));
  if (!Number.isInteger(n)) fail("--n must be an integer 1-4");

  const responseFormat = values["response-format"] ?? "b64_json";
  if (responseFormat !== "b64_json" && responseFormat !== "url") {
    fail("--response-format must be b64_json or url");
  }

  const timeoutMs = values["timeout-ms"] === undefined ? DEFAULT_TIMEOUT_MS : Number(values["timeout-ms"]);
  if (!Number.isInteger(timeoutMs) || timeoutMs < 1) fail("--timeout-ms must be a positive integer");

  return {
    prompt,
    output,
    size: values.size ?? DEFAULT_SIZE,
    n,
    responseFormat,
    timeoutMs,
    images: parsed.images.slice(0, MAX_IMAGES),
    edit: parsed.edit,
  };
}

export function resolveCodexHome(env = process.env) {
  const fromEnv = (env.CODEX_HOME ?? "").trim();
  return fromEnv || path.join(os.homedir(), ".codex");
}

/** The quoted base_url of the [model_providers.lumora] section, trimmed, or null. */
export function readConfigBaseUrl(text) {
  const lines = stripBom(text).split(/\r?\n/);
  const start = lines.findIndex((line) => line.trim() === PROVIDER_HEADER);
  if (start < 0) return null;
  for (let i = start + 1; i < lines.length; i += 1) {
    if (lines[i].trimStart().startsWith("[")) break;
    const match = /^\s*base_url\s*=\s*(?:"([^"]*)"|'([^']*)')\s*$/.exec(lines[i]);
    if (match) return (match[1] ?? match[2]).trim();
  }
  return null;
}

/** Keeps a base URL ending in /api/codex/v1, completes one ending in /api/codex, rejects the rest. */
export function normalizeBaseUrl(value) {
  if (typeof value !== "string") return null;
  const url = value.trim().replace(/\/+$/, "");
  if (url.endsWith(BASE_URL_SUFFIX)) return url;
  if (url.endsWith("/api/codex")) return `${url}/v1`;
  return null;
}

function readStateBaseUrl(statePath) {
  try {
    const state = JSON.parse(stripBom(fs.readFileSync(statePath, "utf8")));
    return typeof state?.baseUrl === "string" ? state.baseUrl.trim() : null;
  } catch {
    return null;
  }
}

/** Reads the API key and base URL that the desktop app installed; never the environment. */
export function loadCredentials(home) {
  const authPath = path.join(home, "auth.json");
  if (!fs.existsSync(authPath)) {
    fail(`Missing file: ${authPath}\nRe-authorize Lumora desktop (one-click install) first.`);
  }
  let auth;
  try {
    auth = JSON.parse(stripBom(fs.readFileSync(authPath, "utf8")));
  } catch (error) {
    fail(`Failed to parse ${authPath}: ${error.message}`);
  }
  const apiKey = String(auth?.OPENAI_API_KEY ?? "").trim();
  if (!apiKey) fail(`OPENAI_API_KEY empty in ${authPath}. Re-authorize Lumora desktop.`);

  const configPath = path.join(home, "config.toml");
  const configValue = fs.existsSync(configPath) ? readConfigBaseUrl(fs.readFileSync(configPath, "utf8")) : null;
  const statePath = path.join(home, "lumora-state.json");
  const stateValue = fs.existsSync(statePath) ? readStateBaseUrl(statePath) : null;

  const baseUrl = normalizeBaseUrl(configValue) ?? normalizeBaseUrl(stateValue);
  if (!baseUrl) {
    fail(
      [
        "Lumora baseUrl not found or invalid.",
        `Expected [model_providers.lumora].base_url ending with ${BASE_URL_SUFFIX} under ${home}.`,
        `Saw config=${configValue ?? "(missing)"}, state=${stateValue ?? "(missing)"}.`,
        "Re-run Lumora desktop one-click authorize/install.",
        "Do not point this skill at OpenAI or other upstream image hosts.",
      ].join("\n"),
    );
  }
  return { apiKey, baseUrl };
}

export function mimeTypeFor(filePath) {
  switch (path.extname(filePath).toLowerCase()) {
    case ".jpg":
    case ".jpeg":
      return "image/jpeg";
    case ".webp":
      return "image/webp";
    case ".gif":
      return "image/gif";
    default:
      return "image/png";
  }
}

function isRemoteReference(ref) {
  return /^https?:\/\//i.test(ref) || /^data:/i.test(ref);
}

function readLocalImage(ref) {
  const filePath = path.resolve(ref);
  if (!fs.existsSync(filePath)) fail(`Image file not found: ${filePath}`);
  return { filePath, bytes: fs.readFileSync(filePath), type: mimeTypeFor(filePath) };
}

function cleanReferences(images) {
  return images.map((ref) => ref.trim()).filter((ref) => ref !== "");
}

/** Image references for a JSON generation request: URLs as given, local files as data URLs. */
export function toImageReferences(images) {
  return cleanReferences(images).map((ref) => {
    if (isRemoteReference(ref)) return ref;
    const { bytes, type } = readLocalImage(ref);
    return `data:${type};base64,${bytes.toString("base64")}`;
  });
}

export function buildGenerationRequest(options, credentials) {
  const body = {
    prompt: options.prompt,
    size: options.size,
    n: options.n,
    response_format: options.responseFormat,
  };
  const images = toImageReferences(options.images);
  if (images.length > 0) body.image = images;
  return {
    url: `${credentials.baseUrl}/images/generations`,
    init: {
      method: "POST",
      headers: { Authorization: `Bearer ${credentials.apiKey}`, "Content-Type": "application/json" },
      body: JSON.stringify(body),
    },
  };
}

export function buildEditRequest(options, credentials) {
  const refs = cleanReferences(options.images);
  if (refs.length === 0) fail("--edit requires at least one --image <local-file>");
  // Every reference is checked before anything is sent.
  const files = refs.map((ref) => {
    if (isRemoteReference(ref)) {
      fail("With --edit, pass local image file paths (not HTTPS/data URLs). For URL refs, omit --edit.");
    }
    return readLocalImage(ref);
  });
  const form = new FormData();
  form.append("prompt", options.prompt);
  form.append("size", options.size);
  form.append("n", String(options.n));
  form.append("response_format", options.responseFormat);
  for (const file of files) {
    form.append("image", new Blob([file.bytes], { type: file.type }), path.basename(file.filePath));
  }
  return {
    url: `${credentials.baseUrl}/images/edits`,
    // The form sets its own multipart content type.
    init: { method: "POST", headers: { Authorization: `Bearer ${credentials.apiKey}` }, body: form },
  };
}

/** The reply body as JSON: empty is {}, anything not JSON is {raw: text}. */
export function parseReply(text) {
  if (text.trim() === "") return {};
  try {
    return JSON.parse(text);
  } catch {
    return { raw: text };
  }
}

async function sendWithTimeout(url, init, timeoutMs) {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), Math.min(timeoutMs, MAX_TIMER_DELAY_MS));
  try {
    const response = await fetch(url, { ...init, signal: controller.signal });
    const text = await response.text();
    return { status: response.status, text };
  } catch (error) {
    if (controller.signal.aborted) throw new Error(`Request timed out after ${timeoutMs}ms`);
    throw error;
  } finally {
    clearTimeout(timer);
  }
}

async function downloadImage(url) {
  // A plain GET: the service key never goes to the image host.
  const response = await fetch(url);
  if (!response.ok) fail(`Failed to download image url (${response.status}): ${url}`);
  return Buffer.from(await response.arrayBuffer());
}

async function imageBytes(item, responseFormat) {
  const url = typeof item?.url === "string" ? item.url.trim() : "";
  if (responseFormat === "url") {
    if (!url) fail(`Missing url in response: ${pretty(item)}`);
    return downloadImage(url);
  }
  const b64 = typeof item?.b64_json === "string" ? item.b64_json.trim() : "";
  if (b64) return Buffer.from(b64, "base64");
  if (url) return downloadImage(url);
  return fail(`Missing b64_json in response: ${pretty(item)}`);
}

/** Runs one generation or edit and writes the first image; gives its absolute path. */
export async function generateImage(options, credentials) {
  const request = options.edit ? buildEditRequest(options, credentials) : buildGenerationRequest(options, credentials);
  const { status, text } = await sendWithTimeout(request.url, request.init, options.timeoutMs);
  const reply = parseReply(text);
  if (status < 200 || status > 299) {
    fail(`${options.edit ? "Image edit API failed" : "Image API failed"} (${status}): ${pretty(reply)}`);
  }
  const data = reply !== null && typeof reply === "object" ? reply.data : undefined;
  if (!Array.isArray(data) || data.length === 0) fail(`Empty data in response: ${pretty(reply)}`);

  const outputPath = path.resolve(options.output);
  fs.mkdirSync(path.dirname(outputPath), { recursive: true });
  fs.writeFileSync(outputPath, await imageBytes(data[0], options.responseFormat));
  return outputPath;
}

function describeError(error) {
  if (error instanceof SkillError) return error.message;
  let text = (error && error.stack) || String(error);
  // fetch hides the network reason (refused, DNS, TLS) in its cause.
  const cause = error && error.cause;
  if (cause) text += `\nCaused by: ${(cause && cause.stack) || String(cause)}`;
  return text;
}

/** The whole command; gives the exit code. */
export async function main(argv = process.argv.slice(2), env = process.env) {
  try {
    checkRuntime();
    const parsed = parseArgs(argv);
    if (parsed.help) {
      process.stdout.write(USAGE);
      return 0;
    }
    const options = resolveOptions(parsed);
    if (!options) {
      process.stdout.write(USAGE);
      fail("Both --prompt and --output are required.");
    }
    const credentials = loadCredentials(resolveCodexHome(env));
    process.stdout.write(`${await generateImage(options, credentials)}\n`);
    return 0;
  } catch (error) {
    process.stderr.write(`${describeError(error)}\n`);
    return 1;
  }
}

function samePath(a, b) {
  return process.platform === "win32" ? a.toLowerCase() === b.toLowerCase() : a === b;
}

/** True when this file is the script that node was started with, not an import. */
export function isDirectRun(moduleUrl = import.meta.url, entry = process.argv[1]) {
  if (!entry) return false;
  const modulePath = fileURLToPath(moduleUrl);
  try {
    if (moduleUrl === pathToFileURL(entry).href) return true;
  } catch {
    return samePath(path.resolve(modulePath), path.resolve(entry));
  }
  // The loader resolves links and drive-letter case; the command line does not.
  try {
    return samePath(fs.realpathSync(modulePath), fs.realpathSync(path.resolve(entry)));
  } catch {
    return false;
  }
}

if (isDirectRun()) {
  process.exitCode = await main();
}

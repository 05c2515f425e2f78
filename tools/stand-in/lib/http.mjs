// Small helpers shared by the route modules: replies, bodies, CORS.

export const CORS_HEADERS = "x-api-key, Content-Type";
// Response headers the page reads; a browser hides every other one from
// cross-origin code.
export const EXPOSED_HEADERS = "Retry-After";

// The desktop page's origin, and any loopback origin (browser tests).
const LOOPBACK_ORIGIN = /^https?:\/\/(127\.0\.0\.1|localhost|\[::1\])(:\d+)?$/;

export function isAllowedOrigin(origin, extra = []) {
  return origin === "lumora://app" || LOOPBACK_ORIGIN.test(origin) || extra.includes(origin);
}

/** True when the request says its body is JSON (parameters such as charset allowed). */
export function isJsonRequest(req) {
  const type = req.headers["content-type"];
  return typeof type === "string" && type.split(";")[0].trim().toLowerCase() === "application/json";
}

export function sendJson(res, status, value) {
  const text = JSON.stringify(value);
  res.writeHead(status, {
    "Content-Type": "application/json; charset=utf-8",
    "Content-Length": Buffer.byteLength(text),
    "Cache-Control": "no-store",
  });
  res.end(text);
}

/** The service's envelope: `data` on success, `error` text on failure. */
export function sendEnvelope(res, status, data, error) {
  const body = { data: data ?? null };
  if (error) body.error = error;
  sendJson(res, status, body);
}

const escapes = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" };
export const escapeHtml = (text) => String(text).replace(/[&<>"']/g, (c) => escapes[c]);

export function sendHtml(res, status, title, bodyHtml) {
  const page = `<!doctype html><html lang="zh-CN"><head><meta charset="utf-8"><title>${escapeHtml(title)}</title>
<meta name="viewport" content="width=device-width, initial-scale=1">
<style>body{font-family:system-ui,sans-serif;background:#f3f1ec;color:#1c1a17;display:flex;justify-content:center;padding:48px}
main{background:#fff;border:1px solid #d9d2c8;border-radius:12px;padding:24px 28px;max-width:420px;width:100%}
button{height:36px;padding:0 18px;border-radius:8px;border:1px solid #d9d2c8;background:#fff;font:inherit;cursor:pointer}
button.primary{background:#0f6e56;border-color:#0f6e56;color:#fff}.muted{color:#6b6560}</style></head>
<body><main>${bodyHtml}</main></body></html>`;
  res.writeHead(status, { "Content-Type": "text/html; charset=utf-8", "Cache-Control": "no-store" });
  res.end(page);
}

const MAX_BODY = 64 * 1024;

/** The request body as text (bounded). */
export function readBody(req) {
  return new Promise((resolve, reject) => {
    let size = 0;
    const chunks = [];
    req.on("data", (chunk) => {
      size += chunk.length;
      if (size > MAX_BODY) {
        reject(new Error("body too large"));
        req.destroy();
        return;
      }
      chunks.push(chunk);
    });
    req.on("end", () => resolve(Buffer.concat(chunks).toString("utf8")));
    req.on("error", reject);
  });
}

export async function readJson(req) {
  const text = await readBody(req);
  if (text.trim() === "") return {};
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

export async function readForm(req) {
  return new URLSearchParams(await readBody(req));
}

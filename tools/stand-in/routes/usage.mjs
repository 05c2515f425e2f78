// GET /api/codex/usage and GET /api/codex/desktop/models.
import { sendEnvelope } from "../lib/http.mjs";

function requireKey(ctx) {
  const key = ctx.req.headers["x-api-key"];
  if (typeof key === "string" && ctx.state.keys.has(key)) return true;
  sendEnvelope(ctx.res, 401, null, "API Key 无效或已过期，请重新登录");
  return false;
}

export default [
  {
    name: "usage",
    method: "GET",
    path: "/api/codex/usage",
    api: true,
    handler(ctx) {
      if (!requireKey(ctx)) return;
      const { plan, usage } = ctx.state.scenario;
      sendEnvelope(ctx.res, 200, usage === null ? null : { plan, ...usage });
    },
  },
  {
    name: "models",
    method: "GET",
    path: "/api/codex/desktop/models",
    api: true,
    handler(ctx) {
      if (!requireKey(ctx)) return;
      sendEnvelope(ctx.res, 200, ctx.state.scenario.models);
    },
  },
];

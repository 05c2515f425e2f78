// The purchase bridge (a signed-in link to the plans page) and the page.
import { isJsonRequest, readJson, sendEnvelope, sendHtml } from "../lib/http.mjs";

export default [
  {
    name: "bridge",
    method: "POST",
    path: "/api/codex/auth/browser-bridge",
    api: true,
    async handler(ctx) {
      const key = ctx.req.headers["x-api-key"];
      if (typeof key !== "string" || !ctx.state.keys.has(key)) {
        return sendEnvelope(ctx.res, 401, null, "API Key 无效或已过期，请重新登录");
      }
      if (!isJsonRequest(ctx.req)) return sendEnvelope(ctx.res, 415, null, "请求须为 JSON");
      const body = await readJson(ctx.req);
      if (body?.client !== "desktop-buy") return sendEnvelope(ctx.res, 400, null, "客户端类型无效");
      if (body.next !== "/user/plans") return sendEnvelope(ctx.res, 400, null, "跳转页面无效");
      const session = ctx.state.newSession();
      sendEnvelope(ctx.res, 200, { url: `${ctx.baseUrl}${body.next}?session=${session}` });
    },
  },
  {
    name: "plans-page",
    method: "GET",
    path: "/user/plans",
    handler(ctx) {
      const signedIn = ctx.state.sessions.has(ctx.url.searchParams.get("session") ?? "");
      sendHtml(
        ctx.res,
        200,
        "购买套餐",
        `<h2>购买套餐</h2><p class="muted" id="who">${signedIn ? "已登录" : "请先登录网页账号"}</p>
<ul><li>Pro 月卡 · 每周 500 万 tokens</li><li>Max 年卡 · 每周 2000 万 tokens</li></ul>`,
      );
    },
  },
];

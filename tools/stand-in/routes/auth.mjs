// Browser sign-in: tickets, their poll, claim and cancel, and the device
// page where one click confirms the ticket.
import { escapeHtml, isJsonRequest, readForm, readJson, sendEnvelope, sendHtml } from "../lib/http.mjs";

const TICKET = "/api/codex/auth/wechat/ticket";

function findTicket(ctx) {
  const ticket = ctx.state.ticket(ctx.params.id);
  if (!ticket) sendEnvelope(ctx.res, 404, null, "登录凭证不存在");
  return ticket;
}

/** The status the poll reports, after the scenario's say. */
function polledStatus(state, ticket) {
  const outcome = state.scenario.ticketOutcome;
  if (ticket.status !== "pending") return ticket.status === "consumed" ? "confirmed" : ticket.status;
  if (outcome === "cancelled" || outcome === "expired") return outcome;
  if (outcome === "auto" || outcome === "consumed" || outcome === "no-key") return "confirmed";
  return "pending";
}

export default [
  {
    name: "ticket-create",
    method: "POST",
    path: TICKET,
    api: true,
    async handler(ctx) {
      if (!isJsonRequest(ctx.req)) return sendEnvelope(ctx.res, 415, null, "请求须为 JSON");
      const body = await readJson(ctx.req);
      if (!body || body.client !== "desktop") return sendEnvelope(ctx.res, 400, null, "客户端类型无效");
      const ticket = ctx.state.newTicket();
      sendEnvelope(ctx.res, 200, {
        ticketId: ticket.id,
        deviceUrl: `${ctx.baseUrl}/device?ticket=${ticket.id}`,
        expiresIn: 600,
      });
    },
  },
  {
    name: "ticket-poll",
    method: "GET",
    path: new RegExp(`^${TICKET}/(?<id>[\\w-]+)$`),
    api: true,
    handler(ctx) {
      const ticket = findTicket(ctx);
      if (ticket) sendEnvelope(ctx.res, 200, { status: polledStatus(ctx.state, ticket) });
    },
  },
  {
    name: "ticket-claim",
    method: "POST",
    path: new RegExp(`^${TICKET}/(?<id>[\\w-]+)/claim$`),
    api: true,
    handler(ctx) {
      const ticket = findTicket(ctx);
      if (!ticket) return;
      const { state, res } = ctx;
      const status = polledStatus(state, ticket);
      const outcome = state.scenario.ticketOutcome;
      if (ticket.status === "consumed" || (outcome === "consumed" && status === "confirmed")) {
        ticket.status = "consumed";
        return sendEnvelope(res, 200, { status: "consumed" });
      }
      if (status !== "confirmed") return sendEnvelope(res, 409, null, "授权尚未完成");
      ticket.status = "consumed";
      if (outcome === "no-key") return sendEnvelope(res, 200, { status: "confirmed" });
      ticket.apiKey = state.issueKey();
      sendEnvelope(res, 200, { status: "confirmed", apiKey: ticket.apiKey });
    },
  },
  {
    name: "ticket-cancel",
    method: "POST",
    path: new RegExp(`^${TICKET}/(?<id>[\\w-]+)/cancel$`),
    api: true,
    handler(ctx) {
      const ticket = findTicket(ctx);
      if (!ticket) return;
      if (ticket.status === "pending") ticket.status = "cancelled";
      sendEnvelope(ctx.res, 200, null);
    },
  },
  {
    name: "device-page",
    method: "GET",
    path: "/device",
    handler(ctx) {
      const id = ctx.url.searchParams.get("ticket") ?? "";
      const ticket = ctx.state.ticket(id);
      if (!ticket) return sendHtml(ctx.res, 404, "授权", "<h2>登录凭证不存在</h2>");
      if (ticket.status !== "pending") {
        return sendHtml(ctx.res, 200, "授权", `<h2>凭证状态：${escapeHtml(ticket.status)}</h2>`);
      }
      sendHtml(
        ctx.res,
        200,
        "授权 Lumora 登录",
        `<h2>授权 Lumora 桌面端登录</h2><p class="muted">确认后桌面端会自动完成登录。</p>
<form method="post" action="/device/confirm"><input type="hidden" name="ticket" value="${escapeHtml(ticket.id)}">
<button class="primary" id="confirm" type="submit">确认授权</button>
<button id="reject" type="submit" formaction="/device/reject">取消</button></form>`,
      );
    },
  },
  {
    name: "device-confirm",
    method: "POST",
    path: /^\/device\/(?<action>confirm|reject)$/,
    async handler(ctx) {
      const form = await readForm(ctx.req);
      const ticket = ctx.state.ticket(form.get("ticket") ?? "");
      if (!ticket || ticket.status !== "pending") {
        return sendHtml(ctx.res, 409, "授权", "<h2>凭证已失效，请回到桌面端重新登录</h2>");
      }
      const confirm = ctx.params.action === "confirm";
      ticket.status = confirm ? "confirmed" : "cancelled";
      sendHtml(ctx.res, 200, "授权", confirm ? "<h2 id=\"done\">授权成功，可以回到 Lumora 了</h2>" : "<h2>已取消授权</h2>");
    },
  },
];

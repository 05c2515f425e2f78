// Scenario controls for tests: loopback only, never reachable from a page
// (no CORS headers).
import { readJson, sendJson } from "../lib/http.mjs";

function snapshot(state) {
  return {
    scenario: state.scenario,
    tickets: [...state.tickets.values()],
    lastTicketId: state.lastTicketId,
    keys: [...state.keys],
  };
}

export default [
  {
    name: "control-state",
    method: "GET",
    path: "/__control/state",
    handler: (ctx) => sendJson(ctx.res, 200, snapshot(ctx.state)),
  },
  {
    name: "control-scenario",
    method: "POST",
    path: "/__control/scenario",
    async handler(ctx) {
      const patch = await readJson(ctx.req);
      if (!patch || typeof patch !== "object") return sendJson(ctx.res, 400, { error: "body must be a JSON object" });
      const { keys, ...scenario } = patch;
      Object.assign(ctx.state.scenario, scenario);
      for (const key of keys ?? []) ctx.state.keys.add(String(key));
      sendJson(ctx.res, 200, snapshot(ctx.state));
    },
  },
  {
    name: "control-reset",
    method: "POST",
    path: "/__control/reset",
    handler(ctx) {
      ctx.state.reset();
      sendJson(ctx.res, 200, snapshot(ctx.state));
    },
  },
  {
    name: "control-ticket",
    method: "POST",
    path: /^\/__control\/tickets\/(?<id>[\w-]+)$/,
    async handler(ctx) {
      const ticket = ctx.state.ticket(ctx.params.id);
      const body = await readJson(ctx.req);
      if (!ticket) return sendJson(ctx.res, 404, { error: "no such ticket" });
      if (typeof body?.status === "string") ticket.status = body.status;
      sendJson(ctx.res, 200, ticket);
    },
  },
];

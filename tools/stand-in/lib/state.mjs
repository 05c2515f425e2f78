// The stand-in's memory: issued keys, sign-in tickets and the scenario that
// tests steer through the control routes.
import { randomBytes } from "node:crypto";

export const DEMO_KEY = "sk-lumora-demo";
export const TICKET_TTL_MS = 10 * 60 * 1000;

export function defaultScenario() {
  return {
    // null: the account has no subscription
    plan: { name: "Pro 月卡", period: "MONTHLY", endsAt: "2027-01-15T08:00:00Z", tokenQuota: 5_000_000 },
    usage: { periodUsed: 1_250_000, periodQuota: 5_000_000, balance: 3_750_000 },
    models: [
      { slug: "gpt-5.2-codex", displayName: "GPT-5.2 Codex", description: "代码专用", modality: "text", sortOrder: 1 },
      { slug: "gpt-5.2", displayName: "GPT-5.2", modality: "multimodal", sortOrder: 2 },
      { slug: "gpt-5-mini", displayName: "GPT-5 mini", sortOrder: 3 },
    ],
    // click: pending until confirmed on the device page; auto: confirmed at
    // once; cancelled, expired: the poll answers that; consumed: the claim
    // answers consumed; no-key: the claim confirms without a key
    ticketOutcome: "click",
    // per route name: "drop", "not-json", or { status, error, retryAfter }
    faults: {},
    // milliseconds before answering, for every API route or per route name
    delayMs: 0,
    delays: {},
  };
}

export function createState() {
  const state = {
    scenario: defaultScenario(),
    keys: new Set([DEMO_KEY]),
    tickets: new Map(),
    lastTicketId: null,
    sessions: new Set(),
    reset() {
      state.scenario = defaultScenario();
      state.keys = new Set([DEMO_KEY]);
      state.tickets.clear();
      state.lastTicketId = null;
      state.sessions.clear();
    },
    newTicket() {
      const id = randomBytes(12).toString("hex");
      state.tickets.set(id, { id, status: "pending", createdAt: Date.now(), apiKey: null });
      state.lastTicketId = id;
      return state.tickets.get(id);
    },
    ticket(id) {
      const t = state.tickets.get(id === "latest" ? state.lastTicketId : id);
      if (t && t.status === "pending" && Date.now() - t.createdAt > TICKET_TTL_MS) t.status = "expired";
      return t;
    },
    issueKey() {
      const key = "sk-lumora-" + randomBytes(16).toString("hex");
      state.keys.add(key);
      return key;
    },
    newSession() {
      const token = randomBytes(16).toString("hex");
      state.sessions.add(token);
      return token;
    },
  };
  return state;
}

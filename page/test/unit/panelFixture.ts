// The main panel over a fake bridge and a fake service, shared by the
// tests of its jobs (start-up and actions, sign-in, dialogs, updates, usage).
import { vi } from "vitest";
import { MainPanel } from "../../src/mainPanel";
import { FakeBridge, FakeFetch, makeService } from "./fakes";

export const PLAN_USAGE = { plan: { name: "Pro", period: "MONTHLY" }, periodQuota: 1000, balance: 600, periodUsed: 400 };
export const MODELS = [{ slug: "m1" }, { slug: "m2" }, { slug: "m3" }];

export function setup() {
  const bridge = new FakeBridge();
  const net = new FakeFetch();
  const { service } = makeService(bridge, net);
  const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));
  const panel = new MainPanel({ service, bridge, sleep });
  net.routes["GET /api/codex/usage"] = () => ({ body: { data: PLAN_USAGE } });
  net.routes["GET /api/codex/desktop/models"] = () => ({ body: { data: MODELS } });
  net.routes["POST /api/codex/auth/wechat/ticket"] = () => ({
    body: { data: { ticketId: "t1", deviceUrl: "https://relay.example/device?ticket=t1" } },
  });
  net.routes["POST /api/codex/auth/wechat/ticket/t1/cancel"] = () => ({ body: { data: null } });
  return { bridge, net, panel };
}

/** The ticket poll answers these statuses in turn, then the last one again. */
export function withPolls(net: FakeFetch, statuses: string[]) {
  let i = 0;
  net.routes["GET /api/codex/auth/wechat/ticket/t1"] = () => ({ body: { data: { status: statuses[Math.min(i++, statuses.length - 1)] } } });
}

/** Lets pending promises run without moving the clock. */
export const settle = () => vi.advanceTimersByTimeAsync(0);

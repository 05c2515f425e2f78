import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { PLAN_USAGE, settle, setup } from "./panelFixture";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("background refresh", () => {
  it("updates the meter but neither the status line nor the configuration", async () => {
    const { bridge, net, panel } = setup();
    bridge.store.set("apiKey", "sk-1");
    await panel.start();
    const callsBefore = bridge.calls.length;
    const statusBefore = panel.state.status;
    net.routes["GET /api/codex/usage"] = () => ({ body: { data: { ...PLAN_USAGE, balance: 100 } } });
    await expect(panel.refreshInBackground()).resolves.toEqual({ kind: "ok" });
    expect(panel.state.usage?.balance).toBe(100);
    expect(panel.state.status).toBe(statusBefore);
    const commands = bridge.calls.slice(callsBefore).map((c) => c.command);
    expect(commands).not.toContain("apply_codex_config");
    expect(commands).not.toContain("restart_codex");
  });

  it.each([
    ["a 429 with delay-seconds", { status: 429, headers: { "Retry-After": "120" }, body: {} }, 120_000],
    ["a 429 with an HTTP date", { status: 429, headers: { "Retry-After": "Mon, 02 Mar 2026 10:30:00 GMT" }, raw: "busy" }, 30 * 60_000],
    ["a 429 without the header", { status: 429, body: {} }, undefined],
    ["a 503 with the header", { status: 503, headers: { "Retry-After": "120" }, body: {} }, undefined],
  ])("fails quietly on %s and passes the wait on", async (_name, reply, wait) => {
    vi.setSystemTime(new Date("2026-03-02T10:00:00Z"));
    const { bridge, net, panel } = setup();
    bridge.store.set("apiKey", "sk-1");
    await panel.start();
    net.routes["GET /api/codex/usage"] = () => reply;
    await expect(panel.refreshInBackground()).resolves.toEqual({ kind: "failed", retryAfterMs: wait });
    expect(panel.state.status).toBe("已重启 Codex");
    expect(panel.state.usage).toEqual(PLAN_USAGE);
  });

  it("a failed refresh keeps the figures but marks them stale; a success clears it", async () => {
    const T0 = Date.parse("2026-12-07T06:00:00Z");
    vi.setSystemTime(T0);
    const { bridge, net, panel } = setup();
    bridge.store.set("apiKey", "sk-1");
    await panel.start();
    expect(panel.state.usageFetch).toEqual({ fetchedAt: T0, failed: false });
    vi.setSystemTime(T0 + 600_000);
    net.routes["GET /api/codex/usage"] = () => new Error("Failed to fetch");
    await panel.refreshInBackground();
    expect(panel.state.usageFetch).toEqual({ fetchedAt: T0, failed: true });
    expect(panel.state.usage).toEqual(PLAN_USAGE);
    // the user's own refresh failing says so too
    await panel.refresh();
    expect(panel.state.usageFetch).toEqual({ fetchedAt: T0, failed: true });
    net.routes["GET /api/codex/usage"] = () => ({ body: { data: PLAN_USAGE } });
    vi.setSystemTime(T0 + 1_200_000);
    await panel.refreshInBackground();
    expect(panel.state.usageFetch).toEqual({ fetchedAt: T0 + 1_200_000, failed: false });
  });

  it("the pace comes with two hours of rising use and goes at sign out", async () => {
    const H = 3_600_000;
    const T0 = Date.parse("2026-12-07T06:00:00Z");
    vi.setSystemTime(T0);
    const { bridge, net, panel } = setup();
    const figures = (used: number) => () => ({ body: { data: { ...PLAN_USAGE, periodUsed: used, balance: 1000 - used } } });
    net.routes["GET /api/codex/usage"] = figures(400);
    bridge.store.set("apiKey", "sk-1");
    await panel.start();
    expect(panel.state.timeToEmpty).toBeNull();
    for (const [hours, used] of [[1, 450], [2, 500]]) {
      vi.setSystemTime(T0 + hours * H);
      net.routes["GET /api/codex/usage"] = figures(used);
      await panel.refreshInBackground();
    }
    // 100 tokens in two hours, 500 left
    expect(panel.state.timeToEmpty).toBe(10 * H);
    // a new week: the used figure falls and the series starts afresh
    vi.setSystemTime(T0 + 3 * H);
    net.routes["GET /api/codex/usage"] = figures(10);
    await panel.refresh();
    expect(panel.state.timeToEmpty).toBeNull();
    await panel.signOut();
    expect(panel.state).toMatchObject({ timeToEmpty: null, usageFetch: { fetchedAt: null, failed: false } });
  });

  it("does nothing signed out or while another usage fetch runs", async () => {
    const { net, panel } = setup();
    await panel.start();
    await expect(panel.refreshInBackground()).resolves.toEqual({ kind: "skipped" });
    expect(net.count("GET /api/codex/usage")).toBe(0);

    const { panel: signedIn, net: net2, bridge: bridge2 } = setup();
    bridge2.store.set("apiKey", "sk-1");
    await signedIn.start();
    let answer!: () => void;
    net2.routes["GET /api/codex/usage"] = () => new Promise((r) => (answer = () => r({ body: { data: PLAN_USAGE } })));
    const userRefresh = signedIn.refresh();
    await settle();
    await expect(signedIn.refreshInBackground()).resolves.toEqual({ kind: "skipped" });
    expect(net2.count("GET /api/codex/usage")).toBe(2);
    answer();
    await userRefresh;
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MainPanel } from "../../src/mainPanel";
import { computeUsageMeter, type MeterState } from "../../src/meter";
import { alertText, decideAlert, type AlertState } from "../../src/usageAlerts";
import { FakeBridge, FakeFetch, makeService } from "./fakes";

/** The notifications a run of refreshes raises, starting from what the store holds. */
function announced(stored: AlertState | null, states: MeterState[]): Array<AlertState | "recovered"> {
  const raised: Array<AlertState | "recovered"> = [];
  let notified = stored;
  for (const state of states) {
    const decision = decideAlert(notified, state);
    if (decision.notify) raised.push(decision.notify);
    notified = decision.notified;
  }
  return raised;
}

describe("the crossing rule", () => {
  it.each<[string, AlertState | null, MeterState[], Array<AlertState | "recovered">]>([
    ["ample to low notifies once", null, ["ample", "low", "low"], ["low"]],
    ["low staying low does not", "low", ["low", "low"], []],
    ["low, ok, low notifies again", null, ["low", "ok", "low"], ["low", "low"]],
    ["a stored empty with usage still empty does not", "empty", ["empty"], []],
    ["straight from ample to empty names only the worse state", null, ["ample", "empty"], ["empty"]],
    ["each worse state once on the way down", null, ["ok", "low", "critical", "critical", "empty"], ["low", "critical", "empty"]],
    ["a small purchase out of empty re-arms empty", "empty", ["critical", "empty"], ["empty"]],
    ["a new week announces the return and re-arms everything", "empty", ["ample", "critical"], ["recovered", "critical"]],
    ["the return is announced once", "critical", ["ample", "ample"], ["recovered"]],
    ["low straight back to ample announces the return", null, ["low", "ample"], ["low", "recovered"]],
    ["a return through ok is no crossing back to ample", null, ["low", "ok", "ample"], ["low"]],
    ["ample with nothing announced says nothing", null, ["ok", "ample", "ample"], []],
    ["no quota keeps the announced state for the return", "empty", ["none", "ample"], ["recovered"]],
    ["no quota on the way is neither a crossing nor a recovery", null, ["low", "none", "low"], ["low"]],
  ])("%s", (_name, stored, states, expected) => {
    expect(announced(stored, states)).toEqual(expected);
  });
});

describe("the notification texts", () => {
  it.each([
    [{ periodQuota: 5_200_000, balance: 1_200_000 }, "本周额度余量偏低：剩余 23%（1.2M）"],
    [{ periodQuota: 1000, balance: 50 }, "本周额度即将用尽：剩余 5%"],
    [{ periodQuota: 1000, balance: 4 }, "本周额度即将用尽：剩余 <1%"],
    [{ periodQuota: 1000, balance: 0 }, "本周额度已用尽"],
    [{ periodQuota: 1000, balance: 900 }, "本周额度已恢复"],
  ])("%o reads %s", (usage, text) => {
    expect(alertText(computeUsageMeter(usage))).toBe(text);
  });
});

describe("notifications from the main panel's refreshes", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function panelOver(bridge: FakeBridge, balances: number[]) {
    const net = new FakeFetch();
    const { service } = makeService(bridge, net);
    let i = 0;
    net.routes["GET /api/codex/usage"] = () => ({
      body: { data: { periodQuota: 1000, balance: balances[Math.min(i++, balances.length - 1)] } },
    });
    bridge.handlers["notification.show"] = () => null;
    return new MainPanel({ service, bridge, sleep: async () => {} });
  }

  it("announces a drop once, and a restart does not announce it again", async () => {
    const bridge = new FakeBridge();
    bridge.store.set("apiKey", "sk-1");
    const panel = panelOver(bridge, [600, 200, 150]);
    await panel.start();
    await panel.refreshInBackground();
    await panel.refreshInBackground();
    expect(bridge.callsOf("notification.show")).toEqual([{ text: "本周额度余量偏低：剩余 20%（200）" }]);
    expect(bridge.store.get("notifiedUsageState")).toBe("low");

    const restarted = panelOver(bridge, [150]);
    await restarted.start();
    await restarted.refreshInBackground();
    expect(bridge.callsOf("notification.show")).toHaveLength(1);
  });

  it("announces the allowance's return once and forgets the announced state", async () => {
    const bridge = new FakeBridge();
    bridge.store.set("apiKey", "sk-1");
    bridge.store.set("notifiedUsageState", "empty");
    const panel = panelOver(bridge, [0, 900, 0]);
    await panel.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(bridge.callsOf("notification.show")).toEqual([]);
    await panel.refreshInBackground();
    expect(bridge.store.has("notifiedUsageState")).toBe(false);
    expect(bridge.callsOf("notification.show")).toEqual([{ text: "本周额度已恢复" }]);
    // the user's own "刷新" counts as a refresh too
    await panel.refresh();
    await vi.advanceTimersByTimeAsync(0);
    expect(bridge.callsOf("notification.show")).toEqual([{ text: "本周额度已恢复" }, { text: "本周额度已用尽" }]);
  });
});

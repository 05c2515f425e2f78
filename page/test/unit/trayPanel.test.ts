import { describe, expect, it, vi } from "vitest";
import { initialTrayState, loadTray, trayFetch, trayView, type TrayState } from "../../src/trayPanel";
import { makeService } from "./fakes";

const usage = { plan: { name: "Max 周卡" }, periodQuota: 100, balance: 10 };

describe("tray view table", () => {
  const cases: Array<[string, Partial<TrayState>, string, string | null]> = [
    ["signed out, also while loading", { signedIn: false, loading: true }, "Lumora", "未登录 · 打开主窗口授权"],
    ["signed out with old usage", { signedIn: false, usage }, "Lumora", "未登录 · 打开主窗口授权"],
    ["first load running", { signedIn: true, loading: true }, "本周用量", "同步中…"],
    ["first load failed", { signedIn: true, loading: false, error: "网络错误" }, "本周用量", "网络错误"],
    ["usage data null", { signedIn: true, loading: false }, "本周用量", "暂无数据"],
    ["usage with a plan", { signedIn: true, loading: false, usage }, "Max 周卡", null],
    ["plan without a name", { signedIn: true, loading: false, usage: { plan: {} } }, "暂无订阅", null],
    ["no plan", { signedIn: true, loading: false, usage: { plan: null, balance: 1 } }, "暂无订阅", null],
    ["failed reload keeps usage", { signedIn: true, loading: false, error: "x", usage }, "Max 周卡", null],
  ];
  it.each(cases)("%s", (_n, patch, title, body) => {
    const view = trayView({ ...initialTrayState, ...patch });
    expect(view.title).toBe(title);
    if (body === null) expect(view.kind).toBe("usage");
    else expect(view).toMatchObject({ kind: "message", body });
  });
});

describe("tray load", () => {
  async function load(start: Partial<TrayState>, setupFn: (env: ReturnType<typeof makeService>) => void) {
    const env = makeService();
    setupFn(env);
    let state: TrayState = { ...initialTrayState, ...start };
    await loadTray(env.service, (p) => (state = { ...state, ...p }));
    return { state, env };
  }

  it("reads no key: signed-out view, no request", async () => {
    const { state, env } = await load({ signedIn: true, usage }, () => {});
    expect(state).toMatchObject({ signedIn: false, usage: null, loading: false });
    expect(env.net.requests).toEqual([]);
  });

  it("fetches usage with the stored key", async () => {
    const { state, env } = await load({}, ({ bridge, net }) => {
      bridge.store.set("apiKey", "sk-9");
      net.routes["GET /api/codex/usage"] = () => ({ body: { data: usage } });
    });
    expect(state).toMatchObject({ signedIn: true, usage, loading: false, error: null });
    expect((env.net.requests[0].init?.headers as Record<string, string>)["x-api-key"]).toBe("sk-9");
    expect(env.bridge.calls.some((c) => c.command === "store.set")).toBe(false);
  });

  it.each([
    [{ status: 500, body: {} }, "用量查询失败"],
    [{ status: 401, body: { error: "API Key 无效" } }, "API Key 无效"],
    [{ raw: "oops" }, null],
  ])("a failed reload keeps the old usage (%j)", async (reply, text) => {
    const { state } = await load({ usage }, ({ bridge, net }) => {
      bridge.store.set("apiKey", "sk-9");
      net.routes["GET /api/codex/usage"] = () => reply;
    });
    expect(state.usage).toEqual(usage);
    expect(state.error).toBeTruthy();
    if (text) expect(state.error).toBe(text);
    expect(trayView(state).kind).toBe("usage");
  });

  it("records when the figures were fetched; a failed reload marks them stale and keeps the time", async () => {
    const FETCHED = Date.parse("2026-12-07T06:05:00Z");
    vi.useFakeTimers({ now: FETCHED });
    try {
      const ok = await load({}, ({ bridge, net }) => {
        bridge.store.set("apiKey", "sk-9");
        net.routes["GET /api/codex/usage"] = () => ({ body: { data: usage } });
      });
      expect(trayFetch(ok.state)).toEqual({ fetchedAt: FETCHED, failed: false });
      vi.setSystemTime(FETCHED + 60_000);
      const failed = await load(ok.state, ({ bridge, net }) => {
        bridge.store.set("apiKey", "sk-9");
        net.routes["GET /api/codex/usage"] = () => ({ status: 503, body: {} });
      });
      expect(trayFetch(failed.state)).toEqual({ fetchedAt: FETCHED, failed: true });
      const signedOut = await load(failed.state, () => {});
      expect(trayFetch(signedOut.state)).toEqual({ fetchedAt: null, failed: false });
    } finally {
      vi.useRealTimers();
    }
  });

  it("each showing after the first asks the native side once, a read from memory, before its request", async () => {
    const env = makeService();
    env.bridge.store.set("apiKey", "sk-9");
    env.net.routes["GET /api/codex/usage"] = () => ({ body: { data: usage } });
    let state: TrayState = { ...initialTrayState };
    const set = (p: Partial<TrayState>) => (state = { ...state, ...p });
    await loadTray(env.service, set);
    for (let showing = 0; showing < 3; showing++) {
      const calls = env.bridge.calls.length;
      const requests = env.net.requests.length;
      await loadTray(env.service, set);
      expect(env.bridge.calls.slice(calls).map((c) => c.command)).toEqual(["store.get"]);
      expect(env.net.requests.length - requests).toBe(1);
    }
    expect(state.usage).toEqual(usage);
  });

  it("overlapping loads: the one ending later writes last", async () => {
    const env = makeService();
    env.bridge.store.set("apiKey", "sk-9");
    const answers: Array<(reply: { body: unknown }) => void> = [];
    env.net.routes["GET /api/codex/usage"] = () => new Promise((r) => answers.push(r));
    let state: TrayState = { ...initialTrayState };
    const set = (p: Partial<TrayState>) => (state = { ...state, ...p });
    const first = loadTray(env.service, set);
    const second = loadTray(env.service, set);
    await vi.waitFor(() => expect(answers).toHaveLength(2));
    answers[1]({ body: { data: { ...usage, balance: 20 } } });
    await second;
    expect(state).toMatchObject({ usage: { balance: 20 }, loading: false });
    answers[0]({ body: { data: { ...usage, balance: 30 } } });
    await first;
    expect(state).toMatchObject({ usage: { balance: 30 }, loading: false, error: null });
  });
});
